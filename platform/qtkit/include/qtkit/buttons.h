// The command button of the kit's windows.
#pragma once

#include <QPushButton>

class QKeyEvent;

namespace qtkit {

// A push button that Return and keypad Enter press, as Space does. Qt gives these keys only to a
// default button, and the kit's windows with command buttons have none; there the focused button
// is the one the user means. A held Return clicks once. Return with Ctrl, Alt, Shift or Meta held
// is left to the button as usual. It adds no signal, so it names itself a QPushButton to the
// meta-object system.
class EnterButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qtkit
