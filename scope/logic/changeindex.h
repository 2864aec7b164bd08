// Where each line of a recording changes, kept sorted so the window answers "the next edge", "the
// level at this time" and "the changes under this pixel" by binary search instead of a walk over
// every sample: a capture of millions of samples stays as quick to step through and to snap to as
// a short one. The index is built once for a recording and extended by what a live capture adds.
//
// An edge is a sample after the first where a line's state differs from the sample before
// (measure.h): its level, or whether it has one at all (a file's x or z, capture/trace.h); the
// first sample holds the states the recording starts with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/trace.h"

namespace scope {

// What a line shows at a time: a level, or none (x or z in the file it came from).
enum class LineLevel : uint8_t { Low, High, Unknown };

class ChangeIndex {
public:
    ChangeIndex() = default;
    explicit ChangeIndex(const capture::Trace& trace) { Update(trace); }

    // Brings the index up to the trace: only the samples added since the last call are read, as
    // a live capture appends them. A trace that is not the one indexed before plus new samples
    // (other signals, fewer samples, another beginning) is indexed afresh.
    void Update(const capture::Trace& trace);
    // Forgets everything, as for an empty recording.
    void Clear();

    // How many samples of the trace are indexed.
    std::size_t Samples() const { return samples_; }
    // The first sample's time and levels; 0 without samples.
    uint64_t OriginNs() const { return originNs_; }
    capture::SignalLevels StartLevels() const { return startLevels_; }
    capture::SignalLevels StartUnknown() const { return startUnknown_; }
    // The end of the recording when last updated.
    uint64_t EndNs() const { return endNs_; }

    // The times at which a line changes, or any line (nullopt), in order; empty for a line the
    // recording does not have.
    std::span<const uint64_t> Changes(std::optional<std::size_t> signal) const;
    // What the line shows after each of its changes, one for each of Changes(signal).
    std::span<const LineLevel> LevelsAfter(std::size_t signal) const;

    // The first edge after fromNs, or the last one before it, of the line or of any line.
    std::optional<uint64_t> Next(uint64_t fromNs, std::optional<std::size_t> signal) const;
    std::optional<uint64_t> Previous(uint64_t fromNs, std::optional<std::size_t> signal) const;

    // One line's level at a time (that of the last sample at or before it; the first sample's
    // before it): true for high, false for low or unknown.
    bool LevelAt(std::size_t signal, uint64_t timeNs) const {
        return LineAt(signal, timeNs) == LineLevel::High;
    }
    // The same, told apart from unknown; Low for a line the recording does not have.
    LineLevel LineAt(std::size_t signal, uint64_t timeNs) const;

private:
    void Add(const capture::Sample& sample);

    std::size_t signalCount_ = 0;
    std::size_t samples_ = 0;
    uint64_t originNs_ = 0;
    uint64_t endNs_ = 0;
    capture::SignalLevels startLevels_ = 0;
    capture::SignalLevels startUnknown_ = 0;
    capture::Sample last_;                      // the last sample indexed, to tell a new trace
    std::vector<std::vector<uint64_t>> lines_;  // per signal
    // Per signal, beside lines_: a line no longer only flips between two levels, so what each
    // change left is kept rather than counted.
    std::vector<std::vector<LineLevel>> after_;
    std::vector<uint64_t> any_;
};

}  // namespace scope
