/*
 * Converts between two forms of a capture: a Recording, with change times and digits for each
 * signal, and a Trace, with samples that hold the levels of the signals at one time. TraceOf
 * merges the tracks into samples, rounding times down to nanoseconds. RecordingOf splits samples
 * back into tracks through AppendSamples, which can also be called alone to add later samples.
 * Times within a track must not decrease, since both lookup and merging rely on it.
 */
#include "capture/recording.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "capture/vcd.h"

namespace capture {

namespace {

// Ticks to nanoseconds, rounded down; the reader refuses a time whose nanoseconds do not fit.
uint64_t TickToNs(uint64_t tick, uint64_t fsPerTick) {
    // Both branches count on one unit being a whole multiple of the other. A tick of 100'000 fs
    // gives a divisor of 10, so tick 25 becomes 2 ns; fsPerTick must not be 0.
    return fsPerTick >= kFsPerNs ? tick * (fsPerTick / kFsPerNs) : tick / (kFsPerNs / fsPerTick);
}

// Where each wire of the trace comes from: the port's 17 lines in the capture's order when the
// wires are exactly those, else the file's order.
std::vector<std::size_t> WireOrder(const Recording& recording) {
    std::vector<std::size_t> wires;
    for (std::size_t i = 0; i < recording.signals.size(); ++i) {
        if (recording.signals[i].kind == SignalKind::Wire) {
            wires.push_back(i);
        }
    }
    const std::vector<std::string> port = PortSignalNames();
    if (wires.size() != port.size()) {
        return wires;
    }
    std::vector<std::size_t> ordered;
    for (const std::string& line : port) {
        const auto found = std::find_if(wires.begin(), wires.end(), [&](std::size_t i) {
            return recording.signals[i].name == line;
        });
        // One missing name puts the wires back in file order, so the two orders never mix.
        if (found == wires.end()) {
            return wires;
        }
        ordered.push_back(*found);
    }
    return ordered;
}

}  // namespace

std::size_t Track::ValueAt(uint64_t tick) const {
    const auto after = std::upper_bound(ticks.begin(), ticks.end(), tick);
    // The index of the last value at or before the tick: with ticks 10 and 20, tick 15 gives 0 and
    // tick 20 gives 1. A tick before the first value gives 0, and so does an empty track, so 0
    // does not prove that a value exists.
    return after == ticks.begin() ? 0 : static_cast<std::size_t>(after - ticks.begin()) - 1;
}

std::vector<std::string> Recording::Names() const {
    std::vector<std::string> names;
    names.reserve(signals.size());
    for (const Track& track : signals) {
        names.push_back(track.name);
    }
    return names;
}

// Checks for what TraceOf would alter or refuse: ticks finer than a nanosecond get rounded, and
// 'z' turns into unknown. An 'x' passes, because a sample has a bit for it.
bool HoldsAsLevels(const Recording& recording) {
    return recording.fsPerTick >= kFsPerNs && recording.signals.size() <= kMaxSignals &&
           std::all_of(recording.signals.begin(), recording.signals.end(), [](const Track& track) {
               return track.kind == SignalKind::Wire && track.digits.find('z') == std::string::npos;
           });
}

Trace TraceOf(const Recording& recording, const std::string& name) {
    const std::vector<std::size_t> wires = WireOrder(recording);
    if (wires.empty()) {
        throw VcdError("Cannot read " + name +
                       ": the file declares no one-bit signal (vectors and reals are not shown).");
    }
    if (wires.size() > kMaxSignals) {
        throw VcdError("Cannot read " + name + ": the file declares more than " +
                       std::to_string(kMaxSignals) +
                       " one-bit signals, more than a recording of levels can hold; remove "
                       "signals from the file with the tool that wrote it.");
    }
    Trace trace;
    for (const std::size_t i : wires) {
        trace.signals.push_back(recording.signals[i].name);
    }
    trace.comments = recording.comments;
    // Walks the wires' values in order of time, a cursor per wire; a handful of wires, so the
    // earliest is found by looking at each.
    std::vector<std::size_t> next(wires.size(), 0);
    Sample now{TickToNs(recording.startTick, recording.fsPerTick), 0, 0};
    // Runs when the nanosecond moves on, so changes within one nanosecond merge. With ticks of
    // 100'000 fs, a low wire that rises at tick 12 and falls at tick 13 leaves no new sample, as
    // both are in nanosecond 1.
    const auto settle = [&trace, &now] {
        if (trace.samples.empty() || trace.samples.back().levels != now.levels ||
            trace.samples.back().unknown != now.unknown) {
            trace.samples.push_back(now);
        }
    };
    while (true) {
        std::optional<uint64_t> tick;
        for (std::size_t w = 0; w < wires.size(); ++w) {
            const Track& track = recording.signals[wires[w]];
            if (next[w] < track.Values() && (!tick || track.ticks[next[w]] < *tick)) {
                tick = track.ticks[next[w]];
            }
        }
        if (!tick) {
            break;
        }
        const uint64_t ns = TickToNs(*tick, recording.fsPerTick);
        // First values at the start time fill the initial state in place. If they come later, a
        // sample with all levels 0 goes in at the start.
        if (ns != now.timeNs) {
            settle();
            now.timeNs = ns;
        }
        for (std::size_t w = 0; w < wires.size(); ++w) {
            const Track& track = recording.signals[wires[w]];
            // Wires that share a tick move in the same round. A wire with several values at one
            // tick takes them in further rounds, and the last one wins.
            if (next[w] < track.Values() && track.ticks[next[w]] == *tick) {
                const char digit = track.DigitsOf(next[w]).front();
                const SignalLevels bit = SignalLevels{1} << w;
                // An unknown wire has its level bit cleared, so settle sees two unknown states as
                // equal whatever level came before.
                now.levels = digit == '1' ? (now.levels | bit) : (now.levels & ~bit);
                now.unknown =
                    digit == 'x' || digit == 'z' ? (now.unknown | bit) : (now.unknown & ~bit);
                ++next[w];
            }
        }
    }
    // No later change pushes out the final state. This call also ensures that there is at least
    // one sample, which back() below needs.
    settle();
    for (const TickSpan& gap : recording.gaps) {
        trace.gaps.push_back({TickToNs(gap.startTick, recording.fsPerTick),
                              TickToNs(gap.endTick, recording.fsPerTick)});
    }
    for (const uint64_t tick : recording.straddleTicks) {
        trace.straddles.push_back(TickToNs(tick, recording.fsPerTick));
    }
    trace.endNs =
        std::max(TickToNs(recording.endTick, recording.fsPerTick), trace.samples.back().timeNs);
    if (recording.timescaleSet) {
        // For a timescale finer than a nanosecond the division gives 0, which becomes 1.
        trace.timescaleNs = std::max<uint64_t>(1, recording.fsPerTick / kFsPerNs);
    }
    trace.warning = recording.warning;
    trace.cut = recording.cut;
    trace.gapsLeftOut = recording.gapsLeftOut;
    return trace;
}

Recording RecordingOf(const Trace& trace) {
    Recording recording;
    for (const std::string& signal : trace.signals) {
        Track track;
        track.name = signal;
        recording.signals.push_back(std::move(track));
    }
    recording.comments = trace.comments;
    if (trace.timescaleNs > 0) {
        recording.timescaleSet = true;
    }
    AppendSamples(recording, trace, 0);
    return recording;
}

// Samples before `from` must already be in the recording, and the trace must still hold the one at
// from - 1, because only differences from it are written. Times are stored unconverted, so the
// recording's ticks are nanoseconds. Track n takes bit n of the levels.
void AppendSamples(Recording& recording, const Trace& trace, std::size_t from) {
    const std::size_t lines = std::min(recording.signals.size(), kMaxSignals);
    for (std::size_t s = from; s < trace.samples.size(); ++s) {
        const Sample& sample = trace.samples[s];
        // The first sample marks every bit as changed, which gives each track a starting value.
        const SignalLevels changed = s == 0 ? ~SignalLevels{0}
                                            : (sample.levels ^ trace.samples[s - 1].levels) |
                                                  (sample.unknown ^ trace.samples[s - 1].unknown);
        if (s == 0) {
            recording.startTick = sample.timeNs;
        }
        // Only the lines that changed: a sample usually moves one or two of them.
        for (SignalLevels left = changed; left != 0; left &= left - 1) {
            const auto line = static_cast<std::size_t>(std::countr_zero(left));
            if (line >= lines) {
                break;
            }
            Track& track = recording.signals[line];
            track.ticks.push_back(sample.timeNs);
            track.digits.push_back(((sample.unknown >> line) & 1) != 0  ? 'x'
                                   : ((sample.levels >> line) & 1) != 0 ? '1'
                                                                        : '0');
        }
    }
    // The trace carries whole lists, so they replace the old ones; appending would repeat the gaps
    // of an earlier call.
    recording.gaps.clear();
    for (const Gap& gap : trace.gaps) {
        recording.gaps.push_back({gap.startNs, gap.endNs});
    }
    recording.straddleTicks = trace.straddles;
    recording.endTick = trace.endNs;
    recording.warning = trace.warning;
    recording.cut = trace.cut;
    recording.gapsLeftOut = trace.gapsLeftOut;
}

}  // namespace capture
