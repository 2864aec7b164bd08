#include "readout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace scope {

std::string FormatScaled(double value, std::span<const ScaledUnit> units, double resolution) {
    const double magnitude = std::fabs(value);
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
        const double needed = std::ceil(std::log10(unit->size / resolution) - 1e-9);
        decimals = static_cast<int>(std::clamp(needed, 3.0, 9.0));
    }
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value / unit->size);
    std::string number(text.data());
    if (number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    if (number == "-0") {
        number = "0";
    }
    return number + " " + unit->name;
}

std::string FormatTime(double timeNs, double resolutionNs) {
    static constexpr std::array<ScaledUnit, 4> kUnits{{
        {1e9, "s"},
        {1e6, "ms"},
        {1e3, "\u00b5s"},
        {1, "ns"},
    }};
    return FormatScaled(timeNs, kUnits, resolutionNs);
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

std::string ExportTitle(const std::string& what, double startNs, double endNs) {
    // Start and end to a thousandth of the span, so a short view late in a capture reads apart.
    const double resolution = (endNs - startNs) / 1000;
    return what + ": " + FormatTime(startNs, resolution) + " to " + FormatTime(endNs, resolution) +
           " (" + FormatTime(endNs - startNs) + " shown)";
}

const char* LevelText(LineLevel level) {
    switch (level) {
        case LineLevel::High:
            return "1";
        case LineLevel::Low:
            return "0";
        case LineLevel::Unknown:
            break;
    }
    return "x";
}

std::string CursorReadout(const capture::Trace& trace, const std::vector<Row>& rows,
                          uint64_t timeNs) {
    std::string text = "t = " + FormatTime(static_cast<double>(timeNs), 1);
    const capture::SignalLevels levels = trace.LevelsAt(timeNs);
    const capture::SignalLevels unknown = trace.UnknownAt(timeNs);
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
        if (!inGroup) {
            text += " |";
            inGroup = true;
        }
        const bool high = ((levels >> row.signal) & 1) != 0;
        const LineLevel level = ((unknown >> row.signal) & 1) != 0 ? LineLevel::Unknown
                                : high                             ? LineLevel::High
                                                                   : LineLevel::Low;
        text += " " + trace.signals.at(row.signal) + "=" + LevelText(level);
    }
    return text;
}

}  // namespace scope
