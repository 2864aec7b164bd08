// A lane dragged by its label to another row: the rows' order the user arranges by hand, within
// the lane's group, as MoveLane (lanes.h) moves it one row at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "lanes.h"

namespace scope {

// Moves the lane at `from` to stand at row `to`, the rows between shifting by one; a `to` past
// the ends of the lane's group (a heading, the bytes row or the end) stops at the group's first
// or last lane. False when the row at `from` is no lane or the lane stays where it is.
bool MoveLaneTo(std::vector<Row>& rows, std::size_t from, std::size_t to);

}  // namespace scope
