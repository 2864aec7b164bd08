// What the user types to go to a time: a number and a unit ("1.5 ms", "200ns", "3 s", "12 µs"
// or "12 us"), or a bare number (or one followed by "ticks") in the recording's own ticks.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "readout.h"

namespace scope {

// The tick of the recording (its scale) at the time written, rounded to the nearest tick. Space
// around and between the number and the unit is allowed. Fails, saying what to write, for an
// empty text, one that is no number, a negative time, an unknown unit, or a time whose ticks do
// not fit 64 bits.
base::Result<uint64_t> ParseTime(std::string_view text, const TickScale& scale);

}  // namespace scope
