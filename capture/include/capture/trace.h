// A recording of one-bit signals over time, as a capture makes it and as a VCD file holds it.
//
// Times are nanoseconds from the start of the recording. Levels are bit sets: bit i is the level
// of signals[i] (1 = high). A file from another tool may say a wire has no level (x, unknown, or
// z, not driven); such a signal's bit is set in `unknown` and its level bit is 0. A capture of
// the port never has one: a port line always reads 0 or 1. A capture of a printer port has the 17
// lines of portio::kLines in their order, so its levels are portio::Levels; a file from another
// tool has whatever one-bit signals it declares (at most kMaxSignals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

inline constexpr std::size_t kMaxSignals = 64;

using SignalLevels = uint64_t;

struct Sample {
    uint64_t timeNs = 0;
    SignalLevels levels = 0;
    SignalLevels unknown = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// A time in which the recording took no sample (the capture was kept off the processor), so a
// pulse there may be missing: from the last sample before it to the first after it.
struct Gap {
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    friend bool operator==(const Gap&, const Gap&) = default;
};

struct Trace {
    std::vector<std::string> signals;   // names, in declaration order
    std::vector<std::string> comments;  // the header's comments, each without $comment/$end
    // The first sample holds every level at its time; each later one is a change of at least one
    // level or unknown bit, at a strictly later time.
    std::vector<Sample> samples;
    // The long gaps the capture reported, in order of time; none for a file that lists none.
    std::vector<Gap> gaps;
    // The times of changes marked as straddles (capture/engine.h, Sink::Straddle): a byte latched
    // there may be decoded from data read on the other side of the strobe's edge. In order of
    // time; none for a file that names none.
    std::vector<uint64_t> straddles;
    uint64_t endNs = 0;  // the last time the recording covers (at least the last sample's)
    // Nanoseconds per tick of the file it came from or goes to (a file finer than 1 ns reads as
    // 1); 0 when no file set it.
    uint64_t timescaleNs = 0;
    // A sentence for the user when the file was read but is not whole (it ends in a cut line, as
    // a capture that was killed leaves it, or it lists more gaps than are kept); empty otherwise.
    std::string warning;
    bool cut = false;          // the warning says the file ends in a cut line
    uint64_t gapsLeftOut = 0;  // the gaps listed beyond the reader's bound

    // The levels in force at a time (those of the last sample at or before it; the first
    // sample's before it). 0 for an empty trace.
    SignalLevels LevelsAt(uint64_t timeNs) const;
    // The unknown bits in force at a time, by the same rule.
    SignalLevels UnknownAt(uint64_t timeNs) const;

private:
    const Sample* SampleAt(uint64_t timeNs) const;
};

// The names of the 17 connector lines, in portio::kLines order, as a capture declares them.
std::vector<std::string> PortSignalNames();

}  // namespace capture
