// The overview over the time bar: how many changes fall in each column of a strip that spans
// the whole recording, so that busy stretches stand out before the user scrolls to them. Each
// column costs a binary search in the recording's sorted changes (changeindex.h), however many
// changes there are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace scope {

// The changes (in order) counted per column of `columns` equal parts of [origin, end]; a change
// at end falls in the last column. Empty for no columns; all zero for an empty recording.
std::vector<uint64_t> ChangesPerColumn(std::span<const uint64_t> changes, double origin, double end,
                                       int columns);

// How strongly a column is drawn, 0 to 255: none for no change, then rising with the logarithm
// of its count against the busiest column's, so one change still shows beside millions.
int Shade(uint64_t count, uint64_t busiest);

}  // namespace scope
