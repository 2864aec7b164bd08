// The number conversions of pinlark, in one place so that the window, the settings and the port
// objects agree: text to number follows the automation rules of the object layer (blanks and a
// sign allowed, halves round to even, "Type mismatch" for text that is no number, "Overflow" for a
// number out of range) and numbers become text without a leading blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "port.h"

namespace pinlark {

// Each of these throws AutomationError with the standard message on failure.
double textToDouble(std::string_view text);
int16_t textToInt16(std::string_view text);
float textToSingle(std::string_view text);

// Shortest decimal text that reads back as the same single-precision number ("1357.5", "1155").
std::string singleToText(float v);

// R(x) of the window arithmetic: nearest whole number, halves to even.
double roundHalfEven(double x);

}  // namespace pinlark
