/*
 * Writes a vector's digits as text in the radix a lane uses. VectorText picks the writer: hex goes
 * to BusText in readout.cpp, whose ValueText calls back into here, while ASCII and both decimal
 * forms have helpers of their own. The functions keep no state, and only the decimal forms need
 * every digit to be 0 or 1.
 */
#include "radix.h"

#include <algorithm>
#include <vector>

#include "readout.h"

namespace scope {

namespace {

// Bits as a decimal number, in pieces of nine digits, the least significant first.
std::string Decimal(std::string_view bits) {
    constexpr uint32_t kPiece = 1'000'000'000;
    std::vector<uint32_t> pieces{0};
    // Each bit doubles the whole number and adds itself, so "101" goes 1, 2, 5. A piece doubled
    // with its carry is at most 1'999'999'999, so the carry into the next piece is 0 or 1.
    for (const char bit : bits) {
        uint32_t carry = bit == '1' ? 1 : 0;
        for (uint32_t& piece : pieces) {
            const uint64_t doubled = uint64_t{piece} * 2 + carry;
            piece = static_cast<uint32_t>(doubled % kPiece);
            carry = static_cast<uint32_t>(doubled / kPiece);
        }
        if (carry != 0) {
            pieces.push_back(carry);
        }
    }
    std::string text = std::to_string(pieces.back());
    // Each lower piece is padded to nine digits: 1'000'000'005 is held as 5 and 1, and would read
    // "15" without the zeros.
    for (auto it = std::next(pieces.rbegin()); it != pieces.rend(); ++it) {
        const std::string part = std::to_string(*it);
        text += std::string(9 - part.size(), '0') + part;
    }
    return text;
}

// The magnitude of a negative two's complement value: its bits inverted, plus one.
std::string Negated(std::string_view bits) {
    std::string magnitude(bits);
    for (char& bit : magnitude) {
        bit = bit == '1' ? '0' : '1';
    }
    // Adds the one from the right: 1s turn to 0 until a 0 takes the carry. "1011" inverts to
    // "0100" and ends as "0101", so it reads -5. "1000" comes back as "1000", the right magnitude
    // 8.
    for (auto it = magnitude.rbegin(); it != magnitude.rend(); ++it) {
        if (*it == '0') {
            *it = '1';
            break;
        }
        *it = '0';
    }
    return magnitude;
}

std::string Ascii(std::string_view digits) {
    std::string text;
    bool leading = true;
    // The leftmost byte takes what is left over from whole bytes on the right.
    const std::size_t first = digits.size() % 8 == 0 ? 8 : digits.size() % 8;
    for (std::size_t begin = 0; begin < digits.size();) {
        const std::size_t width = begin == 0 ? first : 8;
        const std::string_view bits = digits.substr(begin, width);
        begin += width;
        if (bits.find_first_not_of("01") != std::string_view::npos) {
            text.push_back('?');
            leading = false;
            continue;
        }
        unsigned value = 0;
        for (const char bit : bits) {
            value = value * 2 + (bit == '1' ? 1 : 0);
        }
        // A zero byte is dropped only while nothing is written yet and another byte follows, so an
        // all-zero value still reads ".".
        if (value == 0 && leading && begin < digits.size()) {
            continue;
        }
        leading = false;
        text.push_back(value >= 0x20 && value < 0x7f ? static_cast<char>(value) : '.');
    }
    return text;
}

}  // namespace

const char* RadixName(Radix radix) {
    switch (radix) {
        case Radix::Decimal:
            return "Decimal";
        case Radix::SignedDecimal:
            return "Signed decimal";
        case Radix::Binary:
            return "Binary";
        case Radix::Ascii:
            return "ASCII";
        case Radix::Hex:
            break;
    }
    return "Hex";
}

Radix DefaultRadix(const capture::Track& track) {
    return track.integer ? Radix::Decimal : Radix::Hex;
}

std::string VectorText(std::string_view digits, Radix radix) {
    if (digits.empty()) {
        return {};
    }
    const bool known = digits.find_first_not_of("01") == std::string_view::npos;
    switch (radix) {
        case Radix::Hex:
            return BusText(digits);
        case Radix::Binary:
            return std::string(digits);
        case Radix::Ascii:
            return Ascii(digits);
        case Radix::Decimal:
        case Radix::SignedDecimal:
            break;
    }
    if (!known) {
        return digits.find_first_not_of('z') == std::string_view::npos ? "z" : "x";
    }
    // The top digit is the sign, so a one-bit "1" reads -1.
    if (radix == Radix::SignedDecimal && digits.front() == '1') {
        return "-" + Decimal(Negated(digits));
    }
    return Decimal(digits);
}

}  // namespace scope
