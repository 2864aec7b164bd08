/*
 * Collects a recording under one mutex and hands a reader just the part it lacks. Begin lays down
 * the sample at time 0; until then Add, AddGap and AddStraddle drop what they are given. Within
 * one generation the samples, gaps and straddles only grow at their ends, so CopyNewInto can tell
 * what is new from the lengths alone. Code that alters or removes an earlier entry has to raise
 * generation_, or the reader keeps the old one.
 */
#include "livetrace.h"

#include <algorithm>

namespace scope {

// Raising the generation makes the next CopyNewInto replace the reader's trace with the empty one.
void LiveTrace::Reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    trace_ = capture::Trace{};
    ++generation_;
    ended_ = false;
    error_.clear();
    figures_ = {};
}

void LiveTrace::Begin(std::vector<std::string> signals, std::vector<std::string> comments,
                      capture::SignalLevels levels) {
    const std::lock_guard<std::mutex> lock(mutex_);
    trace_ = capture::Trace{};
    trace_.signals = std::move(signals);
    trace_.comments = std::move(comments);
    trace_.samples.push_back({0, levels});
    ++generation_;
    ended_ = false;
    error_.clear();
}

void LiveTrace::Add(uint64_t timeNs, capture::SignalLevels levels) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (trace_.samples.empty()) {
        return;
    }
    // Keeps sample times strictly rising and neighbouring samples different. After a sample at
    // 100, another level at 100 is dropped; if it still holds at the next Add, it is recorded with
    // that later time.
    if (timeNs > trace_.samples.back().timeNs && levels != trace_.samples.back().levels) {
        trace_.samples.push_back({timeNs, levels});
    }
    trace_.endNs = std::max(trace_.endNs, timeNs);
}

void LiveTrace::AddGap(uint64_t startNs, uint64_t endNs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!trace_.samples.empty() && startNs < endNs) {
        trace_.gaps.push_back({startNs, endNs});
    }
}

void LiveTrace::AddStraddle(uint64_t timeNs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The engine's straddle follows its change at once; Add drops a change that changes nothing,
    // and then there is no sample to mark.
    if (!trace_.samples.empty() && trace_.samples.back().timeNs == timeNs &&
        (trace_.straddles.empty() || trace_.straddles.back() < timeNs)) {
        trace_.straddles.push_back(timeNs);
    }
}

void LiveTrace::Extend(uint64_t timeNs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    trace_.endNs = std::max(trace_.endNs, timeNs);
}

void LiveTrace::Note(std::string comment) {
    const std::lock_guard<std::mutex> lock(mutex_);
    trace_.comments.push_back(std::move(comment));
}

void LiveTrace::Progress(double samplesPerSecond, uint64_t maxGapNs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    figures_ = {samplesPerSecond, maxGapNs};
}

LiveTrace::Figures LiveTrace::Current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
}

// Both fields change under one lock, so a reader that sees Ended finds the reason in Error. A
// reader that copies after seeing Ended also gets all that was added before it.
void LiveTrace::End(std::string error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    error_ = std::move(error);
}

bool LiveTrace::CopyNewInto(capture::Trace& into) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The generation is remembered once here, not per reader, so the copies must go to one trace.
    // The length tests keep the offsets below within the lists.
    const bool sameRecording = copiedGeneration_ == generation_ && into.signals == trace_.signals &&
                               into.samples.size() <= trace_.samples.size() &&
                               into.gaps.size() <= trace_.gaps.size() &&
                               into.straddles.size() <= trace_.straddles.size();
    if (!sameRecording) {
        into = trace_;
        copiedGeneration_ = generation_;
        return true;
    }
    // Has to be worked out before the inserts, which make the lengths equal. With 3 samples in
    // `into` and 5 here, the samples at 3 and 4 are copied.
    const bool grew = into.samples.size() < trace_.samples.size() || into.endNs != trace_.endNs ||
                      into.comments != trace_.comments || into.gaps.size() < trace_.gaps.size() ||
                      into.straddles.size() < trace_.straddles.size();
    into.gaps.insert(into.gaps.end(),
                     trace_.gaps.begin() + static_cast<std::ptrdiff_t>(into.gaps.size()),
                     trace_.gaps.end());
    into.straddles.insert(
        into.straddles.end(),
        trace_.straddles.begin() + static_cast<std::ptrdiff_t>(into.straddles.size()),
        trace_.straddles.end());
    into.comments = trace_.comments;
    into.samples.insert(into.samples.end(),
                        trace_.samples.begin() + static_cast<std::ptrdiff_t>(into.samples.size()),
                        trace_.samples.end());
    into.endNs = trace_.endNs;
    return grew;
}

bool LiveTrace::Ended() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

std::string LiveTrace::Error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace scope
