// The size of pinlark's main window and where its windows open, all in twips. Plain C++ so the
// arithmetic is tested on its own.
#pragma once

namespace pinlark {

// The main window's outer size.
inline constexpr double kFormWidthTwips = 6885;
inline constexpr double kFormHeightTwips = 4890;

// New left (or top) edge that centres a window on the screen: R(screen - window) / 2, the halving
// not rounded again, so an odd difference gives a .5 position.
double centredEdge(double screenTwips, double windowTwips);

struct TwipsPoint {
    double left = 0;
    double top = 0;
};

// Places a window of outer width `windowWidth` on a screen `screenWidth` wide, all in twips.
// The left edge centres the window; the top edge is (screenWidth - windowWidth) / topDivisor,
// taken from the widths and not from the heights, which is how these windows have always opened
// (2 for the dialogs and About, 3.5 for the pin readout). Nothing is rounded here.
TwipsPoint placeFromWidths(double screenWidth, double windowWidth, double topDivisor);

struct TwipsSize {
    double width = 0;
    double height = 0;
};

// Where a window of outer size `window` opens on a screen of size `screen`: placeFromWidths(), as
// long as the whole window lies on the screen there. On a screen much wider than high the top
// taken from the widths can lie below the bottom edge (a 2560 x 1080 screen puts a dialog's top
// at about 1125 pixels), and a modal window out of sight leaves the program looking frozen; such a
// window is moved just far enough to lie on the screen, its right or bottom edge on the screen's,
// and never past the left or top edge. A window larger than the screen keeps its top-left corner
// on it.
TwipsPoint placeOnScreen(TwipsSize screen, TwipsSize window, double topDivisor);

}  // namespace pinlark
