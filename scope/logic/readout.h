// Texts the window shows: times in the unit that suits them and the cursor's reading.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "changeindex.h"
#include "lanes.h"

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

// A time in ns, s, ms, us or ns so that at most three digits stand before the point and at most
// three after it, trailing zeros dropped: "0 ns", "850 ns", "1.5 µs", "12.346 ms", "3 s".
// With resolutionNs, more decimals where the resolution needs them: "3.891002 s" at 1 µs.
std::string FormatTime(double timeNs, double resolutionNs = 0);

// A live capture's figures for the status bar: "1.234 M samples/s, longest gap 1.5 ms".
std::string LiveFiguresText(double samplesPerSecond, uint64_t maxGapNs);

// The title over an exported picture: what it shows and the time span, as the ruler reads it:
// "capture.vcd: 1 µs to 3.5 µs (2.5 µs shown)".
std::string ExportTitle(const std::string& what, double startNs, double endNs);

// A line's level as the readouts write it: "1", "0", or "x" for none (x or z in the file).
const char* LevelText(LineLevel level);

// The cursor's reading: its time, then every lane's level at that time in the rows' order,
// grouped as the rows are: "t = 1.5 µs | Data: D0=1 D1=0 ... | Status: ...". The names are
// the signals' own (without the pin numbers of the lane labels); a line with no level reads x.
std::string CursorReadout(const capture::Trace& trace, const std::vector<Row>& rows,
                          uint64_t timeNs);

}  // namespace scope
