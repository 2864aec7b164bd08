/*
 * Maps a view of a recording to scroll bar steps and back, both directions using the same length
 * so that they agree.
 */
#include "timebar.h"

#include <algorithm>
#include <cmath>

namespace scope {

namespace {

double LengthOf(double spanNs, double originNs, double endNs) {
    // At least 1, so an empty recording causes no division by zero.
    return std::max({endNs - originNs, spanNs, 1.0});
}

}  // namespace

BarPosition BarOf(double startNs, double spanNs, double originNs, double endNs) {
    const double length = LengthOf(spanNs, originNs, endNs);
    BarPosition bar;
    // A span of 250 in 1000 gives 262144 steps, leaving 786432 as the last position.
    bar.pageStep = static_cast<int>(
        std::clamp(std::round(spanNs / length * kBarSteps), 1.0, static_cast<double>(kBarSteps)));
    bar.maximum = kBarSteps - bar.pageStep;
    bar.value = static_cast<int>(std::clamp(std::round((startNs - originNs) / length * kBarSteps),
                                            0.0, static_cast<double>(bar.maximum)));
    return bar;
}

double StartOfBar(int value, double spanNs, double originNs, double endNs) {
    return originNs + static_cast<double>(value) / kBarSteps * LengthOf(spanNs, originNs, endNs);
}

}  // namespace scope
