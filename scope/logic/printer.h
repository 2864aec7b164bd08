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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/trace.h"

namespace scope {

struct TickScale;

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
    // The sample that decided the byte straddled a change of the data and nStrobe (StraddledFall):
    // the value is the one the handshake's order gives, not one the reads could prove.
    bool straddled = false;
    friend bool operator==(const StrobedByte&, const StrobedByte&) = default;
};

// Every byte of a port capture (IsPortCapture), in order, each marked straddled by StraddledFall
// with one sample of the recording (judging.h, ResolutionOf: its tick or its sampling interval,
// whichever is coarser); none for other recordings. From a later sample on, only the bytes
// strobed there: a recording that grows is decoded as it grows.
std::vector<StrobedByte> DecodeBytes(const capture::Trace& trace, std::size_t fromSample = 1);

// Whether a straddle mark (capture::Trace::straddles, in order of time) touches the strobe that
// fell at fallNs: one at the fall, or within one sample (sampleNs) before it, where the data
// change that decided the byte lies. A capture marks the first of the two changes it had to put
// in order, so a fall it ordered sits at most a sample after its mark; one on the same tick of a
// file is at the fall itself.
bool StraddledFall(const std::vector<uint64_t>& straddles, uint64_t fallNs, uint64_t sampleNs);

// What a straddled byte's tool tip says of it.
inline constexpr const char* kStraddleText =
    "Straddle: this sample's reads straddled a change of the data and nStrobe; the byte was put "
    "in the handshake's order (the data before the fall). Check it.";

// The status bar's count of straddled bytes ("2 bytes straddled a strobe's edge (~ in the
// list)"); empty when there are none.
std::string StraddleSummary(const std::vector<StrobedByte>& bytes);

// "0x41 'A'"; a byte that is no printable ASCII shows as "0x0a '.'".
std::string ByteText(uint8_t value);

// The text of a byte for a box that holds what `fits` accepts: ByteText when it fits, else the
// character alone ("H"; the hex digits "0a" for a byte that is no printable ASCII), else nothing.
// fits is asked with the real text, so a wide character is measured as it is drawn.
std::string FittedByteText(uint8_t value, const std::function<bool(const std::string&)>& fits);

// The time of bytes[i] in the list: to the precision that tells it from its neighbours (bytes
// 58 µs apart late in a capture read "1.34012 s", not "1.34 s" each). The bytes' times are
// nanoseconds, or ticks of scale (readout.h) for a file decoded on its own ticks.
std::string ByteTimeText(const std::vector<StrobedByte>& bytes, std::size_t i);
std::string ByteTimeText(const std::vector<StrobedByte>& bytes, std::size_t i,
                         const TickScale& scale);

// A strobe of the host: nStrobe's falling edge (the byte's time) and its rise; a strobe still low
// when the recording ends has none.
struct Strobe {
    uint64_t fallNs = 0;
    std::optional<uint64_t> riseNs;
    friend bool operator==(const Strobe&, const Strobe&) = default;
};

// Every strobe of a port capture, in order, one per DecodeBytes byte; none for other recordings.
std::vector<Strobe> Strobes(const capture::Trace& trace);

// The stretch the rules look at around the strobe that fell at fallNs: from the set-up time
// before the fall to the hold time after the rise (or the recording's end while it is low).
struct TimeSpan {
    uint64_t fromNs = 0;
    uint64_t toNs = 0;
    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};
TimeSpan StrobeWindow(const capture::Trace& trace, uint64_t fallNs);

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

// The rule with a time limit that a fault breaks; none for faults without one (data changing
// while nStrobe is low, a strobe while busy, no acknowledge).
std::optional<Limit> RuleOf(Fault fault);

}  // namespace scope
