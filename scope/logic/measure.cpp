#include "measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "readout.h"

namespace scope {

namespace {

// Whether the sample at index i (> 0) is an edge of the line, or of any line.
bool IsEdge(const capture::Trace& trace, std::size_t i, std::optional<std::size_t> signal) {
    const capture::SignalLevels changed = trace.samples[i].levels ^ trace.samples[i - 1].levels;
    return signal ? ((changed >> *signal) & 1) != 0 : changed != 0;
}

// The index of the first sample later than timeNs.
std::size_t FirstAfter(const capture::Trace& trace, double timeNs) {
    const auto it = std::upper_bound(
        trace.samples.begin(), trace.samples.end(), timeNs,
        [](double t, const capture::Sample& s) { return t < static_cast<double>(s.timeNs); });
    return static_cast<std::size_t>(it - trace.samples.begin());
}

}  // namespace

std::optional<uint64_t> NextEdge(const capture::Trace& trace, uint64_t fromNs,
                                 std::optional<std::size_t> signal) {
    for (std::size_t i = std::max<std::size_t>(FirstAfter(trace, static_cast<double>(fromNs)), 1);
         i < trace.samples.size(); ++i) {
        if (IsEdge(trace, i, signal)) {
            return trace.samples[i].timeNs;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> PreviousEdge(const capture::Trace& trace, uint64_t fromNs,
                                     std::optional<std::size_t> signal) {
    // Samples strictly before fromNs: those before the first at or after it.
    const auto atOrAfter =
        std::lower_bound(trace.samples.begin(), trace.samples.end(), fromNs,
                         [](const capture::Sample& s, uint64_t t) { return s.timeNs < t; });
    for (auto i = static_cast<std::size_t>(atOrAfter - trace.samples.begin()); i > 1; --i) {
        if (IsEdge(trace, i - 1, signal)) {
            return trace.samples[i - 1].timeNs;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> NearestEdge(const capture::Trace& trace, double timeNs, double toleranceNs,
                                    std::optional<std::size_t> signal) {
    if (!(toleranceNs >= 0) || !std::isfinite(timeNs)) {
        return std::nullopt;
    }
    // The edges around timeNs: the last at or before it and the first after it.
    const auto from = static_cast<uint64_t>(std::max(0.0, std::floor(timeNs)));
    std::optional<uint64_t> before = PreviousEdge(trace, from + 1, signal);
    std::optional<uint64_t> after = NextEdge(trace, from, signal);
    double best = std::numeric_limits<double>::infinity();
    std::optional<uint64_t> nearest;
    for (const auto& edge : {before, after}) {
        if (!edge) {
            continue;
        }
        const double distance = std::fabs(static_cast<double>(*edge) - timeNs);
        if (distance <= toleranceNs && distance < best) {
            best = distance;
            nearest = edge;
        }
    }
    return nearest;
}

uint64_t SnapToEdge(const capture::Trace& trace, double timeNs, double toleranceNs,
                    std::optional<std::size_t> signal) {
    if (const auto edge = NearestEdge(trace, timeNs, toleranceNs, signal)) {
        return *edge;
    }
    const double first =
        trace.samples.empty() ? 0 : static_cast<double>(trace.samples.front().timeNs);
    const double last = std::max(first, static_cast<double>(trace.endNs));
    const double t = std::isfinite(timeNs) ? timeNs : first;
    return static_cast<uint64_t>(std::llround(std::clamp(t, first, last)));
}

bool LevelAt(const capture::Trace& trace, std::size_t signal, uint64_t timeNs) {
    return ((trace.LevelsAt(timeNs) >> signal) & 1) != 0;
}

std::string FormatFrequency(double hz) {
    // Rounded first, as the times are: 999.9996 Hz reads as 1 kHz.
    static constexpr std::array<ScaledUnit, 4> kUnits{{
        {1e9, "GHz"},
        {1e6, "MHz"},
        {1e3, "kHz"},
        {1, "Hz"},
    }};
    return FormatScaled(hz, kUnits);
}

std::string CursorTimesText(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    const auto text = [](std::optional<uint64_t> t) {
        return t ? FormatTime(static_cast<double>(*t), 1) : std::string("-");
    };
    return "A " + text(a) + "  B " + text(b);
}

std::string DeltaText(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    if (!a || !b) {
        return {};
    }
    const double delta = static_cast<double>(*b) - static_cast<double>(*a);
    const std::string frequency = delta == 0 ? "-" : FormatFrequency(1e9 / std::fabs(delta));
    return "\u0394t " + FormatTime(delta, 1) + "  1/\u0394t " + frequency;
}

}  // namespace scope
