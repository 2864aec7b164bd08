// What pinlark's windows count as a typed character and as Escape. A key pressed with Ctrl, Alt or
// Meta held is a command to the window system or a shortcut, not typing, so it types no character
// and is no Escape; Shift and the keypad are typing ("S", keypad digits, Shift+Escape).
#pragma once

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace pinlark {

// The one character the press types (its code), or nothing.
std::optional<int> typedCharacter(const QKeyEvent& event);

// True for Escape typed as a character: the windows that Escape hides hide on it.
bool isTypedEscape(const QKeyEvent& event);

// Tells the presses of a held key from new presses. The toolkit marks most repeats itself; but
// X11 sends each repeat as a release and a press with one time stamp, and the toolkit marks the
// pair only when the press has already arrived as it reads the release. A press of the same key
// with the time stamp of the release just before it is that press. A press without a time stamp
// (one made up inside the program) is never taken for a repeat.
class KeyRepeats {
public:
    // Call for every key release the widget gets.
    void released(const QKeyEvent& event);
    // Call for every key press the widget gets: true when the press repeats a held key.
    bool repeats(const QKeyEvent& event);

private:
    int key_ = 0;
    std::uint64_t time_ = 0;
};

}  // namespace pinlark
