/*
 * Turns gaps in time into pixel bands for one view, then finds and words the band under a pixel.
 * VisibleGaps goes through the gaps once from left to right: wide ones become bands at once, while
 * narrow ones wait in a pending cluster until it is known whether others join them. The bands come
 * out ordered and without overlap, which the binary search in GapBandAt depends on.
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
    const auto longer = [](const capture::Gap& a, const capture::Gap& b) {
        return a.endNs - a.startNs > b.endNs - b.startNs;
    };
    // The sub-pixel gaps gathered since the last band: one alone is dropped when the next comes
    // too far from it.
    std::optional<GapBand> cluster;
    const auto closeCluster = [&] {
        if (cluster && cluster->count > 1) {
            bands.push_back(*cluster);
        }
        cluster.reset();
    };
    for (; it != gaps.end() && static_cast<double>(it->startNs) <= to; ++it) {
        const double x0 = view.XAt(static_cast<double>(it->startNs));
        const double x1 = view.XAt(static_cast<double>(it->endNs));
        // A gap that began before the view starts at column 0, and one that begins exactly on the
        // right edge is held on the last column.
        const int left = std::clamp(static_cast<int>(std::floor(std::max(0.0, x0))), 0, width - 1);
        if (x1 - x0 < 1) {
            // The distance is measured from the cluster's moving right end, so a chain of narrow
            // gaps can grow long. With right at 11, a gap at column 14 joins and one at 15 starts
            // a new cluster.
            if (cluster && left - cluster->right < kGapClusterPixels) {
                cluster->right = std::max(cluster->right, left + 1);
                ++cluster->count;
                if (longer(*it, cluster->longest)) {
                    cluster->longest = *it;
                }
            } else if (!bands.empty() && !bands.back().light && left < bands.back().right) {
                // On a pixel a wide gap shades already.
                ++bands.back().count;
            } else {
                closeCluster();
                cluster = GapBand{left, left + 1, *it, 1, true};
            }
            continue;
        }
        const int right =
            std::clamp(static_cast<int>(std::ceil(std::min<double>(width, x1))), left + 1, width);
        // A pending cluster lies to the left, so it has to be settled before the wide band is
        // pushed or the order would break.
        if (cluster) {
            // The cluster ends where the wide gap begins; one on the very same pixel joins it.
            cluster->right = std::min(cluster->right, left);
            if (cluster->right <= cluster->left) {
                bands.push_back({left, right, *it, 1 + cluster->count, false});
                if (longer(cluster->longest, *it)) {
                    bands.back().longest = cluster->longest;
                }
                cluster.reset();
                continue;
            }
            closeCluster();
        }
        // Touching is enough to merge: [3, 7) followed by a gap from column 7 becomes one band. A
        // light band is left separate, as its count means something else.
        if (!bands.empty() && !bands.back().light && left <= bands.back().right) {
            GapBand& last = bands.back();
            last.right = std::max(last.right, right);
            ++last.count;
            if (longer(*it, last.longest)) {
                last.longest = *it;
            }
            continue;
        }
        bands.push_back({left, right, *it, 1, false});
    }
    // No later gap comes to close the last cluster.
    closeCluster();
    return bands;
}

std::optional<GapBand> GapBandAt(const std::vector<GapBand>& bands, int x) {
    // The right end is exclusive, so pixel 7 is not in [3, 7).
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

std::string GapBandText(const GapBand& band, const TickScale& scale) {
    if (band.count == 1) {
        return GapText(band.longest, scale);
    }
    return std::to_string(band.count) + " gaps without samples here, the longest " +
           FormatTicks(static_cast<double>(band.longest.endNs - band.longest.startNs), scale);
}

}  // namespace scope
