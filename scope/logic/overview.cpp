/*
 * Turns sorted change times into counts per column, and a count into a drawing strength.
 */
#include "overview.h"

#include <algorithm>
#include <cmath>

namespace scope {

std::vector<uint64_t> ChangesPerColumn(std::span<const uint64_t> changes, double origin, double end,
                                       int columns) {
    if (columns <= 0) {
        return {};
    }
    std::vector<uint64_t> counts(static_cast<std::size_t>(columns), 0);
    const double length = std::max(end - origin, 1e-9);
    // Each column starts where the one before ended, so no change is counted twice. With 4 columns
    // over 0 to 100, a change at 25 falls in the second.
    auto from = changes.begin();
    for (int c = 0; c < columns; ++c) {
        // The column's end; the last one takes every change left, those at `end` too.
        const double limit = origin + length * (c + 1) / columns;
        const auto to =
            c + 1 == columns
                ? changes.end()
                : std::lower_bound(from, changes.end(), limit,
                                   [](uint64_t t, double x) { return static_cast<double>(t) < x; });
        counts[static_cast<std::size_t>(c)] = static_cast<uint64_t>(to - from);
        from = to;
    }
    return counts;
}

int Shade(uint64_t count, uint64_t busiest) {
    if (count == 0 || busiest == 0) {
        return 0;
    }
    constexpr int kLeast = 64;  // a column with one change is still seen
    // Taking the larger of the two keeps the share at most 1. One change against a busiest 1000
    // gives about 0.1, so 64 + 19 = 83.
    const double share = std::log1p(static_cast<double>(count)) /
                         std::log1p(static_cast<double>(std::max(count, busiest)));
    return kLeast + static_cast<int>(std::lround(share * (255 - kLeast)));
}

}  // namespace scope
