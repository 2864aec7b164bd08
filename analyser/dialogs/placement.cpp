/*
 * Derives both left and top from the spare screen width; the height plays no part.
 */
#include "placement.h"

namespace pinlark {

TwipsPoint placeFromWidths(double screenWidth, double windowWidth, double topDivisor) {
    const double spare = screenWidth - windowWidth;
    return TwipsPoint{spare / 2, spare / topDivisor};
}

}  // namespace pinlark
