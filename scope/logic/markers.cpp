/*
 * Keeps markers sorted by tick while numbering them by drop order: dropping at 500 and then 200
 * lists M2 before M1. Remove leaves the count alone, so a name is not given twice until Clear
 * restarts at M1.
 */
#include "markers.h"

#include <algorithm>

namespace scope {

// The reference holds only until the list next changes.
const Marker& Markers::Add(uint64_t tick) {
    const auto at = std::lower_bound(markers_.begin(), markers_.end(), tick,
                                     [](const Marker& m, uint64_t t) { return m.tick < t; });
    if (at != markers_.end() && at->tick == tick) {
        return *at;
    }
    return *markers_.insert(at, {"M" + std::to_string(++dropped_), tick});
}

bool Markers::Remove(const std::string& name) {
    const auto at = std::find_if(markers_.begin(), markers_.end(),
                                 [&name](const Marker& m) { return m.name == name; });
    if (at == markers_.end()) {
        return false;
    }
    markers_.erase(at);
    return true;
}

void Markers::Clear() {
    markers_.clear();
    dropped_ = 0;
}

std::string MarkerText(const Marker& marker, const TickScale& scale) {
    return marker.name + "  " + FormatTicks(static_cast<double>(marker.tick), scale, 1);
}

}  // namespace scope
