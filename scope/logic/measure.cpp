/*
 * Answers the cursors' questions about edges and writes their times, distance and frequency as
 * text. The edge and level searches are passed to ChangeIndex; NearestEdge combines a search in
 * each direction, and SnapToEdge builds on it, falling back to the plain time. The text functions
 * take cursor times in ticks and leave units and rounding to the readout helpers.
 */
#include "measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "readout.h"

namespace scope {

std::optional<uint64_t> NextEdge(const ChangeIndex& index, uint64_t fromNs,
                                 std::optional<std::size_t> signal) {
    return index.Next(fromNs, signal);
}

std::optional<uint64_t> PreviousEdge(const ChangeIndex& index, uint64_t fromNs,
                                     std::optional<std::size_t> signal) {
    return index.Previous(fromNs, signal);
}

std::optional<uint64_t> NearestEdge(const ChangeIndex& index, double timeNs, double toleranceNs,
                                    std::optional<std::size_t> signal) {
    // Written as a negation so that a NaN tolerance is refused along with a negative one.
    if (!(toleranceNs >= 0) || !std::isfinite(timeNs)) {
        return std::nullopt;
    }
    // The edges around timeNs: the last at or before it and the first after it.
    const auto from = static_cast<uint64_t>(std::max(0.0, std::floor(timeNs)));
    std::optional<uint64_t> before = PreviousEdge(index, from + 1, signal);
    std::optional<uint64_t> after = NextEdge(index, from, signal);
    double best = std::numeric_limits<double>::infinity();
    std::optional<uint64_t> nearest;
    for (const auto& edge : {before, after}) {
        if (!edge) {
            continue;
        }
        const double distance = std::fabs(static_cast<double>(*edge) - timeNs);
        // The strict comparison keeps the earlier edge on a tie, as it is tried first.
        if (distance <= toleranceNs && distance < best) {
            best = distance;
            nearest = edge;
        }
    }
    return nearest;
}

uint64_t SnapToEdge(const ChangeIndex& index, double timeNs, double toleranceNs,
                    std::optional<std::size_t> signal) {
    if (const auto edge = NearestEdge(index, timeNs, toleranceNs, signal)) {
        return *edge;
    }
    const auto first = static_cast<double>(index.OriginNs());
    // An end before the origin would give std::clamp reversed bounds, which it does not allow.
    const double last = std::max(first, static_cast<double>(index.EndNs()));
    // A time that is not finite lands on the recording's start.
    const double t = std::isfinite(timeNs) ? timeNs : first;
    return static_cast<uint64_t>(std::llround(std::clamp(t, first, last)));
}

bool LevelAt(const ChangeIndex& index, std::size_t signal, uint64_t timeNs) {
    return index.LevelAt(signal, timeNs);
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

std::string CursorTimesText(std::optional<uint64_t> a, std::optional<uint64_t> b,
                            const TickScale& scale) {
    const auto text = [&scale](std::optional<uint64_t> t) {
        return t ? FormatTicks(static_cast<double>(*t), scale, 1) : std::string("-");
    };
    return "A " + text(a) + "  B " + text(b);
}

std::string DeltaText(std::optional<uint64_t> a, std::optional<uint64_t> b,
                      const TickScale& scale) {
    if (!a || !b) {
        return {};
    }
    // Converted before subtracting, as unsigned values would wrap when B lies before A. In
    // nanoseconds, A at 3000 and B at 1500 give -1500, and 1e9 / 1500 reads as 666.667 kHz.
    const double delta = static_cast<double>(*b) - static_cast<double>(*a);
    const std::string frequency =
        delta == 0 ? "-" : FormatFrequency(1e9 / std::fabs(scale.Ns(delta)));
    return "\u0394t " + FormatTicks(delta, scale, 1) + "  1/\u0394t " + frequency;
}

}  // namespace scope
