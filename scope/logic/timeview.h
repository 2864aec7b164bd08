// Which stretch of a recording the waveform shows across its width, and the mapping between
// pixels and times. Plain arithmetic: the window feeds it the widget's width, the wheel and the
// drag, and draws with XAt/TimeAt.
//
// Times are the recording's ticks (capture/recording.h): nanoseconds for a capture, the file's
// own unit for another tool's file, which is why they are counted in doubles of whatever unit;
// the names still say Ns, after the capture's. The recording covers [origin, end]. The span shown
// is at least kMinSpanNs and at most the recording's length or the floor span, whichever is larger
// (a live capture shows a fixed span that the first changes do not fill yet). The start stays
// within the recording, so a pan cannot lose the waveform; when the span is longer than the
// recording, the recording starts at the left.
#pragma once

#include <cstdint>

namespace scope {

class TimeView {
public:
    static constexpr double kMinSpanNs = 10;

    // The drawing's width in pixels (at least 1).
    void SetWidth(int pixels);
    int Width() const { return width_; }

    // The times the recording covers; keeps the span and start within the new limits. floorSpan
    // is the longest span allowed even when the recording is shorter (0: the recording's length).
    void SetRange(uint64_t originNs, uint64_t endNs, double floorSpanNs = 0);

    // The whole recording across the width.
    void ShowAll();
    // This span (within the limits), starting where the view starts now.
    void ShowSpan(double spanNs);

    // Puts this time in the middle (as near as the recording's ends allow) and ends following.
    void CenterOn(double timeNs);

    // Multiplies the span by factor (< 1 zooms in), keeping the time under pixel x where it is;
    // while following, the newest time stays at the right edge instead.
    void ZoomAround(double x, double factor);

    // Moves the picture by dx pixels, as a drag does: a drag to the right shows earlier times.
    // Ends following when the right end leaves the recording's end, and starts it again when it
    // comes back there.
    void PanBy(double dx);

    // While following, the right edge stays at the recording's end as it grows (a live capture).
    void SetFollowing(bool following);
    bool Following() const { return following_; }

    double StartNs() const { return startNs_; }
    double SpanNs() const { return spanNs_; }
    double EndNs() const { return startNs_ + spanNs_; }

    double TimeAt(double x) const { return startNs_ + x * spanNs_ / width_; }
    double XAt(double timeNs) const { return (timeNs - startNs_) * width_ / spanNs_; }

private:
    double MaxSpan() const;
    void Clamp();

    int width_ = 1;
    double originNs_ = 0;
    double endNs_ = 0;
    double floorSpanNs_ = 0;
    double startNs_ = 0;
    double spanNs_ = kMinSpanNs;
    bool following_ = false;
};

}  // namespace scope
