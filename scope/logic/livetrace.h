// A recording that grows on one thread (the capture's) while another (the window's) reads it.
//
// The capture thread calls Begin/Add/Extend/End; the window copies what is new into its own
// Trace with CopyNewInto, so it draws without holding the lock and copies each sample once.
// Every member may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/trace.h"

namespace scope {

class LiveTrace {
public:
    // No recording yet: a capture is about to start; what was there is dropped.
    void Reset();
    // A new recording of these signals with the levels at time 0; what was there is dropped.
    void Begin(std::vector<std::string> signals, std::vector<std::string> comments,
               capture::SignalLevels levels);
    // A change at a later time; one that changes nothing or comes at the same or an earlier time
    // than the last sample only moves the end.
    void Add(uint64_t timeNs, capture::SignalLevels levels);
    // A long gap without samples (in order of time; the engine lists a bounded number).
    void AddGap(uint64_t startNs, uint64_t endNs);
    // The change just added at timeNs is a straddle (capture::Sink::Straddle); one at no change
    // of the recording is dropped.
    void AddStraddle(uint64_t timeNs);
    // The recording reaches this time (the capture's clock, also when nothing changed).
    void Extend(uint64_t timeNs);
    // A comment for the recording's header, such as a figure known only at the end.
    void Note(std::string comment);
    // How the recording goes so far: samples per second and the longest time between two
    // samples, shown while it runs.
    void Progress(double samplesPerSecond, uint64_t maxGapNs);
    // The recording ended: with an empty error normally, or with the reason it stopped.
    void End(std::string error);

    // Brings `into`, the trace that took the earlier copies, up to date: the samples it does not
    // have yet, the gaps and straddles it does not have yet, the end and the comments; after a
    // Begin (or for a trace of other signals) it is replaced whole. True when anything changed.
    bool CopyNewInto(capture::Trace& into) const;

    struct Figures {
        double samplesPerSecond = 0;
        uint64_t maxGapNs = 0;
        friend bool operator==(const Figures&, const Figures&) = default;
    };
    // The last Progress of this recording; zeros before the first.
    Figures Current() const;

    bool Ended() const;
    // The reason the last recording stopped early; empty when it did not.
    std::string Error() const;

private:
    mutable std::mutex mutex_;
    capture::Trace trace_;
    uint64_t generation_ = 0;  // counts Begin calls, so a reader sees a new recording
    bool ended_ = true;
    Figures figures_;
    std::string error_;
    mutable uint64_t copiedGeneration_ = 0;
};

}  // namespace scope
