#include "windowkit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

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

namespace {

// Where the rule puts the outer top-left corner of a window of outer size `outer` on the
// window's screen; nothing when there is no screen.
std::optional<QPoint> ruledPlace(QWidget* window, QSize outer, double topDivisor) {
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    const QRect area = screen->geometry();
    const TwipsPoint at = pinlark::placeOnScreen(
        {pixelsToTwips(area.width()), pixelsToTwips(area.height())},
        {pixelsToTwips(outer.width()), pixelsToTwips(outer.height())}, topDivisor);
    return QPoint(area.x() + twipsToPixels(at.left), area.y() + twipsToPixels(at.top));
}

// An X11 window manager adds its frame only when it maps the window, after the window was placed
// without it: the client area then sits where the frame should, and the frame reaches past it up
// and to the left. At the window's first exposure the frame is known; the frame is then moved to
// the place the rule gives for the real outer size, once. Without a window manager there is no
// frame, and the window stays where it was placed.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget* window, QWindow* handle, double topDivisor)
        : QObject(window), window_(window), handle_(handle), topDivisor_(topDivisor) {
        handle_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            handle_->removeEventFilter(this);
            const QMargins frame = handle_->frameMargins();
            if (!frame.isNull()) {
                const QSize outer = handle_->size().grownBy(frame);
                if (const std::optional<QPoint> at = ruledPlace(window_, outer, topDivisor_)) {
                    handle_->setFramePosition(*at);
                }
            }
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QWindow* handle_;
    double topDivisor_;
};

}  // namespace

void placeFromWidths(QWidget* window, double topDivisor) {
    // A platform window first: some window systems know its frame before it is shown. Where they
    // do not (an X11 window manager adds the frame only when the window maps), the outer size is
    // the client size until the window is first exposed; FramePlacer mends the place then.
    window->winId();
    QWindow* handle = window->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const QSize outer = window->size().grownBy(frame);
    if (const std::optional<QPoint> at = ruledPlace(window, outer, topDivisor)) {
        // move() places the frame's top-left corner, which is the edge the formula speaks of.
        window->move(*at);
    }
    if (handle != nullptr && frame.isNull()) {
        new FramePlacer(window, handle, topDivisor);
    }
}

}  // namespace pinlark::windowkit
