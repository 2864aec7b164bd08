// The horizontal scroll bar under the waveform: where its handle stands and how long it is for
// the span shown of a recording, and which start a position of the handle stands for. Plain
// arithmetic on the recording's ticks; the bar counts in kBarSteps across the whole recording,
// so a capture of hours still moves in steps finer than a pixel.
#pragma once

namespace scope {

inline constexpr int kBarSteps = 1 << 20;

struct BarPosition {
    int maximum = 0;   // the handle's last position
    int pageStep = 1;  // the handle's length: the span shown
    int value = 0;     // the handle's position: the view's start
    friend bool operator==(const BarPosition&, const BarPosition&) = default;
};

// For a view of spanNs from startNs over a recording from originNs to endNs. A span as long as
// the recording (or longer) fills the bar, which then has nowhere to move (maximum 0).
BarPosition BarOf(double startNs, double spanNs, double originNs, double endNs);

// The start a handle position stands for, for the same span and recording.
double StartOfBar(int value, double spanNs, double originNs, double endNs);

}  // namespace scope
