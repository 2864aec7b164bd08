// How a bus lane writes its values: the radix the user chose in the lane's menu. Plain text
// functions, used by the lanes and the readouts alike.
//
// A value's digits are the file's, the most significant first, each '0', '1', 'x' (unknown) or
// 'z' (not driven). Hex and binary show an unknown digit where it is; a number in decimal
// cannot, so a value with any x or z reads "x" (or "z" when every bit is z).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/recording.h"

namespace scope {

enum class Radix : uint8_t { Hex, Decimal, SignedDecimal, Binary, Ascii };

inline constexpr std::array<Radix, 5> kRadixes{Radix::Hex, Radix::Decimal, Radix::SignedDecimal,
                                               Radix::Binary, Radix::Ascii};

// The name the lane's menu gives it: "Hex", "Decimal", "Signed decimal", "Binary", "ASCII".
const char* RadixName(Radix radix);

// What a lane starts with: decimal for an integer the file declared, hex for any other vector.
Radix DefaultRadix(const capture::Track& track);

// A vector's value in a radix:
//   Hex             "A5", with x, z, X and Z digits as BusText writes them (readout.h);
//   Decimal         "165", any width;
//   SignedDecimal   "-91" (two's complement over the vector's width);
//   Binary          "10100101", the digits as they are;
//   ASCII           each eight bits (from the right) a character: "Hi"; a byte that is no
//                   printable character reads ".", one with an unknown bit "?"; the zero bytes
//                   before the first other one are left out, as a string in a register pads.
std::string VectorText(std::string_view digits, Radix radix);

}  // namespace scope
