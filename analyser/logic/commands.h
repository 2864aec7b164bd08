// The output line commands: toggling one line by read-modify-write of its register, setting or
// resetting all eight data lines, and the table of typed characters.
//
// A toggle takes its direction from the indicator (the last refresh's picture), not from the value
// it reads back, and changes no indicator itself; the next refresh shows the result. Only a line
// toggled again before that refresh has shown the first toggle takes its direction from what the
// first toggle wrote: its indicator still shows the state from before, and would undo nothing but
// add or take off the weight a second time, carrying into the next line.
#pragma once

#include <array>
#include <optional>

#include "pintable.h"
#include "port.h"
#include "refresh.h"

namespace pinlark {

// The value a toggle writes: the weight is added when the indicator says the bit is 0 and taken
// off when it says the bit is 1. For an inverted line a lit indicator means the bit is 0.
int toggledValue(int readValue, const PinRow& row, bool indicatorLit);

// The toggles whose effect no refresh has shown yet: for each such line, whether the value its
// last toggle wrote has the line's bit set.
class PendingToggles {
public:
    // The bit as the line's last toggle wrote it; nothing when no toggle of the line is waiting
    // for its refresh.
    std::optional<bool> writtenBit(int pin) const;
    // A toggle of the line wrote `value` (the port keeps its low 8 bits).
    void wrote(int pin, int value);
    // The refresh has set the line's indicator; the indicator is the line's state again.
    void shown(int pin);
    // Another command wrote the whole register (all outputs, a typed number); its lines go back to
    // taking their direction from their indicators, as without an earlier toggle.
    void forget(Register r);

private:
    std::array<std::optional<bool>, kPinCount + 1> bits_{};  // by pin number; [0] unused
};

// Reads the line's register once and writes it once. The direction comes from the indicator, or
// from `pending` when a toggle of the line is still waiting for its refresh; the write is then
// recorded there. Throws std::invalid_argument for a pin the user cannot toggle, AutomationError
// when the port object fails (nothing is recorded then).
void toggleLine(int pin, const PortSet& ports, const PinDisplay& display,
                PendingToggles* pending = nullptr);

// Write 255 or 0 to the data register, without reading it first.
void setAllOutputs(const PortSet& ports);
void resetAllOutputs(const PortSet& ports);

// The pin whose line a typed character toggles, from the pin table's keys: 0 to 7 the data lines,
// S/s s/d, I/i Init, L/l LF.
std::optional<int> pinForCharacter(int code);

}  // namespace pinlark
