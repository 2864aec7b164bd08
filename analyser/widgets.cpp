#include "widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "dialogs/keys.h"

namespace pinlark {

Indicator::Indicator(QColor colour, Style style, QWidget* parent)
    : QWidget(parent), colour_(colour), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Indicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (style_ == Style::Filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(rect());
    } else {
        p.setPen(colour_);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click comes as this event; QWidget would hand it on as a press,
    // and its release would click a second time, reading an indicator that the first click has
    // not yet changed.
    pressed_ = false;
    event->accept();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        emit clicked();
    }
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    const bool repeat = repeats_.repeats(*event);
    const std::optional<int> code = typedCharacter(*event);
    if (code && !repeat) {
        emit characterTyped(*code);
    }
    qtkit::EnterButton::keyPressEvent(event);
    if (code) {
        event->accept();
    }
}

void CommandButton::keyReleaseEvent(QKeyEvent* event) {
    repeats_.released(*event);
    qtkit::EnterButton::keyReleaseEvent(event);
}

}  // namespace pinlark
