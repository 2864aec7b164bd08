#include "changeindex.h"

#include <algorithm>
#include <bit>

namespace scope {

void ChangeIndex::Clear() {
    *this = ChangeIndex();
}

void ChangeIndex::Update(const capture::Trace& trace) {
    const std::vector<capture::Sample>& samples = trace.samples;
    // Without this check a capture started anew (same signals, more samples than the last one
    // had) would keep the old recording's edges.
    const bool continues = samples_ > 0 && signalCount_ == trace.signals.size() &&
                           samples.size() >= samples_ && samples.front().timeNs == originNs_ &&
                           samples.front().levels == startLevels_ && samples[samples_ - 1] == last_;
    if (!continues) {
        Clear();
        signalCount_ = std::min(trace.signals.size(), capture::kMaxSignals);
        lines_.resize(signalCount_);
        // Once for a whole recording; a live one grows by the vector's own doubling.
        any_.reserve(samples.size());
        if (!samples.empty()) {
            originNs_ = samples.front().timeNs;
            startLevels_ = samples.front().levels;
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
    capture::SignalLevels changed = sample.levels ^ last_.levels;
    if (changed != 0) {
        any_.push_back(sample.timeNs);
    }
    // Only the lines that changed: a sample usually moves one or two of them.
    while (changed != 0) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(changed));
        changed &= changed - 1;
        if (bit < lines_.size()) {
            lines_[bit].push_back(sample.timeNs);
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

bool ChangeIndex::LevelAt(std::size_t signal, uint64_t timeNs) const {
    if (signal >= capture::kMaxSignals) {
        return false;
    }
    const std::span<const uint64_t> changes = Changes(signal);
    // Each change flips the line, so the level is the first one flipped once per change so far.
    const auto flips = std::upper_bound(changes.begin(), changes.end(), timeNs) - changes.begin();
    return (((startLevels_ >> signal) & 1) != 0) != ((flips & 1) != 0);
}

}  // namespace scope
