#include "convert.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pinlark {

namespace {

[[noreturn]] void typeMismatch() {
    throw AutomationError("Type mismatch");
}
[[noreturn]] void overflow() {
    throw AutomationError("Overflow");
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Interim reading of the automation rules until the object layer's VariantChangeType is linked.
double textToDouble(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        typeMismatch();
    }
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        typeMismatch();
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v,
                                           std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        overflow();
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        typeMismatch();
    }
    return negative ? -v : v;
}

double roundHalfEven(double x) {
    return std::nearbyint(x);
}

int16_t textToInt16(std::string_view text) {
    const double r = roundHalfEven(textToDouble(text));
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max()) {
        overflow();
    }
    return static_cast<int16_t>(r);
}

float textToSingle(std::string_view text) {
    const double d = textToDouble(text);
    if (std::fabs(d) > std::numeric_limits<float>::max()) {
        overflow();
    }
    return static_cast<float>(d);
}

std::string singleToText(float v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, end);
}

}  // namespace pinlark
