// What one lane draws across the view, reduced to what the pixels can show: however many times a
// line changes, the picture holds at most one stroke per pixel column, so drawing a lane costs
// the view's width times a binary search, at any zoom, and not one line per change.
//
// A column with a single change is an edge: a vertical line from the high to the low level. A
// column with several changes is drawn the same way, as both levels were present in it; the level
// after it is the one the last change left. Neighbouring columns with changes join into one block
// filled from high to low (the level lines between them lie inside it). Between strokes the level
// is a horizontal line, or, where the line has no level (x or z), a band between the high and the
// low line. In a sparse view this is exactly one edge per change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "changeindex.h"
#include "timeview.h"

namespace scope {

// A level held from column fromX to toX, both drawn; unknown or floating (then high is false): no
// level, x or z.
struct LevelRun {
    int fromX = 0;
    int toX = 0;
    bool high = false;
    bool unknown = false;
    bool floating = false;
    friend bool operator==(const LevelRun&, const LevelRun&) = default;
};

// Columns fromX to toX filled from the high to the low level, standing for `changes` changes.
struct EdgeStroke {
    int fromX = 0;
    int toX = 0;
    std::size_t changes = 0;
    friend bool operator==(const EdgeStroke&, const EdgeStroke&) = default;
};

struct LanePicture {
    std::vector<LevelRun> levels;
    std::vector<EdgeStroke> strokes;
    // Beside levels: which of the signal's values each run shows (the changes at or before its
    // start, so 0 is the first value), for a bus lane to write it.
    std::vector<std::size_t> values;
};

// The column of a time: its x in the view rounded half up, held within [-1, width] so a time far
// outside the view still lands just outside it.
int ColumnOf(const TimeView& view, double timeNs);

// The picture of a line from startNs (the last sample at or before the view's start, or the
// first sample when the view starts earlier), where it shows `start`, to the recording's end
// endNs. changes are the line's change times in order (ChangeIndex::Changes) and after what each
// left (ChangeIndex::LevelsAfter, as long); changes at or before startNs are left out.
LanePicture DrawLane(std::span<const uint64_t> changes, std::span<const LineLevel> after,
                     uint64_t startNs, LineLevel start, uint64_t endNs, const TimeView& view);
// The same with what each change left read from the recording (ChangeIndex::LevelsAfter).
LanePicture DrawLane(std::span<const uint64_t> changes, const ChangeLevels& after, uint64_t startNs,
                     LineLevel start, uint64_t endNs, const TimeView& view);

}  // namespace scope
