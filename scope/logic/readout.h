// Texts the window shows: times in the unit that suits them and the cursor's reading.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/recording.h"
#include "capture/trace.h"
#include "changeindex.h"
#include "lanes.h"
#include "radix.h"

namespace scope {

// One unit of a scale: how many base units it holds, and its name.
struct ScaledUnit {
    double size;
    const char* name;
};

// value (in base units) in the first of `units` (largest first, never empty) that puts at least 1
// before the point once rounded to three decimals, else the last; at most three decimals, trailing
// zeros dropped, and "-0" read as "0".
// With a resolution (in base units), as many more decimals as it takes to tell apart two values
// that far apart, up to nine: late in a long capture a microsecond still shows in seconds.
std::string FormatScaled(double value, std::span<const ScaledUnit> units, double resolution = 0);

// The units of time the window writes and reads, in nanoseconds, the largest first: s, ms, µs,
// ns, ps, fs.
std::span<const ScaledUnit> TimeUnits();

// A time in s, ms, µs, ns, ps or fs so that at most three digits stand before the point and at
// most three after it, trailing zeros dropped: "0 ns", "850 ns", "1.5 µs", "12.346 ms", "3 s".
// With resolutionNs, more decimals where the resolution needs them: "3.891002 s" at 1 µs. No
// unit finer than finestNs is used (1: down to ns; 0.001: ps; 0.000001: fs).
std::string FormatTime(double timeNs, double resolutionNs = 0, double finestNs = 1);

// How a recording's ticks read as time: the tick's length, and the finest unit its times need
// (ns for a tick of 1 ns or more, else ps or fs as the tick is).
struct TickScale {
    double nsPerTick = 1;
    double finestNs = 1;
    double Ns(double ticks) const { return ticks * nsPerTick; }
};
TickScale TickScaleOf(const capture::Recording& recording);

// A time in ticks as FormatTime writes it, resolutionTicks likewise in ticks.
std::string FormatTicks(double ticks, const TickScale& scale, double resolutionTicks = 0);

// A value of a vector as hex digits, the most significant first, each standing for four bits
// (the top one for what is left): a digit whose bits are all x or all z reads x or z, one with
// only some of them unknown X (some x) or Z (some z, no x). "A5", "x", "1Z".
std::string BusText(std::string_view digits);
// A real as the lanes and readouts write it: the shortest text that reads back as the same
// number ("3.5", "0.001", "12345.678", "1.5e+300").
std::string RealText(double value);
// A value of a signal as the readouts write it: a wire's level (LevelText), a vector's in the
// radix (its DefaultRadix when none is given), a real's number.
std::string ValueText(const capture::Track& track, std::size_t value,
                      std::optional<Radix> radix = std::nullopt);
// Text cut to fit `room` characters: whole when it fits, else its beginning and "…", or
// nothing when not even one character and the mark fit.
std::string FittedText(const std::string& text, std::size_t room);

// A live capture's figures for the status bar: "1.234 M samples/s, longest gap 1.5 ms".
std::string LiveFiguresText(double samplesPerSecond, uint64_t maxGapNs);

// The title over an exported picture: what it shows and the time span, as the ruler reads it:
// "capture.vcd: 1 µs to 3.5 µs (2.5 µs shown)".
std::string ExportTitle(const std::string& what, double startNs, double endNs,
                        const TickScale& scale = {});

// A line's level as the readouts write it: "1", "0", "x" for unknown or "z" for not driven.
const char* LevelText(LineLevel level);

// The cursor's reading: its time, then every lane's value at that time in the rows' order,
// grouped as the rows are: "t = 1.5 µs | Data: D0=1 D1=0 ... | Status: ...". The names are
// the signals' own (without the pin numbers of the lane labels); a line with no level reads x
// (unknown) or z (not driven), a vector its value in its radix (radixes, by signal; the
// DefaultRadix for a signal beyond them), a real its number.
std::string CursorReadout(const ChangeIndex& index, const std::vector<Row>& rows, uint64_t tick,
                          std::span<const Radix> radixes = {});
// The same for a trace's lines, on nanoseconds.
std::string CursorReadout(const capture::Trace& trace, const std::vector<Row>& rows,
                          uint64_t timeNs);

}  // namespace scope
