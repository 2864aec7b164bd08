// What a recording's file says about itself beyond the levels: which lines were only echoed, the
// time unit to save it in, and where the capture could not look.
//
// A capture writes a comment per wire, "<line> sensed" or "<line> echoed": an echoed line is one
// the port cannot read back (an output), so the file holds what this computer last wrote to it,
// not what the pin did. Files of other tools have no such comments; all their lines count as
// measured.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/trace.h"

namespace scope {

// One flag per signal: true when the file says the line was only echoed.
std::vector<bool> EchoedSignals(const capture::Trace& trace);

// The tick to save the recording on: the file's own, or for a live capture what a capture
// through its access mode writes (the "access MODE" comment), as the command-line capture does.
uint64_t SaveTimescaleNs(const capture::Trace& trace);

// The longest time between two samples, as a capture writes it at the end of its header
// ("... longest gap between samples N ns"): a pulse shorter than it may be missing from the
// recording. None for a file without the figure (or with a figure that is no number).
std::optional<uint64_t> LongestGapNs(const capture::Trace& trace);

// The time between two samples as the header gives it: the typical interval a capture writes
// with its gaps ("... twice the typical 8 ns"), else the period of its achieved or requested rate
// ("achieved rate 998000 samples per second"). None for a file that says neither.
std::optional<uint64_t> SamplingIntervalNs(const capture::Trace& trace);

// Where the trigger fired, as a capture's header says it: "trigger nStrobe=fall at 5000 ns (time
// 0 is ...)" when the recording begins before it (a time kept before the trigger, or the sample
// before it), "trigger ... at time 0 ..." when it fired on the first sample. None without one.
std::optional<uint64_t> TriggerNs(const capture::Trace& trace);

}  // namespace scope
