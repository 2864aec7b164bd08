// The bytes a host strobed through a printer port, read off a recording of its lines: the data
// lines D0-D7 at each falling edge of nStrobe, on the recording's own ticks. Levels are the pins'
// (nStrobe low is the strobe).
#pragma once

#include <cstdint>
#include <vector>

#include "capture/recording.h"

namespace capture {

struct TickByte {
    uint64_t tick = 0;
    uint8_t value = 0;
    friend bool operator==(const TickByte&, const TickByte&) = default;
};

// Every byte in order of time; none when the recording has no wires named nStrobe and D0 to D7.
// A data line without a level at the edge (x or z in a file) reads 0; an edge from or to no level
// is no fall.
std::vector<TickByte> StrobedBytes(const Recording& recording);

}  // namespace capture
