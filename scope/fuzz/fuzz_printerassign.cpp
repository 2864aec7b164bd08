// Arbitrary bytes become a VCD file; when the reader takes it, every printer assignment its header
// holds either is refused with a reason or names lines that CheckAssignment takes, and writes back
// to a comment that reads as the same assignment. The guess from the names never gives a signal
// two lines or a line a signal of the wrong kind. Whatever is taken decodes to bytes and marks in
// order of time, within the recording, each mark's strobe a byte's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/vcd.h"
#include "printerassign.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "printer assignment fuzz: %s\n", what);
        std::abort();
    }
}

void CheckDecoding(const capture::Recording& recording,
                   const scope::PrinterAssignment& assignment) {
    const std::string comment = scope::AssignmentComment(recording, assignment);
    Check(scope::IsAssignmentComment(comment), "a written comment that is no assignment");
    const base::Result<scope::PrinterAssignment> back =
        scope::ParseAssignmentComment(recording, comment);
    // Only a name that two signals of the same kind share cannot be told apart in the comment.
    Check(back.IsOk() ? back.Value() == assignment
                      : back.Message().find("more than one signal") != std::string::npos,
          "an assignment changed by its comment");

    const scope::PrinterDecoding decoding = scope::DecodeAssigned(recording, assignment);
    const auto within = [&recording](uint64_t tick) {
        return tick >= recording.startTick && tick <= recording.endTick;
    };
    for (std::size_t i = 0; i < decoding.bytes.size(); ++i) {
        Check(within(decoding.bytes[i].timeNs), "a byte outside the recording");
        Check(i == 0 || decoding.bytes[i].timeNs > decoding.bytes[i - 1].timeNs,
              "bytes out of order");
    }
    for (std::size_t i = 0; i < decoding.marks.size(); ++i) {
        const scope::HandshakeMark& mark = decoding.marks[i];
        Check(within(mark.timeNs), "a mark outside the recording");
        Check(i == 0 || mark.timeNs >= decoding.marks[i - 1].timeNs, "marks out of order");
        Check(
            std::any_of(decoding.bytes.begin(), decoding.bytes.end(),
                        [&mark](const scope::StrobedByte& b) { return b.timeNs == mark.strobeNs; }),
            "a mark of no byte");
        Check(!mark.text.empty(), "a mark that says nothing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    capture::Recording recording;
    try {
        recording = capture::ParseRecording(text, "fuzz.vcd");
    } catch (const capture::VcdError&) {
        return 0;  // the reader's own fuzz entry checks its refusals
    }
    const scope::PrinterAssignment guessed = scope::GuessAssignment(recording);
    const base::Status fits = scope::CheckAssignment(recording, guessed);
    if (fits.IsOk()) {
        CheckDecoding(recording, guessed);
    } else {
        Check(fits.Message().starts_with("No signal is given to "),
              "a guess that gives a signal two lines or a line the wrong kind");
    }
    for (const std::string& comment : recording.comments) {
        if (!scope::IsAssignmentComment(comment)) {
            continue;
        }
        const base::Result<scope::PrinterAssignment> assignment =
            scope::ParseAssignmentComment(recording, comment);
        if (!assignment.IsOk()) {
            Check(assignment.Message().starts_with("the printer comment"),
                  "a refusal that does not say what it refused");
            continue;
        }
        Check(scope::CheckAssignment(recording, assignment.Value()).IsOk(),
              "a comment taken that does not hold");
        CheckDecoding(recording, assignment.Value());
    }
    return 0;
}
