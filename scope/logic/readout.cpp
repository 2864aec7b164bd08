/*
 * Builds the texts for times, rates and signal values. Times go through one chain: FormatTicks
 * turns ticks into nanoseconds, FormatTime cuts the unit table at the finest unit allowed, and
 * FormatScaled picks the unit and the decimals. Values go through ValueText, which splits by the
 * track's kind and leaves vectors to VectorText in radix.cpp. CursorReadout joins both, row by
 * row.
 */
#include "readout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace scope {

std::string FormatScaled(double value, std::span<const ScaledUnit> units, double resolution) {
    const double magnitude = std::fabs(value);
    // Stays the smallest unit when none fits, so 0 reads as "0 ns" where nanoseconds come last.
    const ScaledUnit* unit = &units.back();
    for (const ScaledUnit& u : units) {
        // Rounded to three decimals first, so 999.9996 ns reads as 1 µs, not as 1000 ns.
        if (std::round(magnitude / u.size * 1000) >= 1000) {
            unit = &u;
            break;
        }
    }
    int decimals = 3;
    if (resolution > 0) {
        // The decimals are the powers of ten between unit and resolution: seconds at 1000 ns give
        // log10(1e9 / 1000) = 6. The small subtraction keeps rounding noise in an exact power from
        // costing one more digit.
        const double needed = std::ceil(std::log10(unit->size / resolution) - 1e-9);
        decimals = static_cast<int>(std::clamp(needed, 3.0, 9.0));
    }
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value / unit->size);
    std::string number(text.data());
    if (number.find('.') != std::string::npos) {
        // Trailing zeros go first and then a bare point: "1.500" becomes "1.5", and "3.000"
        // becomes "3." and then "3".
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    // A tiny negative value such as -0.0001 is printed as "-0.000" and trimmed to "-0".
    if (number == "-0") {
        number = "0";
    }
    return number + " " + unit->name;
}

std::span<const ScaledUnit> TimeUnits() {
    static constexpr std::array<ScaledUnit, 6> kUnits{{
        {1e9, "s"},
        {1e6, "ms"},
        {1e3, "\u00b5s"},
        {1, "ns"},
        {1e-3, "ps"},
        {1e-6, "fs"},
    }};
    return kUnits;
}

std::string FormatTime(double timeNs, double resolutionNs, double finestNs) {
    const std::span<const ScaledUnit> units = TimeUnits();
    // Starts at one, so the span given to FormatScaled is never empty. The tolerance keeps in a
    // unit equal to finestNs despite rounding; with finestNs 1 the first four units remain, s to
    // ns.
    std::size_t used = 1;
    while (used < units.size() && units[used].size >= finestNs * (1 - 1e-9)) {
        ++used;
    }
    return FormatScaled(timeNs, units.first(used), resolutionNs);
}

TickScale TickScaleOf(const capture::Recording& recording) {
    const double nsPerTick =
        static_cast<double>(recording.fsPerTick) / static_cast<double>(capture::kFsPerNs);
    const double finest = recording.fsPerTick >= capture::kFsPerNs ? 1
                          : recording.fsPerTick >= 1'000           ? 1e-3
                                                                   : 1e-6;
    return {nsPerTick, finest};
}

std::string FormatTicks(double ticks, const TickScale& scale, double resolutionTicks) {
    return FormatTime(scale.Ns(ticks), scale.Ns(resolutionTicks), scale.finestNs);
}

std::string BusText(std::string_view digits) {
    std::string text;
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    // From the right, four bits a digit; the leftmost digit takes what is left.
    for (std::size_t end = digits.size(); end > 0;) {
        // The six digits "101101" give "1101" and then "10", so D and 2 are written in that order
        // and the reversal at the end makes "2D".
        const std::size_t begin = end >= 4 ? end - 4 : 0;
        const std::string_view bits = digits.substr(begin, end - begin);
        const auto count = [&bits](char c) {
            return static_cast<std::size_t>(std::count(bits.begin(), bits.end(), c));
        };
        if (count('x') == bits.size() || count('z') == bits.size()) {
            text.push_back(bits.front());
        } else if (count('x') > 0) {
            // Checked before z, so a digit that mixes x and z reads X.
            text.push_back('X');
        } else if (count('z') > 0) {
            text.push_back('Z');
        } else {
            unsigned value = 0;
            for (const char bit : bits) {
                value = value * 2 + (bit == '1' ? 1 : 0);
            }
            text.push_back(kHex[value]);
        }
        end = begin;
    }
    std::reverse(text.begin(), text.end());
    return text;
}

std::string RealText(double value) {
    std::array<char, 64> text{};
    // to_chars writes no terminating null, so the string's end is taken from the pointer it
    // returns.
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return {text.data(), written.ptr};
}

// The argument value is an index into the track's stored values, not the value itself.
std::string ValueText(const capture::Track& track, std::size_t value, std::optional<Radix> radix) {
    switch (track.kind) {
        case capture::SignalKind::Real:
            return RealText(track.reals[value]);
        case capture::SignalKind::Vector:
            return VectorText(track.DigitsOf(value), radix.value_or(DefaultRadix(track)));
        case capture::SignalKind::Wire:
            break;
    }
    return LevelText(LevelOfValue(track, value));
}

std::string FittedText(const std::string& text, std::size_t room) {
    if (text.size() <= room) {
        return text;
    }
    if (room < 2) {
        return {};
    }
    // The mark counts as one of the room's characters: "ABCDEFG" in a room of 5 becomes "ABCD…".
    return text.substr(0, room - 1) + "\u2026";
}

std::string LiveFiguresText(double samplesPerSecond, uint64_t maxGapNs) {
    static constexpr std::array<ScaledUnit, 3> kRates{{
        {1e6, "M samples/s"},
        {1e3, "k samples/s"},
        {1, "samples/s"},
    }};
    return FormatScaled(samplesPerSecond, kRates) + ", longest gap " +
           FormatTime(static_cast<double>(maxGapNs));
}

std::string ExportTitle(const std::string& what, double startNs, double endNs,
                        const TickScale& scale) {
    // Start and end to a thousandth of the span, so a short view late in a capture reads apart.
    const double resolution = (endNs - startNs) / 1000;
    // Both ends are in ticks of the scale, whatever their names say. A 1 ms span from 3.0002 s has
    // a resolution of 1 µs, so both ends get up to six decimals, where three would round the start
    // to 3 s.
    return what + ": " + FormatTicks(startNs, scale, resolution) + " to " +
           FormatTicks(endNs, scale, resolution) + " (" + FormatTicks(endNs - startNs, scale) +
           " shown)";
}

const char* LevelText(LineLevel level) {
    switch (level) {
        case LineLevel::High:
            return "1";
        case LineLevel::Low:
            return "0";
        case LineLevel::Floating:
            return "z";
        case LineLevel::Unknown:
            break;
    }
    return "x";
}

std::string CursorReadout(const ChangeIndex& index, const std::vector<Row>& rows, uint64_t tick,
                          std::span<const Radix> radixes) {
    const capture::Recording& recording = index.Recording();
    std::string text = "t = " + FormatTicks(static_cast<double>(tick), TickScaleOf(recording), 1);
    bool inGroup = false;
    for (const Row& row : rows) {
        if (row.kind == Row::Kind::Group) {
            text += " | " + row.label + ":";
            inGroup = true;
            continue;
        }
        if (row.kind != Row::Kind::Lane) {
            continue;
        }
        // Lanes before the first group share one bar, since no group label has opened a section
        // for them.
        if (!inGroup) {
            text += " |";
            inGroup = true;
        }
        const capture::Track& track = recording.signals.at(row.signal);
        const std::optional<std::size_t> value = index.ValueAt(row.signal, tick);
        const std::optional<Radix> radix =
            row.signal < radixes.size() ? std::optional<Radix>(radixes[row.signal]) : std::nullopt;
        text +=
            " " + track.name + "=" + (value ? ValueText(track, *value, radix) : std::string("0"));
    }
    return text;
}

std::string CursorReadout(const capture::Trace& trace, const std::vector<Row>& rows,
                          uint64_t timeNs) {
    // The index is built for this one call and lives until the other overload has returned its
    // string.
    return CursorReadout(ChangeIndex(trace), rows, timeNs);
}

}  // namespace scope
