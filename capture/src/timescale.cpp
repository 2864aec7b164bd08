#include <charconv>
#include <string>
#include <vector>

#include "capture/writer.h"
#include "time_units.h"

namespace capture {

namespace {

// The capture's timescales are whole nanoseconds: the units from ns up, in nanoseconds.
constexpr uint64_t NsOf(const TimeUnit& unit) {
    return unit.fs / kFsPerNs;
}

constexpr bool CountsWholeNs(const TimeUnit& unit) {
    return unit.fs >= kFsPerNs;
}

}  // namespace

base::Result<uint64_t> ParseTimescale(std::string_view text) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(
        text.data(), text.data() + (digits == std::string_view::npos ? text.size() : digits),
        magnitude);
    (void)end;
    std::string_view unit =
        digits == std::string_view::npos ? std::string_view() : text.substr(digits);
    if (!unit.empty() && unit.front() == ' ') {
        unit.remove_prefix(1);
    }
    const TimeUnit* named = TimeUnitNamed(unit);
    if (ec == std::errc() && (magnitude == 1 || magnitude == 10 || magnitude == 100) &&
        named != nullptr && CountsWholeNs(*named)) {
        return magnitude * NsOf(*named);
    }
    return base::Status::Error(
        "a timescale is 1, 10 or 100 times ns, us, ms or s (such as 1us or 100ns), not \"" +
        std::string(text) + "\"");
}

std::string TimescaleText(uint64_t ns) {
    for (const TimeUnit& unit : kTimeUnits) {
        if (CountsWholeNs(unit) && ns % NsOf(unit) == 0) {
            return std::to_string(ns / NsOf(unit)) + " " + std::string(unit.name);
        }
    }
    return std::to_string(ns) + " ns";
}

uint64_t DefaultTimescaleNs(std::string_view accessMode) {
    // One access through ppdev (an ioctl), direct I/O or /dev/port takes about a microsecond on
    // the ISA-timed bus a printer port sits on, so nothing finer is ever seen there. The
    // simulation answers in nanoseconds, and a program playing a device through it sets a byte a
    // hundred nanoseconds before its strobe: a coarser tick would hide the set-up and hold times
    // the handshake check looks at.
    return accessMode == "sim" ? 100 : 1'000;
}

namespace {
constexpr std::string_view kIntervalWords = "sampling interval ";
}  // namespace

std::string SamplingIntervalText(uint64_t ns) {
    return std::string(kIntervalWords) + (ns == 0 ? "not known" : std::to_string(ns) + " ns");
}

std::optional<uint64_t> FigureNsAfter(const std::vector<std::string>& comments,
                                      std::string_view words) {
    for (const std::string& comment : comments) {
        const std::size_t at = comment.find(words);
        if (at == std::string::npos) {
            continue;
        }
        const std::string_view rest = std::string_view(comment).substr(at + words.size());
        uint64_t ns = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ns);
        // The figure may be followed by more of the sentence: ", 3 gaps longer than ...".
        const std::string_view after(end,
                                     static_cast<std::size_t>(rest.data() + rest.size() - end));
        if (ec == std::errc() && (after == " ns" || after.starts_with(" ns,") ||
                                  after.starts_with(" ns;") || after.starts_with(" ns)"))) {
            return ns;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> SamplingIntervalOf(const std::vector<std::string>& comments) {
    const std::optional<uint64_t> ns = FigureNsAfter(comments, kIntervalWords);
    return ns && *ns > 0 ? ns : std::nullopt;
}

uint64_t TickPlacer::Round(uint64_t timeNs) const {
    return timeNs / scaleNs_ + (timeNs % scaleNs_ >= (scaleNs_ + 1) / 2 ? 1 : 0);
}

uint64_t TickPlacer::Place(uint64_t timeNs) {
    lastTick_ = std::max(Round(timeNs), lastTick_ + 1);
    return lastTick_;
}

uint64_t TickPlacer::End(uint64_t endNs) const {
    return std::max(Round(endNs), lastTick_);
}

}  // namespace capture
