/*
 * Reads a typed time into a tick count. ParseTime trims the text, reads the number, takes whatever
 * follows it as the unit and converts through nanoseconds; each refusal carries a message that
 * repeats how to write a time.
 */
#include "timeparse.h"

#include <charconv>
#include <cmath>
#include <string>

namespace scope {

namespace {

constexpr const char* kHowToWrite =
    "write a time such as 1.5 ms, 200ns, 3 s or 12 us, or a number of ticks";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The size of a unit in nanoseconds; 0 for ticks; a negative size for an unknown unit.
double UnitNs(std::string_view unit, const TickScale& scale) {
    if (unit.empty() || unit == "tick" || unit == "ticks") {
        // Cancels against the division by nsPerTick in ParseTime, so "250" stays 250 ticks.
        return scale.nsPerTick;
    }
    // The unit table holds only the form with the micro sign, so the plain one is turned into it.
    if (unit == "us") {
        unit = "\u00b5s";
    }
    for (const ScaledUnit& u : TimeUnits()) {
        if (unit == u.name) {
            return u.size;
        }
    }
    return -1;
}

}  // namespace

base::Result<uint64_t> ParseTime(std::string_view text, const TickScale& scale) {
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return base::Status::Error(std::string("No time was given: ") + kHowToWrite + ".");
    }
    double value = 0;
    // The fixed format takes no exponent, so "1e3" is read as 1 with the unit "e3" and refused.
    // Words such as "inf" and "nan" do parse, hence the finite check.
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(value)) {
        return base::Status::Error("\"" + std::string(trimmed) + "\" is no time: " + kHowToWrite +
                                   ".");
    }
    if (value < 0) {
        return base::Status::Error("\"" + std::string(trimmed) +
                                   "\" lies before the recording's time 0: " + kHowToWrite + ".");
    }
    const std::string_view unit =
        Trimmed(trimmed.substr(static_cast<std::size_t>(end - trimmed.data())));
    const double unitNs = UnitNs(unit, scale);
    if (unitNs < 0) {
        return base::Status::Error("\"" + std::string(unit) +
                                   "\" is no unit of time: use s, ms, us, ns, ps, fs or ticks, "
                                   "or " +
                                   kHowToWrite + ".");
    }
    // 1.5 us at 10 ns a tick is 1.5 * 1000 / 10 = 150 ticks.
    const double ticks = std::round(value * unitNs / scale.nsPerTick);
    // 2^64 as a double: a tick count at or past it does not fit.
    if (!(ticks < 18446744073709551616.0)) {
        return base::Status::Error("\"" + std::string(trimmed) +
                                   "\" is later than any recording can last: " + kHowToWrite + ".");
    }
    // The cast is defined only below 2^64, which the check above ensures; its negated form refuses
    // NaN as well.
    return static_cast<uint64_t>(ticks);
}

}  // namespace scope
