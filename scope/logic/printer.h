// The printer port's compatibility mode read off a capture: the bytes the host strobed, and where
// the handshake breaks the mode's timing rules.
//
// The host puts a byte on D0-D7, pulls nStrobe low, lets it go high again and holds the data; the
// peripheral raises Busy while it takes the byte and pulses nAck low when it is done. A byte is
// the data lines at nStrobe's falling edge. Levels are the pins' (capture/trace.h): nStrobe low is
// the strobe, Busy high is busy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/trace.h"

namespace scope {

// The limits the checks hold a capture to. The set-up, strobe and hold times are those of
// IEEE 1284-1994, compatibility mode timing (the minimum data set-up before nStrobe falls, the
// minimum nStrobe pulse width, the minimum data hold after nStrobe rises). The wait for nAck is
// this window's own choice, not a figure of the standard: until the next byte's strobe, or
// AckWait after the last one, far longer than a printer takes to accept a byte.
enum class Limit { Setup, StrobeWidth, Hold, AckWait };

struct LimitEntry {
    Limit limit;
    uint64_t ns;
    const char* meaning;
};

inline constexpr std::array<LimitEntry, 4> kCompatibilityLimits{{
    {Limit::Setup, 500, "data set-up before nStrobe falls"},
    {Limit::StrobeWidth, 500, "nStrobe low"},
    {Limit::Hold, 500, "data hold after nStrobe rises"},
    {Limit::AckWait, 10'000'000, "wait for nAck after the last byte"},
}};

uint64_t LimitNs(Limit limit);

// A byte the host strobed: the time nStrobe fell and the data lines then.
struct StrobedByte {
    uint64_t timeNs = 0;
    uint8_t value = 0;
    friend bool operator==(const StrobedByte&, const StrobedByte&) = default;
};

// Every byte of a port capture (IsPortCapture), in order; none for other recordings.
std::vector<StrobedByte> DecodeBytes(const capture::Trace& trace);

// "0x41 'A'"; a byte that is no printable ASCII shows as "0x0a '.'".
std::string ByteText(uint8_t value);

enum class Fault {
    DataInSetup,     // a data line changed within the set-up time before nStrobe fell
    DataInStrobe,    // a data line changed while nStrobe was low
    DataInHold,      // a data line changed within the hold time after nStrobe rose
    ShortStrobe,     // nStrobe was low for less than the least pulse width
    StrobeWhenBusy,  // nStrobe fell while Busy was high
    NoAck,           // no nAck pulse followed the byte
};

// Where a capture breaks a rule: the edge that shows it (the data change, or nStrobe's falling
// edge for the strobe's own faults), the byte's strobe, and a sentence for the user.
struct HandshakeMark {
    Fault fault = Fault::NoAck;
    uint64_t timeNs = 0;
    uint64_t strobeNs = 0;
    std::string text;
};

// Every fault of a port capture, in order of time; none for other recordings.
std::vector<HandshakeMark> CheckHandshake(const capture::Trace& trace);

}  // namespace scope
