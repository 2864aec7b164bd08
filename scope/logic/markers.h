// The user's named markers: times dropped on the recording to come back to. Kept in order of
// time, each named M1, M2, ... in the order they were dropped; a new recording starts without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readout.h"

namespace scope {

struct Marker {
    std::string name;
    uint64_t tick = 0;
    friend bool operator==(const Marker&, const Marker&) = default;
};

class Markers {
public:
    // Drops a marker at a tick and returns it; at a tick that has one already, that one is
    // returned and none is added.
    const Marker& Add(uint64_t tick);
    // Takes the marker of that name away; false when there is none.
    bool Remove(const std::string& name);
    void Clear();
    const std::vector<Marker>& List() const { return markers_; }

private:
    std::vector<Marker> markers_;  // in order of time
    std::size_t dropped_ = 0;      // the number in the next one's name
};

// A marker as its list writes it: "M1  1.5 µs".
std::string MarkerText(const Marker& marker, const TickScale& scale);

}  // namespace scope
