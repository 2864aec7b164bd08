// Which of a recording's signals are the printer port's lines, so that any file (one a logic
// analyser or a simulator wrote, not only a capture of the port) gets the bytes lane and the
// handshake check (printer.h).
//
// The lines are the pins' levels, as a capture records them: nStrobe low is the strobe, Busy high
// is busy, nAck low is the acknowledge. D0-D7 are eight one-bit wires or one 8-bit vector (its
// last digit D0). Busy and nAck may be left out; the checks that need them are then not made.
//
// A file keeps its assignment in a header comment, so it decodes again when opened:
//   $comment printer nStrobe=top.stb D0=top.d0 ... D7=top.d7 Busy=top.busy nAck=top.ack $end
//   $comment printer nStrobe=stb D0-D7=top.data Busy=busy $end
// Each name is a signal's as the recording names it (capture/recording.h).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "capture/recording.h"
#include "judging.h"
#include "printer.h"

namespace scope {

// The lines in this order: nStrobe, D0 to D7, Busy, nAck.
inline constexpr std::size_t kPrinterLines = 11;
inline constexpr std::size_t kStrobeLine = 0;
inline constexpr std::size_t kFirstDataLine = 1;
inline constexpr std::size_t kBusyLine = 9;
inline constexpr std::size_t kAckLine = 10;
inline constexpr std::array<std::string_view, kPrinterLines> kPrinterLineNames{
    "nStrobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "Busy", "nAck"};
// The key of the whole data bus in the comment.
inline constexpr std::string_view kDataBusKey = "D0-D7";
// The word that begins the comment.
inline constexpr std::string_view kAssignmentWord = "printer";

struct PrinterAssignment {
    // By line, the index of a one-bit wire in the recording's signals; D0-D7 unused when dataBus
    // is given.
    std::array<std::optional<std::size_t>, kPrinterLines> lines{};
    // An 8-bit vector that is D0-D7.
    std::optional<std::size_t> dataBus;

    friend bool operator==(const PrinterAssignment&, const PrinterAssignment&) = default;
};

// The lines guessed from the signals' names, case aside and below their scopes: nStrobe from
// STROBE, strobe, nStrobe, STB; Dn from Dn, DATAn, data[n], data_n; an 8-bit vector named D or
// DATA as the bus; Busy from BUSY; nAck from ACK, nAck. A name that fits no line leaves it empty.
PrinterAssignment GuessAssignment(const capture::Recording& recording);

// Ok when the assignment can be decoded: nStrobe and all of D0-D7 given, each a one-bit wire (the
// bus an 8-bit vector), no signal on two lines. Else a sentence for the user saying which line.
base::Status CheckAssignment(const capture::Recording& recording,
                             const PrinterAssignment& assignment);

// The comment's text, without $comment and $end.
std::string AssignmentComment(const capture::Recording& recording,
                              const PrinterAssignment& assignment);
// True for a comment that holds an assignment (it begins with the word).
bool IsAssignmentComment(std::string_view comment);
// The assignment a comment holds, checked as above; an error names the fault (a signal the file
// does not declare, a line given twice, a word that is no line).
base::Result<PrinterAssignment> ParseAssignmentComment(const capture::Recording& recording,
                                                       std::string_view comment);

// The bytes and the handshake's faults of the assigned lines, at the recording's own ticks (their
// times are ticks, as the recording's values are). The rules' times are nanoseconds: a tick finer
// than 1 ns is counted down to the nanosecond for them, and a byte or a mark lands on the first
// tick of its nanosecond. The rules the file cannot judge (judging.h) are those its resolution
// hides and those a gap or its ends hide, by byte; the resolution is the recording's tick (as its
// sampling interval too) unless given, as for a recording made from a Trace, whose ticks are
// nanoseconds of a file that may have had a coarser tick. The assignment must have passed
// CheckAssignment.
struct PrinterDecoding {
    std::vector<StrobedByte> bytes;
    std::vector<HandshakeMark> marks;
    std::vector<NotJudged> notJudged;
    // By byte, the stretch its rules are about (StrobeWindow), in ticks.
    std::vector<TimeSpan> windows;
};
PrinterDecoding DecodeAssigned(const capture::Recording& recording,
                               const PrinterAssignment& assignment,
                               const std::optional<Resolution>& resolution = std::nullopt);

}  // namespace scope
