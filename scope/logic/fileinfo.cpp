/*
 * Recovers facts about a capture from the free-text comments its trace carries, by finding fixed
 * phrases and parsing the number behind them. The functions keep no state and can be called in any
 * order. A phrase that is absent is no error: it yields nullopt, a false flag or a timescale of 1.
 * The phrases must match the comments character for character, so a change of wording on the
 * writing side makes a figure vanish without a message.
 */
#include "fileinfo.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "capture/writer.h"

namespace scope {

namespace {

constexpr std::string_view kEchoed = " echoed";
constexpr std::string_view kAccess = "access ";
constexpr std::string_view kLongestGap = "longest gap between samples ";
constexpr std::string_view kTypical = "twice the typical ";
// The order is a preference: SamplingIntervalNs searches all comments for the first phrase before
// it tries the second, so an achieved rate wins even where the requested one is written earlier.
constexpr std::string_view kRates[] = {"achieved rate ", "requested rate "};
constexpr std::string_view kPerSecond = " samples per second";
constexpr std::string_view kTrigger = "trigger ";

// The number after `lead` in a comment, when `unit` follows it (then the end of the comment or a
// comma, the sentence going on).
template <class Number>
std::optional<Number> FigureAfter(const std::string& comment, std::string_view lead,
                                  std::string_view unit) {
    const std::size_t at = comment.find(lead);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(comment).substr(at + lead.size());
    Number value{};
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars stops at the first character it cannot use, so this is the text right behind the
    // number.
    const std::string_view after(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
    if (error != std::errc() || !after.starts_with(unit)) {
        return std::nullopt;
    }
    const std::string_view tail = after.substr(unit.size());
    // Guards against a longer word that merely begins with the unit: "5000 ns (time" passes, "5000
    // nsec" does not.
    if (!tail.empty() && !tail.starts_with(",") && !tail.starts_with(" (")) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<bool> EchoedSignals(const capture::Trace& trace) {
    std::vector<bool> echoed(trace.signals.size(), false);
    for (const std::string& comment : trace.comments) {
        if (!comment.ends_with(kEchoed)) {
            continue;
        }
        // The whole name is compared, so "D1 echoed" leaves D10 alone; signals that share a name
        // are all flagged.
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

std::optional<uint64_t> SamplingIntervalNs(const capture::Trace& trace) {
    if (const auto ns = capture::SamplingIntervalOf(trace.comments)) {
        return ns;
    }
    // A file written before its header stated the interval names it in its gap sentence.
    if (const auto ns = capture::FigureNsAfter(trace.comments, kTypical); ns && *ns > 0) {
        return ns;
    }
    for (const std::string_view rate : kRates) {
        for (const std::string& comment : trace.comments) {
            const auto hz = FigureAfter<double>(comment, rate, kPerSecond);
            // The bound keeps zero and negative rates out of the division; 998000 gives 1002 ns.
            if (hz && *hz >= 1) {
                return static_cast<uint64_t>(std::llround(1e9 / *hz));
            }
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> TriggerNs(const capture::Trace& trace) {
    for (const std::string& comment : trace.comments) {
        if (!comment.starts_with(kTrigger)) {
            continue;
        }
        // Tested first because "time" stands where FigureAfter expects digits, so that call would
        // find nothing here.
        if (comment.find(" at time 0") != std::string::npos) {
            return 0;
        }
        if (const auto ns = FigureAfter<uint64_t>(comment, " at ", " ns")) {
            return ns;
        }
    }
    return std::nullopt;
}

}  // namespace scope
