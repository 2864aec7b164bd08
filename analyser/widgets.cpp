#include "widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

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
    const QString text = event->text();
    if (text.size() == 1) {
        emit characterTyped(text.at(0).unicode());
    }
    QPushButton::keyPressEvent(event);
    if (text.size() == 1) {
        event->accept();
    }
}

}  // namespace pinlark
