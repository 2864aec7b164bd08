#pragma once
// Locale-free text helpers: the kit's names and files must read the same on every machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Only ASCII letters have a case here, so no locale can make two different names equal; any
// other code unit (UTF-8 byte or UTF-16 unit) stays as it is.
template <class C>
constexpr C LowerAscii(C c) {
    return c >= C('A') && c <= C('Z') ? static_cast<C>(c - C('A') + C('a')) : c;
}

std::string UpperAscii(std::string text);

// 0 to 15 for a hexadecimal digit of either case, -1 for anything else.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

template <class C>
bool EqualsIgnoringAsciiCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Text in double quotes with \\ \" \n \r \t and \xHH (other control bytes and DEL) escaped,
// so it stays one line and reads back exactly.
std::string QuoteText(std::string_view text);

// Control bytes and DEL shown as \xhh, everything else as it is; for messages, not for parsing.
std::string Printable(std::string_view text);

// The folder holding path: "." for a bare name, "/" for a file in the root.
std::string DirOf(const std::string& path);

// A type library version key "major.minor", both in hexadecimal ("1.a" is 1, 10). Strict: no
// blanks, signs or prefixes, each part at most FFFF.
bool ParseVersionKey(std::string_view key, uint16_t* major, uint16_t* minor);

}  // namespace base
