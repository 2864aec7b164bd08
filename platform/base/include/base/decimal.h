#pragma once
// Decimal text read exactly and rounded half to even: what the kit's late-bound conversions and
// its package reader both do with numbers typed by people. Each caller states its own syntax.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// value = (negative ? -1 : 1) * digits * 10^exponent; digits has no leading or trailing zeros
// ("" is zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

struct DecimalSyntax {
    bool exponent;              // "(e|E) [+|-] digits" may follow the number
    bool (*blank)(char32_t c);  // what may stand around the number
};

// [blanks] [+|-] (digits [. [digits]] | . digits) [exponent] [blanks]
template <class C>
bool ParseDecimal(std::basic_string_view<C> s, const DecimalSyntax& syntax, Decimal* out) {
    while (!s.empty() && syntax.blank(static_cast<char32_t>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && syntax.blank(static_cast<char32_t>(s.back()))) {
        s.remove_suffix(1);
    }
    auto isDigit = [](C c) { return c >= C('0') && c <= C('9'); };
    size_t i = 0;
    Decimal d;
    if (i < s.size() && (s[i] == C('+') || s[i] == C('-'))) {
        d.negative = s[i] == C('-');
        ++i;
    }
    std::string mantissa;
    size_t intCount = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++intCount) {
        mantissa.push_back(static_cast<char>(s[i]));
    }
    size_t fracCount = 0;
    if (i < s.size() && s[i] == C('.')) {
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++fracCount) {
            mantissa.push_back(static_cast<char>(s[i]));
        }
    }
    if (intCount == 0 && fracCount == 0) {
        return false;
    }
    int64_t exp = 0;
    if (syntax.exponent && i < s.size() && (s[i] == C('e') || s[i] == C('E'))) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == C('+') || s[i] == C('-'))) {
            expNegative = s[i] == C('-');
            ++i;
        }
        if (i >= s.size() || !isDigit(s[i])) {
            return false;
        }
        // Saturate: anything this far out is zero or an overflow for every target type.
        constexpr int64_t kCap = 1'000'000'000;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            if (exp < kCap) {
                exp = exp * 10 + (s[i] - C('0'));
            }
        }
        if (expNegative) {
            exp = -exp;
        }
    }
    if (i != s.size()) {
        return false;
    }
    const size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) {
        *out = Decimal{d.negative, "", 0};
        return true;
    }
    const size_t last = mantissa.find_last_not_of('0');
    d.digits = mantissa.substr(first, last - first + 1);
    d.exponent =
        exp - static_cast<int64_t>(fracCount) + static_cast<int64_t>(mantissa.size() - 1 - last);
    *out = std::move(d);
    return true;
}

// Rounds a decimal to the nearest integer, ties to even. False when the magnitude exceeds
// anything a 32-bit target could hold by far (more than 12 digits before the point).
inline bool DecimalToInteger(const Decimal& d, int64_t* out) {
    if (d.digits.empty()) {
        *out = 0;
        return true;
    }
    const auto n = static_cast<int64_t>(d.digits.size());
    const int64_t intLen = n + d.exponent;  // digits before the decimal point
    constexpr int64_t kMaxIntDigits = 12;   // far beyond 32 bits, far below 64
    if (intLen > kMaxIntDigits) {
        return false;
    }
    int64_t value = 0;
    for (int64_t k = 0; k < intLen; ++k) {
        value = value * 10 + (k < n ? d.digits[static_cast<size_t>(k)] - '0' : 0);
    }
    // Fraction digits start at index max(intLen, 0); before them come -intLen zeros, and then
    // the fraction is below one half.
    if (intLen < n && intLen >= 0) {
        const char firstFrac = d.digits[static_cast<size_t>(intLen)];
        const bool more = intLen + 1 < n;  // trailing zeros were stripped, so any is nonzero
        if (firstFrac > '5' || (firstFrac == '5' && (more || value % 2 != 0))) {
            ++value;
        }
    }
    *out = d.negative ? -value : value;
    return true;
}

}  // namespace base
