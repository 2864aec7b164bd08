#include "lanepicture.h"

#include <algorithm>
#include <cmath>

namespace scope {

int ColumnOf(const TimeView& view, double timeNs) {
    const double x = std::floor(view.XAt(timeNs) + 0.5);
    return static_cast<int>(std::clamp(x, -1.0, static_cast<double>(view.Width())));
}

namespace {

LevelRun Run(int fromX, int toX, LineLevel level) {
    return {fromX, toX, level == LineLevel::High, level == LineLevel::Unknown,
            level == LineLevel::Floating};
}

template <class Levels>
LanePicture Draw(std::span<const uint64_t> changes, const Levels& after, uint64_t startNs,
                 LineLevel start, uint64_t endNs, const TimeView& view) {
    LanePicture picture;
    const auto column = [&view](uint64_t t) { return ColumnOf(view, static_cast<double>(t)); };
    auto it = std::upper_bound(changes.begin(), changes.end(), startNs);
    int fromX = column(startNs);
    LineLevel level = start;
    auto value = static_cast<std::size_t>(it - changes.begin());
    while (it != changes.end()) {
        const int x = column(*it);
        // Every change in this column, found by a binary search: the columns rise with time.
        const auto next =
            std::partition_point(it, changes.end(), [&](uint64_t t) { return column(t) <= x; });
        const auto count = static_cast<std::size_t>(next - it);
        if (!picture.strokes.empty() && picture.strokes.back().toX + 1 == x) {
            picture.strokes.back().toX = x;
            picture.strokes.back().changes += count;
        } else {
            if (x > fromX) {
                picture.levels.push_back(Run(fromX, x, level));
                picture.values.push_back(value);
            }
            picture.strokes.push_back({x, x, count});
        }
        // What the column's last change left; a list of levels shorter than the changes (a
        // caller's fault) holds the level rather than reading past its end.
        const auto last = static_cast<std::size_t>(next - changes.begin()) - 1;
        level = last < after.size() ? after[last] : level;
        value = last + 1;
        fromX = x;
        it = next;
    }
    // The last level lasts to the recording's end or the right edge, whichever comes first.
    picture.levels.push_back(Run(fromX, std::max(column(endNs), fromX), level));
    picture.values.push_back(value);
    return picture;
}

}  // namespace

LanePicture DrawLane(std::span<const uint64_t> changes, std::span<const LineLevel> after,
                     uint64_t startNs, LineLevel start, uint64_t endNs, const TimeView& view) {
    return Draw(changes, after, startNs, start, endNs, view);
}

LanePicture DrawLane(std::span<const uint64_t> changes, const ChangeLevels& after, uint64_t startNs,
                     LineLevel start, uint64_t endNs, const TimeView& view) {
    return Draw(changes, after, startNs, start, endNs, view);
}

}  // namespace scope
