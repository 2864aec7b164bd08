#include "fileinfo.h"

#include <string>
#include <string_view>

#include "capture/writer.h"

namespace scope {

namespace {

constexpr std::string_view kEchoed = " echoed";
constexpr std::string_view kAccess = "access ";
constexpr std::string_view kLongestGap = "longest gap between samples ";

}  // namespace

std::vector<bool> EchoedSignals(const capture::Trace& trace) {
    std::vector<bool> echoed(trace.signals.size(), false);
    for (const std::string& comment : trace.comments) {
        if (!comment.ends_with(kEchoed)) {
            continue;
        }
        const std::string_view name =
            std::string_view(comment).substr(0, comment.size() - kEchoed.size());
        for (std::size_t i = 0; i < trace.signals.size(); ++i) {
            if (trace.signals[i] == name) {
                echoed[i] = true;
            }
        }
    }
    return echoed;
}

uint64_t SaveTimescaleNs(const capture::Trace& trace) {
    if (trace.timescaleNs != 0) {
        return trace.timescaleNs;
    }
    for (const std::string& comment : trace.comments) {
        if (comment.starts_with(kAccess)) {
            return capture::DefaultTimescaleNs(std::string_view(comment).substr(kAccess.size()));
        }
    }
    // A recording with no file and no capture behind it: nothing coarser is known to be safe.
    return 1;
}

std::optional<uint64_t> LongestGapNs(const capture::Trace& trace) {
    return capture::FigureNsAfter(trace.comments, kLongestGap);
}

}  // namespace scope
