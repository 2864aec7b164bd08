// Measuring between two cursors and stepping from edge to edge: the arithmetic behind the
// cursors A and B, the edge keys and the status bar's texts. Plain C++, so it is tested without a
// window.
//
// An edge is a sample after the first (the first holds the levels the recording starts with);
// an edge of one line is such a sample where that line's level differs from the one before. Each
// question is a binary search in the recording's ChangeIndex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "changeindex.h"
#include "readout.h"

namespace scope {

// The time of the edge nearest to timeNs, of the line `signal` or of any line (nullopt), when it
// lies at most toleranceNs away; otherwise nullopt. The earlier edge wins a tie.
std::optional<uint64_t> NearestEdge(const ChangeIndex& index, double timeNs, double toleranceNs,
                                    std::optional<std::size_t> signal = std::nullopt);

// Where a click at timeNs puts a cursor: on the nearest edge within toleranceNs, otherwise at
// the time itself, rounded to the nanosecond and kept within the recording.
uint64_t SnapToEdge(const ChangeIndex& index, double timeNs, double toleranceNs,
                    std::optional<std::size_t> signal = std::nullopt);

// The first edge after fromNs, or the last one before it, of the line or of any line; nullopt
// when there is none in that direction.
std::optional<uint64_t> NextEdge(const ChangeIndex& index, uint64_t fromNs,
                                 std::optional<std::size_t> signal = std::nullopt);
std::optional<uint64_t> PreviousEdge(const ChangeIndex& index, uint64_t fromNs,
                                     std::optional<std::size_t> signal = std::nullopt);

// One line's level at a time: true for high.
bool LevelAt(const ChangeIndex& index, std::size_t signal, uint64_t timeNs);

// A frequency in Hz, kHz, MHz or GHz with at most three decimals, trailing zeros dropped:
// "1 kHz", "666.667 kHz", "1 GHz".
std::string FormatFrequency(double hz);

// The cursors' times for the status bar: "A 1.5 µs  B 3 µs"; an unset cursor reads "-".
// Times are ticks of the scale (readout.h; nanoseconds by default).
std::string CursorTimesText(std::optional<uint64_t> a, std::optional<uint64_t> b,
                            const TickScale& scale = {});

// B - A and its inverse: "Δt 1.5 µs  1/Δt 666.667 kHz". Δt is negative when B lies before A;
// the frequency is of its length. With a cursor unset it is empty; with both at one time, the
// frequency reads "-" (there is none).
std::string DeltaText(std::optional<uint64_t> a, std::optional<uint64_t> b,
                      const TickScale& scale = {});

}  // namespace scope
