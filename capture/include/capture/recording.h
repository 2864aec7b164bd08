// A recording signal by signal, as a VCD file of any tool holds it: each signal's values on the
// file's own ticks, so a picosecond or femtosecond file keeps every step, and a vector or a real
// keeps its value. The waveform window draws from it; a capture of the port is also a Trace
// (trace.h), the seventeen lines' levels together, for the printer's decoder and the CSV writer.
//
// Memory follows the values kept: per value its tick (8 bytes) and its digits (one byte per bit;
// a real's 8 bytes instead). The reader bounds them (capture/vcd.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/trace.h"

namespace capture {

// Femtoseconds in a nanosecond: ticks are counted in femtoseconds so that every timescale a VCD
// file may have, 1 fs to 100 s, is a whole number of them.
inline constexpr uint64_t kFsPerNs = 1'000'000;

enum class SignalKind : uint8_t {
    Wire,    // one bit: '0', '1', 'x' (unknown) or 'z' (not driven)
    Vector,  // `width` bits, each '0', '1', 'x' or 'z'
    Real,    // a number
};

// One signal's values. Each value holds from its tick to the next value's; the first begins at
// the recording's start, so a track read from a file is never empty.
struct Track {
    std::string name;  // by scope path below the scopes all signals share ("cpu.clk")
    SignalKind kind = SignalKind::Wire;
    std::size_t width = 1;        // bits; 1 for a wire and a real
    std::vector<uint64_t> ticks;  // strictly increasing
    // Wires and vectors: `width` digits per value, the most significant first.
    std::string digits;
    std::vector<double> reals;  // reals: one per value
    // Declared as an integer: a number that counts, shown in decimal; else a bit pattern.
    bool integer = false;

    std::size_t Values() const { return ticks.size(); }
    // The digits of value i (a wire's one digit).
    std::string_view DigitsOf(std::size_t i) const {
        return std::string_view(digits).substr(i * width, width);
    }
    // The index of the value in force at a tick: the last one that began at or before it; the
    // first before the start. 0 for an empty track.
    std::size_t ValueAt(uint64_t tick) const;

    friend bool operator==(const Track&, const Track&) = default;
};

// A stretch in which the capture that wrote the file took no sample (trace.h's Gap), in ticks.
struct TickSpan {
    uint64_t startTick = 0;
    uint64_t endTick = 0;
    friend bool operator==(const TickSpan&, const TickSpan&) = default;
};

struct Recording {
    std::vector<Track> signals;           // in declaration order
    std::vector<std::string> comments;    // the header's, each without $comment/$end
    std::vector<TickSpan> gaps;           // in order of time
    std::vector<uint64_t> straddleTicks;  // Trace::straddles, on the file's ticks, in order
    uint64_t startTick = 0;               // the first values' tick
    uint64_t endTick = 0;           // the last the recording covers (at least the last value's)
    uint64_t fsPerTick = kFsPerNs;  // the tick's length
    bool timescaleSet = false;      // the file named its timescale (else 1 ns is assumed)
    // As Trace's: the file was read but is not whole; empty otherwise.
    std::string warning;
    bool cut = false;
    uint64_t gapsLeftOut = 0;

    std::vector<std::string> Names() const;
    // A tick as nanoseconds, exact to the femtosecond in a double's precision.
    double TickNs(double tick) const { return tick * static_cast<double>(fsPerTick) / kFsPerNs; }

    friend bool operator==(const Recording&, const Recording&) = default;
};

// The one-bit wires of a recording as a Trace on nanoseconds (a time finer than 1 ns rounded
// down to it; changes that land in one nanosecond become one sample), vectors and reals left out,
// a port capture's 17 lines put in the capture's order wherever the file declared them. Throws
// VcdError naming the file (name) when the recording has no wire or more than kMaxSignals.
Trace TraceOf(const Recording& recording, const std::string& name);

// True when TraceOf loses nothing of the recording: one-bit wires only, at most kMaxSignals of
// them, on ticks of whole nanoseconds, none of them ever z (a Trace knows only unknown). Such a
// file (every capture of the port) is shown through its Trace, with the printer's bytes decoded.
bool HoldsAsLevels(const Recording& recording);

// A Trace (a capture, or a port capture's file) as a recording on 1 ns ticks: every line a wire,
// its values where its level or unknown bit changes.
Recording RecordingOf(const Trace& trace);
// Brings a recording made by RecordingOf up to a trace that grew (a live capture): the samples
// from `from` on are added, and the end follows the trace's.
void AppendSamples(Recording& recording, const Trace& trace, std::size_t from);

}  // namespace capture
