// The kit's windows are laid down in twips (1/1440 inch); the screen has 15 twips per pixel (96
// dots per inch). Positions may be fractional in twips (a centred window can sit at
// 1357.5); the window system places them on whole pixels.
#pragma once

#include <QRect>

#include <cmath>

namespace qtkit {

inline constexpr double kTwipsPerPixel = 15.0;

// The coordinates a window system takes: X11 carries them in 16 signed bits. A position from the
// settings may lie anywhere a single-precision number reaches; beyond this range it stops at the
// nearer end instead of wrapping to an arbitrary pixel.
inline constexpr int kMinPixel = -32768;
inline constexpr int kMaxPixel = 32767;

// Nearest whole pixel, halves away from zero, within [kMinPixel, kMaxPixel] (0 for NaN).
inline int twipsToPixels(double twips) {
    const double pixels = std::round(twips / kTwipsPerPixel);
    if (std::isnan(pixels)) {
        return 0;
    }
    if (pixels <= kMinPixel) {
        return kMinPixel;
    }
    if (pixels >= kMaxPixel) {
        return kMaxPixel;
    }
    return static_cast<int>(pixels);
}

inline double pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

// A control's place and size given in twips, each edge rounded on its own.
inline QRect twipsRect(double left, double top, double width, double height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

}  // namespace qtkit
