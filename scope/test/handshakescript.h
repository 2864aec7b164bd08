// The printer port's handshake as a short script, for the tests of the bytes and their rules.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>

#include "capture/trace.h"

namespace scope {

// A port capture from a script of steps "LINE VALUE @ TIME": s nStrobe, a nAck, b Busy (0 or 1),
// d the data byte (hex); "end@T" ends the recording (else 10 µs after the last step). Before the
// first step: nStrobe and nAck high, Busy low, data 0.
inline capture::Trace Handshake(const std::string& script) {
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    capture::SignalLevels levels = 1U | 1U << 9;
    trace.samples.push_back({0, levels});
    std::istringstream steps(script);
    std::string step;
    uint64_t end = 0;
    while (steps >> step) {
        const std::size_t at = step.find('@');
        const uint64_t t = std::stoull(step.substr(at + 1));
        const std::string value = step.substr(1, at - 1);
        if (step.starts_with("end")) {
            end = t;
            continue;
        }
        end = std::max(end, t + 10'000);
        if (step[0] == 'd') {
            levels = (levels & ~(capture::SignalLevels{0xff} << 1)) |
                     capture::SignalLevels{std::stoul(value, nullptr, 16)} << 1;
        } else {
            const int line = step[0] == 's' ? 0 : step[0] == 'a' ? 9 : 10;
            levels = value == "1" ? levels | 1U << line : levels & ~(1U << line);
        }
        if (trace.samples.back().timeNs == t) {
            trace.samples.back().levels = levels;
        } else {
            trace.samples.push_back({t, levels});
        }
    }
    trace.endNs = end;
    return trace;
}

}  // namespace scope
