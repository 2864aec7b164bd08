// The Python Recording: a recording the C++ side holds, with the arrays handed out as views of
// it. Nothing changes it after it is made, so a view stays valid as long as it keeps it alive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording.h"

namespace pybind {

struct RecordingData {
    capture::Recording recording;
    // The lines a capture sensed at the pins (the others echoed what was written); for a file,
    // those its wire comments name as sensed; nullopt when the file does not say.
    std::optional<std::vector<std::string>> sensed;
    // values() of wires and vectors, made on first use: one number per value.
    std::map<std::size_t, std::vector<int8_t>> wireValues;
    std::map<std::size_t, std::vector<int64_t>> vectorValues;
};

}  // namespace pybind
