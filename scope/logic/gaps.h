// Where the capture took no sample for a while (capture::Trace::gaps), as bands of the view: a
// pulse may be missing there, so the window shades them across every lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "readout.h"
#include "timeview.h"

namespace scope {

// Sub-pixel gaps this close together (in pixels) count as one place riddled with gaps.
inline constexpr int kGapClusterPixels = 4;

// A band of pixels [left, right) of the view's width, at least 1 px wide, the longest gap in it
// and how many gaps it stands for. A light band stands for gaps each narrower than a pixel at this
// zoom, many of them close together: it is drawn lighter, with the count.
struct GapBand {
    int left = 0;
    int right = 0;
    capture::Gap longest;
    std::size_t count = 1;
    bool light = false;
    friend bool operator==(const GapBand&, const GapBand&) = default;
};

// The gaps (in order of time, not overlapping, as the capture and the reader give them) that
// touch the view, as bands clipped to its width: only those a pulse could hide at this zoom.
//   - A gap at least one pixel wide is a band over its pixels; bands that touch are merged.
//   - A gap narrower than a pixel could hide only a pulse narrower than a pixel, which this zoom
//     cannot show as a pulse anyway: alone it is not shaded (zoomed in, it is). Where several
//     fall within kGapClusterPixels of one another they are one light band with their count, not
//     a line each.
// So there are never more bands than pixels, however many gaps there are.
std::vector<GapBand> VisibleGaps(const std::vector<capture::Gap>& gaps, const TimeView& view);

// The band under pixel x, if any.
std::optional<GapBand> GapBandAt(const std::vector<GapBand>& bands, int x);

// "no samples for 300.1 µs": the tool tip of a band, for its longest gap, its times ticks of the
// scale (nanoseconds by default).
std::string GapText(const capture::Gap& gap, const TickScale& scale = {});
// The tool tip of a band: GapText for one gap, "12 gaps without samples here, the longest
// 1.5 µs" for several.
std::string GapBandText(const GapBand& band, const TickScale& scale = {});

}  // namespace scope
