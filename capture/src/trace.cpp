/*
 * Finds the levels in force at a given time by binary search, which needs the samples in order of
 * time, and lists the port's signal names in the order of the connector's line table.
 */
#include "capture/trace.h"

#include <algorithm>

#include "portio/connector.h"

namespace capture {

const Sample* Trace::SampleAt(uint64_t timeNs) const {
    if (samples.empty()) {
        return nullptr;
    }
    auto after = std::upper_bound(samples.begin(), samples.end(), timeNs,
                                  [](uint64_t t, const Sample& s) { return t < s.timeNs; });
    // A time before the first sample gets the first sample, so null means only that there are
    // none.
    return after == samples.begin() ? &samples.front() : &*std::prev(after);
}

SignalLevels Trace::LevelsAt(uint64_t timeNs) const {
    const Sample* sample = SampleAt(timeNs);
    return sample == nullptr ? 0 : sample->levels;
}

SignalLevels Trace::UnknownAt(uint64_t timeNs) const {
    const Sample* sample = SampleAt(timeNs);
    return sample == nullptr ? 0 : sample->unknown;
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
