/*
 * Text helpers with no locale and no state of their own. The two functions that show control bytes
 * share one test for such bytes and one hex writer, and differ in the digit case they pass to it.
 * A version key is split at its first dot, and both halves go through the same strict hexadecimal
 * reader.
 */
#include "base/text.h"

#include <charconv>

namespace base {

namespace {

// Takes c as unsigned, since a negative char would shift to a negative index. digits must hold
// sixteen characters.
void AppendHex(std::string* out, unsigned char c, const char* digits) {
    *out += "\\x";
    *out += digits[c >> 4];
    *out += digits[c & 0xF];
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool ParseHex16(std::string_view part, uint16_t* out) {
    unsigned v = 0;
    const char* first = part.data();
    const char* last = first + part.size();
    const auto r = std::from_chars(first, last, v, 16);
    // from_chars stops quietly at the first character it cannot use, so the ptr test is what
    // refuses "0x1", read as 0 up to the x. 10000 still fits v and falls to the 0xFFFF limit.
    if (first == last || r.ec != std::errc() || r.ptr != last || v > 0xFFFF) {
        return false;
    }
    *out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (IsControl(c)) {
                    AppendHex(&out, c, "0123456789ABCDEF");
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string Printable(std::string_view text) {
    std::string shown;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControl(c)) {
            AppendHex(&shown, c, "0123456789abcdef");
        } else {
            shown += ch;
        }
    }
    return shown;
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // A slash at index 0 would leave an empty folder, so the root is answered by itself.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ParseVersionKey(std::string_view key, uint16_t* major, uint16_t* minor) {
    const size_t dot = key.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    // Read into locals first, so a bad minor leaves both outputs untouched.
    uint16_t a = 0;
    uint16_t b = 0;
    if (!ParseHex16(key.substr(0, dot), &a) || !ParseHex16(key.substr(dot + 1), &b)) {
        return false;
    }
    *major = a;
    *minor = b;
    return true;
}

}  // namespace base
