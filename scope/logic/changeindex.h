// Where each signal of a recording changes, kept sorted so the window answers "the next edge", "the
// value at this time" and "the changes under this pixel" by binary search instead of a walk over
// every value: a capture of millions of samples stays as quick to step through and to snap to as
// a short one. The index is built once for a recording and extended by what a live capture adds.
//
// Times are the recording's ticks (capture/recording.h): nanoseconds for a capture, the file's own
// unit for a file. A signal's changes are its values after the first (which holds from the start).
// An edge of a wire is a change of its level, or of whether it has one at all (a file's x or z);
// a vector's or a real's is a change of its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "capture/recording.h"
#include "capture/trace.h"

namespace scope {

// What a line shows at a time: a level, or none: unknown (x in the file it came from), or not
// driven (z; floating).
enum class LineLevel : uint8_t { Low, High, Unknown, Floating };

// A value of a track as a level: a wire's digit; for a vector: Floating when every bit is z,
// Unknown when no bit is 0 or 1, else High (the lane has a value); a real always has one (High).
LineLevel LevelOfValue(const capture::Track& track, std::size_t value);

// What each change of a signal left, as levels (LevelOfValue), read from the recording in place.
class ChangeLevels {
public:
    ChangeLevels() = default;
    ChangeLevels(const capture::Track* track) : track_(track) {}
    std::size_t size() const { return track_ == nullptr ? 0 : track_->Values() - 1; }
    LineLevel operator[](std::size_t change) const;

private:
    const capture::Track* track_ = nullptr;
};

class ChangeIndex {
public:
    ChangeIndex() = default;
    // Indexes a recording it does not own: it must outlive the index, and stay where it is.
    explicit ChangeIndex(const capture::Recording& recording) { Update(recording); }
    // Indexes a trace's lines, kept as a recording of the index's own (capture::RecordingOf).
    explicit ChangeIndex(const capture::Trace& trace) { Update(trace); }

    // Brings the index up to the recording: only the values added since the last call are read,
    // as a live capture appends them. Another recording, or one with other signals or fewer
    // values, is indexed afresh.
    void Update(const capture::Recording& recording);
    // The same for a trace: only the samples added since the last call are read. A trace that
    // is not the one indexed before plus new samples (other signals, fewer samples, another
    // beginning) is indexed afresh.
    void Update(const capture::Trace& trace);
    // Forgets everything, as for an empty recording.
    void Clear();

    // The recording indexed (empty when none).
    const capture::Recording& Recording() const {
        return external_ != nullptr ? *external_ : owned_;
    }
    // The first values' time; 0 without values.
    uint64_t OriginNs() const { return Recording().startTick; }
    // The end of the recording when last updated.
    uint64_t EndNs() const { return Recording().endTick; }

    // The times at which a signal changes, or any signal (nullopt), in order; empty for a signal
    // the recording does not have.
    std::span<const uint64_t> Changes(std::optional<std::size_t> signal) const;
    // What the signal shows after each of its changes, one for each of Changes(signal).
    ChangeLevels LevelsAfter(std::size_t signal) const;

    // The first edge after fromNs, or the last one before it, of the signal or of any signal.
    std::optional<uint64_t> Next(uint64_t fromNs, std::optional<std::size_t> signal) const;
    std::optional<uint64_t> Previous(uint64_t fromNs, std::optional<std::size_t> signal) const;

    // One line's level at a time (that of the last value at or before it; the first value's
    // before it): true for high, false for low or unknown.
    bool LevelAt(std::size_t signal, uint64_t timeNs) const {
        return LineAt(signal, timeNs) == LineLevel::High;
    }
    // The same, told apart from unknown; Low for a signal the recording does not have.
    LineLevel LineAt(std::size_t signal, uint64_t timeNs) const;
    // Which of the signal's values holds at a time (capture::Track::ValueAt); nullopt for a
    // signal the recording does not have or one without values.
    std::optional<std::size_t> ValueAt(std::size_t signal, uint64_t timeNs) const;

private:
    const capture::Track* TrackOf(std::size_t signal) const;
    void IndexNewValues();

    const capture::Recording* external_ = nullptr;
    capture::Recording owned_;  // a trace's lines
    // For a trace: how many samples are in owned_, and the first and last of them, to tell a
    // trace that grew from another one.
    std::size_t traceSamples_ = 0;
    capture::Sample traceFirst_;
    capture::Sample traceLast_;
    std::vector<std::size_t> counted_;  // per signal: the values already in any_
    std::vector<uint64_t> any_;
};

}  // namespace scope
