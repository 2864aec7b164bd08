// Window geometry of pinlark is laid down in twips (1/1440 inch); the screen has 15 twips per
// pixel (96 dots per inch). Positions may be fractional in twips (a centred window can sit at
// 1357.5); the window system places them on whole pixels.
#pragma once

#include <cmath>

namespace pinlark {

inline constexpr double kTwipsPerPixel = 15.0;

// Nearest whole pixel, halves away from zero.
inline int twipsToPixels(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

inline double pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

}  // namespace pinlark
