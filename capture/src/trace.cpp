#include "capture/trace.h"

#include <algorithm>

#include "portio/connector.h"

namespace capture {

SignalLevels Trace::LevelsAt(uint64_t timeNs) const {
    if (samples.empty()) {
        return 0;
    }
    auto after = std::upper_bound(samples.begin(), samples.end(), timeNs,
                                  [](uint64_t t, const Sample& s) { return t < s.timeNs; });
    return after == samples.begin() ? samples.front().levels : std::prev(after)->levels;
}

std::vector<std::string> PortSignalNames() {
    std::vector<std::string> names;
    names.reserve(portio::kLines.size());
    for (const portio::Line& line : portio::kLines) {
        names.emplace_back(line.name);
    }
    return names;
}

}  // namespace capture
