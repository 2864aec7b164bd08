/*
 * Scans a typed text once from left to right as a decimal number, and accepts it as a data byte
 * when it is below 256 without point or minus.
 */
#include "numberentry.h"

#include <climits>

namespace pinlark {

namespace {

bool isBlank(char c) {
    return c == ' ';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> readNumberText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    const std::size_t firstDigit = i;
    long long value = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Growth stops once the value passes INT_MAX, so it cannot overflow long long; further
        // digits are still skipped, to reach the end of the text.
        if (value <= INT_MAX) {
            value = value * 10 + (text[i] - '0');
        }
        ++i;
    }
    if (i == firstDigit) {
        return std::nullopt;
    }
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    // Leftover text spoils the whole entry: "1 2" stops at the "2".
    if (i != text.size()) {
        return std::nullopt;
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool isAcceptedNumberEntry(std::string_view text) {
    // The minus test is what keeps negative numbers (even "-0") out; there is no test n >= 0.
    if (text.find('.') != std::string_view::npos || text.find('-') != std::string_view::npos) {
        return false;
    }
    const std::optional<int> n = readNumberText(text);
    return n.has_value() && *n < 256;
}

}  // namespace pinlark
