/*
 * Projects capture gaps onto pixel columns and joins those that meet. VisibleGaps walks the gaps
 * in time order, so its bands come out sorted from left to right, and GapBandAt depends on that
 * order for its binary search.
 */
#include "gaps.h"

#include <algorithm>
#include <cmath>

#include "readout.h"

namespace scope {

std::vector<GapBand> VisibleGaps(const std::vector<capture::Gap>& gaps, const TimeView& view) {
    std::vector<GapBand> bands;
    const double from = view.StartNs();
    const double to = view.EndNs();
    // The gaps do not overlap, so their ends are in order too: skip those that end before the view.
    auto it = std::partition_point(gaps.begin(), gaps.end(), [from](const capture::Gap& gap) {
        return static_cast<double>(gap.endNs) < from;
    });
    const int width = view.Width();
    for (; it != gaps.end() && static_cast<double>(it->startNs) <= to; ++it) {
        const double x0 = std::max(0.0, view.XAt(static_cast<double>(it->startNs)));
        const double x1 =
            std::min(static_cast<double>(width), view.XAt(static_cast<double>(it->endNs)));
        int left = std::clamp(static_cast<int>(std::floor(x0)), 0, width - 1);
        // Rounding outwards keeps short gaps visible: 4.3 to 4.6 becomes [4, 5). Capping `left` at
        // width - 1 leaves room for that one pixel at the right edge.
        int right = std::clamp(static_cast<int>(std::ceil(x1)), left + 1, width);
        // Touching counts as meeting: [2, 5) and [5, 7) become [2, 7).
        if (!bands.empty() && left <= bands.back().right) {
            GapBand& last = bands.back();
            last.right = std::max(last.right, right);
            // Of equally long gaps the earlier one stays.
            if (it->endNs - it->startNs > last.longest.endNs - last.longest.startNs) {
                last.longest = *it;
            }
            continue;
        }
        bands.push_back({left, right, *it});
    }
    return bands;
}

std::optional<GapBand> GapBandAt(const std::vector<GapBand>& bands, int x) {
    // The right edge is exclusive: band [4, 6) holds pixel 5 but not 6.
    const auto it = std::partition_point(bands.begin(), bands.end(),
                                         [x](const GapBand& band) { return band.right <= x; });
    if (it == bands.end() || it->left > x) {
        return std::nullopt;
    }
    return *it;
}

std::string GapText(const capture::Gap& gap, const TickScale& scale) {
    return "no samples for " + FormatTicks(static_cast<double>(gap.endNs - gap.startNs), scale);
}

}  // namespace scope
