// Where the capture took no sample for a while (capture::Trace::gaps), as bands of the view: a
// pulse may be missing there, so the window shades them across every lane.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "readout.h"
#include "timeview.h"

namespace scope {

// A band of pixels [left, right) of the view's width, at least 1 px wide, and the longest gap in
// it (a band may hold several gaps that fall on the same pixels when zoomed out).
struct GapBand {
    int left = 0;
    int right = 0;
    capture::Gap longest;
    friend bool operator==(const GapBand&, const GapBand&) = default;
};

// The gaps (in order of time, not overlapping, as the capture and the reader give them) that
// touch the view, as bands clipped to its width; bands that touch or overlap are merged, so there
// are never more bands than pixels however many gaps there are.
std::vector<GapBand> VisibleGaps(const std::vector<capture::Gap>& gaps, const TimeView& view);

// The band under pixel x, if any.
std::optional<GapBand> GapBandAt(const std::vector<GapBand>& bands, int x);

// "no samples for 300.1 µs": the tool tip of a band, for its longest gap, its times ticks of the
// scale (nanoseconds by default).
std::string GapText(const capture::Gap& gap, const TickScale& scale = {});

}  // namespace scope
