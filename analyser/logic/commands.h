// The output line commands: toggling one line by read-modify-write of its register, setting or
// resetting all eight data lines, and the table of typed characters.
//
// A toggle takes its direction from the indicator (the last refresh's picture), not from the value
// it reads back, and changes no indicator itself; the next refresh shows the result.
#pragma once

#include <optional>

#include "pintable.h"
#include "port.h"
#include "refresh.h"

namespace pinlark {

// The value a toggle writes: the weight is added when the indicator says the bit is 0 and taken
// off when it says the bit is 1. For an inverted line a lit indicator means the bit is 0.
int toggledValue(int readValue, const PinRow& row, bool indicatorLit);

// Reads the line's register once and writes it once. Throws std::invalid_argument for a pin the
// user cannot toggle, AutomationError when the port object fails.
void toggleLine(int pin, const PortSet& ports, const PinDisplay& display);

// Write 255 or 0 to the data register, without reading it first.
void setAllOutputs(const PortSet& ports);
void resetAllOutputs(const PortSet& ports);

// The pin whose line a typed character toggles, from the pin table's keys: 0 to 7 the data lines,
// S/s s/d, I/i Init, L/l LF.
std::optional<int> pinForCharacter(int code);

}  // namespace pinlark
