// The output line commands: toggling one line by read-modify-write of its register, setting or
// resetting all eight data lines, and the table of typed characters.
//
// A toggle flips its line's bit in the value it reads and writes every other bit back as read.
// Wherever the register holds what the window shows (the indicators are current, or pinlark's own
// last write is still in the register) that is the direction the indicator gives. Where another
// program wrote the register since, or a toggle came before the refresh that shows the previous
// one, adding or taking off the weight by the indicator would carry into or borrow from the
// neighbouring lines; the bit read is the one the port holds, so flipping it changes one line only.
// A toggle changes no indicator itself; the next refresh shows the result.
#pragma once

#include <optional>

#include "pintable.h"
#include "port.h"

namespace pinlark {

// The value a toggle writes: the value read with the line's bit flipped.
int toggledValue(int readValue, const PinRow& row);

// Reads the line's register once and writes it once. Throws std::invalid_argument for a pin the
// user cannot toggle, AutomationError when the port object fails.
void toggleLine(int pin, const PortSet& ports);

// Write 255 or 0 to the data register, without reading it first.
void setAllOutputs(const PortSet& ports);
void resetAllOutputs(const PortSet& ports);

// The pin whose line a typed character toggles, from the pin table's keys: 0 to 7 the data lines,
// S/s s/d, I/i Init, L/l LF.
std::optional<int> pinForCharacter(int code);

}  // namespace pinlark
