// The few widget kinds Form1 is drawn with: filled circles (the pin indicators and the grey
// circles under them), pin name labels that report a click, and the two command buttons that
// report each typed character.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "dialogs/keys.h"
#include "qtkit/buttons.h"

namespace pinlark {

// A circle filling its rectangle, either filled with one colour or drawn as an outline only.
// Takes no focus and no mouse input.
class Indicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { Filled, Outline };
    Indicator(QColor colour, Style style, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    Style style_;
};

// A label that emits clicked() when the left button is pressed and released on it. A double-click
// is one click: its second press does not click again.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A command button (Return and keypad Enter press it, as Space does) that also reports every typed
// character (its code, see typedCharacter() in dialogs/keys.h) before handling the key as usual.
// A character typed on the button is not passed on to the window, so one key press reaches one
// handler; a held key reports its character once.
class CommandButton : public qtkit::EnterButton {
    Q_OBJECT
public:
    using qtkit::EnterButton::EnterButton;
signals:
    void characterTyped(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    KeyRepeats repeats_;
};

}  // namespace pinlark
