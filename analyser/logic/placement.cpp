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

namespace {

// An edge that keeps [edge, edge + length] within [0, extent] where it can, moved no further than
// that takes; the near edge wins when the length does not fit.
double ontoScreen(double edge, double length, double extent) {
    if (edge + length > extent) {
        edge = extent - length;
    }
    return edge < 0 ? 0 : edge;
}

}  // namespace

TwipsPoint placeOnScreen(TwipsSize screen, TwipsSize window, double topDivisor) {
    const TwipsPoint formula = placeFromWidths(screen.width, window.width, topDivisor);
    return TwipsPoint{ontoScreen(formula.left, window.width, screen.width),
                      ontoScreen(formula.top, window.height, screen.height)};
}

}  // namespace pinlark
