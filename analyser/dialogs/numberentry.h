// The check that the number dialog applies to a typed data byte before anything reaches the port.
// Plain C++ so that the whole table of texts can be tested without windows.
#pragma once

#include <optional>
#include <string_view>

namespace pinlark {

// Reads `text` the way the dialog's number conversion does: optional blanks, an optional "+",
// one or more decimal digits, optional blanks; one fixed locale, so no digit grouping, no
// exponent and no hexadecimal. Returns the whole number, or nothing when the text is no number.
// Never overflows: values beyond the int range read as INT_MAX, which no caller accepts anyway.
std::optional<int> readNumberText(std::string_view text);

// True when the dialog hands `text` on to the data port: it reads as a number below 256 and
// holds neither "." nor "-". The port object converts the same text itself; for the texts
// accepted here both readings agree.
bool isAcceptedNumberEntry(std::string_view text);

}  // namespace pinlark
