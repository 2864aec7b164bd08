// What one lane draws across the view, reduced to what the pixels can show: however many times a
// line changes, the picture holds at most one stroke per pixel column, so drawing a lane costs
// the view's width times a binary search, at any zoom, and not one line per change.
//
// A column with a single change is an edge: a vertical line from the high to the low level. A
// column with several changes is drawn the same way, as both levels were present in it; the level
// after it is the one the last change left. Neighbouring columns with changes join into one block
// filled from high to low (the level lines between them lie inside it). Between strokes the level
// is a horizontal line. In a sparse view this is exactly one edge per change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "timeview.h"

namespace scope {

// A level held from column fromX to toX, both drawn.
struct LevelRun {
    int fromX = 0;
    int toX = 0;
    bool high = false;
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
};

// The column of a time: its x in the view rounded half up, held within [-1, width] so a time far
// outside the view still lands just outside it.
int ColumnOf(const TimeView& view, double timeNs);

// The picture of a line from startNs (the last sample at or before the view's start, or the
// first sample when the view starts earlier), where its level is startHigh, to the recording's
// end endNs. changes are the line's change times in order (ChangeIndex::Changes); those at or
// before startNs are left out.
LanePicture DrawLane(std::span<const uint64_t> changes, uint64_t startNs, bool startHigh,
                     uint64_t endNs, const TimeView& view);

}  // namespace scope
