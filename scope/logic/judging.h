// Which handshake rules a recording can judge at all. A rule with a time limit (printer.h) needs
// a recording that resolves that limit and that looked at the port all through the stretch the
// rule is about; where it did not, the check has nothing to say, and says so, so that a rule it
// could not see is never taken for one that was kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "printer.h"

namespace scope {

// How finely a recording tells times apart: the tick of its file (1 ns for a recording in
// memory) and the time between two of its samples.
struct Resolution {
    uint64_t tickNs = 1;
    uint64_t intervalNs = 1;
    bool intervalFromHeader = false;  // else it is the tick, for want of a figure
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The recording's tick, and its sampling interval from the header (fileinfo.h) or else its tick.
Resolution ResolutionOf(const capture::Trace& trace);

// A rule the check could not judge: for the whole recording (its tick or its sampling interval
// is coarser than the limit), or for one byte (a gap without samples lies in the rule's window,
// or the recording starts or ends inside it).
struct NotJudged {
    Limit rule = Limit::Setup;
    // The byte's strobe; none: every byte of the recording.
    std::optional<uint64_t> strobeNs;
    // "set-up not judged here: tick 1 µs is coarser than 500 ns"
    std::string text;
    friend bool operator==(const NotJudged&, const NotJudged&) = default;
};

// The rules the recording cannot judge: first those for the whole recording, then those of
// single bytes in the order of the strobes. A byte for which the check found a rule broken
// (among marks) has judged it, so it is not listed for that rule; nor is one whose rule is
// already not judged for the whole recording. None for a recording that is no port capture.
std::vector<NotJudged> RulesNotJudged(const capture::Trace& trace, const Resolution& resolution,
                                      const std::vector<HandshakeMark>& marks);

// The status bar's sentence: the whole recording's entries, those with the same reason as one
// ("set-up, strobe width and hold not judged here: tick 1 µs is coarser than 500 ns"), then how
// many bytes have rules of their own not judged. Empty when every rule was judged.
std::string NotJudgedSummary(const std::vector<NotJudged>& notJudged);

// "set-up", "strobe width", "hold", "acknowledge wait".
const char* RuleName(Limit rule);

}  // namespace scope
