#include "readout.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace scope {

std::string FormatTime(double timeNs) {
    struct Unit {
        double ns;
        const char* name;
    };
    static constexpr std::array<Unit, 4> kUnits{{
        {1e9, "s"},
        {1e6, "ms"},
        {1e3, "\u00b5s"},
        {1, "ns"},
    }};
    const double magnitude = std::fabs(timeNs);
    const Unit* unit = &kUnits.back();
    for (const Unit& u : kUnits) {
        // Rounded to three decimals first, so 999.9996 ns reads as 1 µs, not as 1000 ns.
        if (std::round(magnitude / u.ns * 1000) >= 1000) {
            unit = &u;
            break;
        }
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.3f", timeNs / unit->ns);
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
