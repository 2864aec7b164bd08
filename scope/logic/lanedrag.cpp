/*
 * Moves a lane within its unbroken run of lane rows by rotating the stretch between the old and
 * the new place, so the other rows keep their relative order.
 */
#include "lanedrag.h"

#include <algorithm>

namespace scope {

bool MoveLaneTo(std::vector<Row>& rows, std::size_t from, std::size_t to) {
    if (from >= rows.size() || rows[from].kind != Row::Kind::Lane) {
        return false;
    }
    const auto isLane = [&rows](std::size_t i) { return rows[i].kind == Row::Kind::Lane; };
    // The group's lanes: the run of lanes around `from`.
    std::size_t first = from;
    while (first > 0 && isLane(first - 1)) {
        --first;
    }
    std::size_t last = from;
    while (last + 1 < rows.size() && isLane(last + 1)) {
        ++last;
    }
    const std::size_t target = std::clamp(to, first, last);
    if (target == from) {
        return false;
    }
    const auto at = [&rows](std::size_t i) {
        return rows.begin() + static_cast<std::ptrdiff_t>(i);
    };
    if (target > from) {
        // The end of the range is exclusive, hence target + 1: moving 1 to 3 turns A B C D into A
        // C D B.
        std::rotate(at(from), at(from + 1), at(target + 1));
    } else {
        // The other way round, 3 to 1 gives A D B C.
        std::rotate(at(target), at(from), at(from + 1));
    }
    return true;
}

}  // namespace scope
