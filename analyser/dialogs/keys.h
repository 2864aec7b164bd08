// What pinlark's windows count as a typed character and as Escape. A key pressed with Ctrl, Alt or
// Meta held is a command to the window system or a shortcut, not typing, so it types no character
// and is no Escape; Shift and the keypad are typing ("S", keypad digits, Shift+Escape).
#pragma once

#include <optional>

class QKeyEvent;

namespace pinlark {

// The one character the press types (its code), or nothing.
std::optional<int> typedCharacter(const QKeyEvent& event);

// True for Escape typed as a character: the windows that Escape hides hide on it.
bool isTypedEscape(const QKeyEvent& event);

}  // namespace pinlark
