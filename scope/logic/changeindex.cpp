/*
 * Keeps the sorted times at which any signal changes, for a whole recording or a growing trace,
 * and answers searches for the change before or after a time and for the level at a time. Update()
 * comes first: it extends the index when the new data continues the old, else clears it and starts
 * over. A Recording is kept by address only, while a Trace is converted into owned_. Queries on
 * one signal use its track's own ticks, where entry 0 is the starting value and not a change.
 */
#include "changeindex.h"

#include <algorithm>

namespace scope {

// For anything but a wire, High means only that something is known: a real is High whatever its
// number, and a vector is High with a single 0 or 1 in it. So "zz0x" gives High, "zzxx" Unknown
// and "zzzz" Floating.
LineLevel LevelOfValue(const capture::Track& track, std::size_t value) {
    if (track.kind == capture::SignalKind::Real) {
        return LineLevel::High;
    }
    const std::string_view digits = track.DigitsOf(value);
    if (track.kind == capture::SignalKind::Wire) {
        return digits[0] == '1'   ? LineLevel::High
               : digits[0] == '0' ? LineLevel::Low
               : digits[0] == 'z' ? LineLevel::Floating
                                  : LineLevel::Unknown;
    }
    // Tested first, as the check below would call a vector of nothing but z Unknown.
    if (digits.find_first_not_of('z') == std::string_view::npos) {
        return LineLevel::Floating;
    }
    return digits.find_first_of("01") == std::string_view::npos ? LineLevel::Unknown
                                                                : LineLevel::High;
}

// Change 0 leads to value 1, because value 0 is what the signal starts with; this keeps the index
// in step with Changes().
LineLevel ChangeLevels::operator[](std::size_t change) const {
    return LevelOfValue(*track_, change + 1);
}

void ChangeIndex::Clear() {
    *this = ChangeIndex();
}

void ChangeIndex::Update(const capture::Recording& recording) {
    // The same address may hold other contents, so a signal with fewer values than were counted
    // also forces a rebuild: 5 counted and 4 present starts over, 5 and 7 adds two. The count is
    // at least 1 even for a track without values, hence the max.
    const bool continues =
        external_ == &recording && counted_.size() == recording.signals.size() &&
        std::equal(counted_.begin(), counted_.end(), recording.signals.begin(),
                   [](std::size_t counted, const capture::Track& track) {
                       return counted <= std::max<std::size_t>(1, track.Values());
                   });
    if (!continues) {
        Clear();
        external_ = &recording;
    }
    IndexNewValues();
}

void ChangeIndex::Update(const capture::Trace& trace) {
    const std::vector<capture::Sample>& samples = trace.samples;
    // Without this check a capture started anew (same signals, more samples than the last one
    // had) would keep the old recording's edges.
    const bool continues = external_ == nullptr && traceSamples_ > 0 &&
                           owned_.signals.size() == trace.signals.size() &&
                           samples.size() >= traceSamples_ && samples.front() == traceFirst_ &&
                           samples[traceSamples_ - 1] == traceLast_;
    const std::size_t from = continues ? traceSamples_ : 0;
    if (continues) {
        capture::AppendSamples(owned_, trace, traceSamples_);
    } else {
        Clear();
        owned_ = capture::RecordingOf(trace);
    }
    // Both ends of what was indexed are remembered, for the next update to tell growth from a new
    // capture.
    traceSamples_ = samples.size();
    if (!samples.empty()) {
        traceFirst_ = samples.front();
        traceLast_ = samples.back();
    }
    // A sample that changes some line is an edge of any line as it is, with no sort over the
    // lines' changes (a trace's samples should all change one, but a caller's may not).
    for (std::size_t i = std::max<std::size_t>(from, 1); i < samples.size(); ++i) {
        // When continuing, the first comparison reaches back to the last sample already indexed:
        // with 4 indexed, sample 4 is compared with sample 3, so an edge between two updates is
        // not lost. A line that becomes unknown, or known again, is an edge too.
        if (samples[i].levels != samples[i - 1].levels ||
            samples[i].unknown != samples[i - 1].unknown) {
            any_.push_back(samples[i].timeNs);
        }
    }
    counted_.resize(owned_.signals.size());
    for (std::size_t s = 0; s < owned_.signals.size(); ++s) {
        counted_[s] = std::max<std::size_t>(1, owned_.signals[s].Values());
    }
}

// Gathers the ticks past each signal's count and merges them into any_, which stays sorted and
// free of duplicates. Counts start at 1 to leave out the starting value. Ticks 0, 5, 9 and 0, 5, 7
// of two new signals give 5, 7, 9.
void ChangeIndex::IndexNewValues() {
    const capture::Recording& recording = Recording();
    counted_.resize(recording.signals.size(), 1);
    std::vector<uint64_t> added;
    for (std::size_t s = 0; s < recording.signals.size(); ++s) {
        const std::vector<uint64_t>& ticks = recording.signals[s].ticks;
        if (ticks.size() > counted_[s]) {
            added.insert(added.end(), ticks.begin() + static_cast<std::ptrdiff_t>(counted_[s]),
                         ticks.end());
            counted_[s] = ticks.size();
        }
    }
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    // A live capture adds only later times: appended. A file is indexed at once.
    const auto middle = static_cast<std::ptrdiff_t>(any_.size());
    // Strictly later: a new tick equal to the last one must take the merging path, where the
    // duplicate is removed. 5, 9 joined by 9, 12 becomes 5, 9, 12.
    const bool inOrder = any_.empty() || added.empty() || added.front() > any_.back();
    any_.insert(any_.end(), added.begin(), added.end());
    if (!inOrder) {
        std::inplace_merge(any_.begin(), any_.begin() + middle, any_.end());
        any_.erase(std::unique(any_.begin(), any_.end()), any_.end());
    }
}

const capture::Track* ChangeIndex::TrackOf(std::size_t signal) const {
    const capture::Recording& recording = Recording();
    if (signal >= recording.signals.size() || recording.signals[signal].ticks.empty()) {
        return nullptr;
    }
    return &recording.signals[signal];
}

// The span looks into the index's or the track's own storage, so it must not be kept across an
// Update().
std::span<const uint64_t> ChangeIndex::Changes(std::optional<std::size_t> signal) const {
    if (!signal) {
        return any_;
    }
    const capture::Track* track = TrackOf(*signal);
    if (track == nullptr) {
        return {};
    }
    // TrackOf gives no track without ticks, so there is a first entry to skip; a signal that never
    // changes yields an empty span.
    return std::span<const uint64_t>(track->ticks).subspan(1);
}

ChangeLevels ChangeIndex::LevelsAfter(std::size_t signal) const {
    return ChangeLevels(TrackOf(signal));
}

// Strictly after fromNs, so repeated calls move on: with changes at 5 and 9, from 5 gives 9 and
// from 9 gives nothing.
std::optional<uint64_t> ChangeIndex::Next(uint64_t fromNs,
                                          std::optional<std::size_t> signal) const {
    const std::span<const uint64_t> changes = Changes(signal);
    const auto it = std::upper_bound(changes.begin(), changes.end(), fromNs);
    return it == changes.end() ? std::nullopt : std::optional<uint64_t>(*it);
}

std::optional<uint64_t> ChangeIndex::Previous(uint64_t fromNs,
                                              std::optional<std::size_t> signal) const {
    const std::span<const uint64_t> changes = Changes(signal);
    // Finds the first change not before fromNs, so the one ahead of it is strictly earlier: with 5
    // and 9, from 9 gives 5 and from 10 gives 9.
    const auto it = std::lower_bound(changes.begin(), changes.end(), fromNs);
    return it == changes.begin() ? std::nullopt : std::optional<uint64_t>(*std::prev(it));
}

std::optional<std::size_t> ChangeIndex::ValueAt(std::size_t signal, uint64_t timeNs) const {
    const capture::Track* track = TrackOf(signal);
    if (track == nullptr) {
        return std::nullopt;
    }
    return track->ValueAt(timeNs);
}

LineLevel ChangeIndex::LineAt(std::size_t signal, uint64_t timeNs) const {
    const std::optional<std::size_t> value = ValueAt(signal, timeNs);
    if (!value) {
        return LineLevel::Low;
    }
    // A value was found, so TrackOf cannot be null here.
    return LevelOfValue(*TrackOf(signal), *value);
}

}  // namespace scope
