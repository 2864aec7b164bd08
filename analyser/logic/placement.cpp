#include "placement.h"

#include "convert.h"

namespace pinlark {

double centredEdge(double screenTwips, double windowTwips) {
    return roundHalfEven(screenTwips - windowTwips) / 2;
}

TwipsPoint placeFromWidths(double screenWidth, double windowWidth, double topDivisor) {
    const double spare = screenWidth - windowWidth;
    return TwipsPoint{spare / 2, spare / topDivisor};
}

}  // namespace pinlark
