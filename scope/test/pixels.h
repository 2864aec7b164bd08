// What the window tests look for in a grabbed picture of the waveform.
#pragma once

#include <QColor>
#include <QImage>

#include "lanes.h"

namespace scopetest {

// How many pixels of a colour a column holds within a row.
inline int PixelsInColumn(const QImage& image, int x, const scope::RowPlace& place,
                          const QColor& colour) {
    int count = 0;
    for (int y = place.top; y < place.top + place.height; ++y) {
        count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

}  // namespace scopetest
