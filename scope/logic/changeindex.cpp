#include "changeindex.h"

#include <algorithm>
#include <bit>

namespace scope {

namespace {

LineLevel LineOf(capture::SignalLevels levels, capture::SignalLevels unknown, std::size_t signal) {
    if (((unknown >> signal) & 1) != 0) {
        return LineLevel::Unknown;
    }
    return ((levels >> signal) & 1) != 0 ? LineLevel::High : LineLevel::Low;
}

}  // namespace

void ChangeIndex::Clear() {
    *this = ChangeIndex();
}

void ChangeIndex::Update(const capture::Trace& trace) {
    const std::vector<capture::Sample>& samples = trace.samples;
    // Without this check a capture started anew (same signals, more samples than the last one
    // had) would keep the old recording's edges.
    const bool continues =
        samples_ > 0 && signalCount_ == trace.signals.size() && samples.size() >= samples_ &&
        samples.front().timeNs == originNs_ && samples.front().levels == startLevels_ &&
        samples.front().unknown == startUnknown_ && samples[samples_ - 1] == last_;
    if (!continues) {
        Clear();
        signalCount_ = std::min(trace.signals.size(), capture::kMaxSignals);
        lines_.resize(signalCount_);
        after_.resize(signalCount_);
        // Once for a whole recording; a live one grows by the vector's own doubling.
        any_.reserve(samples.size());
        if (!samples.empty()) {
            originNs_ = samples.front().timeNs;
            startLevels_ = samples.front().levels;
            startUnknown_ = samples.front().unknown;
            last_ = samples.front();
            samples_ = 1;
        }
    }
    for (std::size_t i = samples_; i < samples.size(); ++i) {
        Add(samples[i]);
    }
    samples_ = samples.size();
    endNs_ = trace.endNs;
}

void ChangeIndex::Add(const capture::Sample& sample) {
    capture::SignalLevels changed =
        (sample.levels ^ last_.levels) | (sample.unknown ^ last_.unknown);
    if (changed != 0) {
        any_.push_back(sample.timeNs);
    }
    // Only the lines that changed: a sample usually moves one or two of them.
    while (changed != 0) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        changed &= changed - 1;
        if (bit < lines_.size()) {
            lines_[bit].push_back(sample.timeNs);
            after_[bit].push_back(LineOf(sample.levels, sample.unknown, bit));
        }
    }
    last_ = sample;
}

std::span<const uint64_t> ChangeIndex::Changes(std::optional<std::size_t> signal) const {
    if (!signal) {
        return any_;
    }
    if (*signal >= lines_.size()) {
        return {};
    }
    return lines_[*signal];
}

std::span<const LineLevel> ChangeIndex::LevelsAfter(std::size_t signal) const {
    if (signal >= after_.size()) {
        return {};
    }
    return after_[signal];
}

std::optional<uint64_t> ChangeIndex::Next(uint64_t fromNs,
                                          std::optional<std::size_t> signal) const {
    const std::span<const uint64_t> changes = Changes(signal);
    const auto it = std::upper_bound(changes.begin(), changes.end(), fromNs);
    return it == changes.end() ? std::nullopt : std::optional<uint64_t>(*it);
}

std::optional<uint64_t> ChangeIndex::Previous(uint64_t fromNs,
                                              std::optional<std::size_t> signal) const {
    const std::span<const uint64_t> changes = Changes(signal);
    const auto it = std::lower_bound(changes.begin(), changes.end(), fromNs);
    return it == changes.begin() ? std::nullopt : std::optional<uint64_t>(*std::prev(it));
}

LineLevel ChangeIndex::LineAt(std::size_t signal, uint64_t timeNs) const {
    if (signal >= capture::kMaxSignals) {
        return LineLevel::Low;
    }
    const std::span<const uint64_t> changes = Changes(signal);
    const auto done = std::upper_bound(changes.begin(), changes.end(), timeNs) - changes.begin();
    if (done == 0) {
        return LineOf(startLevels_, startUnknown_, signal);
    }
    return after_[signal][static_cast<std::size_t>(done - 1)];
}

}  // namespace scope
