#include "windowkit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "placement.h"
#include "qtkit/twips.h"

namespace pinlark::windowkit {

using qtkit::pixelsToTwips;
using qtkit::twipsRect;
using qtkit::twipsToPixels;

void setTwipsGeometry(QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(twipsRect(left, top, width, height));
}

void setAutoSizedLabel(QLabel* label, int left, int top) {
    label->move(twipsToPixels(left), twipsToPixels(top));
    label->adjustSize();
}

void setTwipsGeometryAtLeastText(QWidget* control, int left, int top, int width, int height) {
    const QSize hint = control->sizeHint();
    const int w = std::max(twipsToPixels(width), hint.width());
    control->setGeometry(twipsToPixels(left), twipsToPixels(top), w, twipsToPixels(height));
}

Qt::WindowFlags noControlBoxFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

void setClientSize(QWidget* window, int width, int height, bool fixed) {
    const QSize size(twipsToPixels(width), twipsToPixels(height));
    if (fixed) {
        window->setFixedSize(size);
    } else {
        window->resize(size);
    }
}

void placeFromWidths(QWidget* window, double topDivisor) {
    // A platform window first: some window systems know its frame before it is shown. Where they
    // do not (an X11 window manager adds the frame only when the window maps), the outer width is
    // the client width, a few pixels of border short.
    window->winId();
    QWindow* handle = window->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const int outerWidth = window->width() + frame.left() + frame.right();
    const int outerHeight = window->height() + frame.top() + frame.bottom();

    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    const TwipsPoint at =
        pinlark::placeOnScreen({pixelsToTwips(area.width()), pixelsToTwips(area.height())},
                               {pixelsToTwips(outerWidth), pixelsToTwips(outerHeight)}, topDivisor);
    // move() places the frame's top-left corner, which is the edge the formula speaks of.
    window->move(area.x() + twipsToPixels(at.left), area.y() + twipsToPixels(at.top));
}

}  // namespace pinlark::windowkit
