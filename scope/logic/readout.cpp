#include "readout.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace scope {

std::string FormatScaled(double value, std::span<const ScaledUnit> units) {
    const double magnitude = std::fabs(value);
    const ScaledUnit* unit = &units.back();
    for (const ScaledUnit& u : units) {
        // Rounded to three decimals first, so 999.9996 ns reads as 1 µs, not as 1000 ns.
        if (std::round(magnitude / u.size * 1000) >= 1000) {
            unit = &u;
            break;
        }
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.3f", value / unit->size);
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

std::string FormatTime(double timeNs) {
    static constexpr std::array<ScaledUnit, 4> kUnits{{
        {1e9, "s"},
        {1e6, "ms"},
        {1e3, "\u00b5s"},
        {1, "ns"},
    }};
    return FormatScaled(timeNs, kUnits);
}

std::string CursorReadout(const capture::Trace& trace, const std::vector<Row>& rows,
                          uint64_t timeNs) {
    std::string text = "t = " + FormatTime(static_cast<double>(timeNs));
    const capture::SignalLevels levels = trace.LevelsAt(timeNs);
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
        text += " " + trace.signals.at(row.signal) + "=" +
                (((levels >> row.signal) & 1) != 0 ? "1" : "0");
    }
    return text;
}

}  // namespace scope
