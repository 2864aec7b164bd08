// The units of time a timescale names, from s down to fs: one table for the VCD reader, the VCD
// writers and the capture's timescales (capture/writer.h), which take those from ns up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "capture/recording.h"

namespace capture {

struct TimeUnit {
    std::string_view name;
    uint64_t fs;  // femtoseconds in one
};

// The largest first.
inline constexpr std::array<TimeUnit, 6> kTimeUnits{{
    {"s", 1'000'000'000'000'000},
    {"ms", 1'000'000'000'000},
    {"us", 1'000'000'000},
    {"ns", kFsPerNs},
    {"ps", 1'000},
    {"fs", 1},
}};

// The unit of that name, or nullptr.
constexpr const TimeUnit* TimeUnitNamed(std::string_view name) {
    for (const TimeUnit& unit : kTimeUnits) {
        if (unit.name == name) {
            return &unit;
        }
    }
    return nullptr;
}

}  // namespace capture
