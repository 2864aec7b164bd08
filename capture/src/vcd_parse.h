// The reader's two halves and what passes between them: the declarations (vcd_declarations.cpp)
// make the signals and their codes, then the values (vcd_values.cpp) fill in each signal's
// changes. vcd_reader.cpp opens the file and runs both. Used by the reader only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/recording.h"
#include "vcd_text.h"

namespace capture {

// A decimal number without sign; nullopt when it is none or does not fit 64 bits.
std::optional<uint64_t> Decimal(std::string_view text);

// What one identifier code stands for: the signals declared with it, or none for a string. A code
// may be declared more than once, as the same net seen from several scopes; its signals are alike
// (one kind and width, which the declarations make sure of) and take every value together, so a
// value is read once per code, however many signals share it.
struct Code {
    std::vector<std::size_t> signals;  // into Recording::signals, in declaration order
    SignalKind kind = SignalKind::Wire;
    std::size_t width = 1;
};

struct Declared {
    std::map<std::string, std::size_t, std::less<>> codeIndex;  // a code's text to codes[i]
    std::vector<Code> codes;
    // The digits kept so far, one byte a bit, counted against kMaxVcdDigitBytes.
    std::size_t digitBytes = 0;
};

// Counts `bytes` more digits kept against kMaxVcdDigitBytes; over it, the file is refused at the
// text's line.
void KeepDigits(const VcdText& text, std::size_t* digitBytes, std::size_t bytes);

// Reads the declarations up to and including $enddefinitions: the comments, the timescale and the
// signals (named by their scope path below the scopes all of them share) into *rec, their codes
// into *declared. Throws VcdError naming the line of the first fault.
void ReadDeclarations(VcdText& text, Recording* rec, Declared* declared);

// Reads the value changes after the declarations into the signals of *rec, with its start, end
// and gaps. Throws VcdError naming the line of the first fault.
void ReadValues(VcdText& text, Declared* declared, Recording* rec);

}  // namespace capture
