// Twips conversion and the window typeface shared by the kit's windows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QStringList>

#include "qtkit/fonts.h"
#include "qtkit/twips.h"

namespace qtkit {
namespace {

struct PixelCase {
    const char* name;
    double twips;
    int pixels;
};

TEST(Twips, ConvertToTheNearestPixelWithinTheWindowSystemsRange) {
    // At 15 twips per pixel, 22.5 is 1.5 pixels and gives 2, while 1357.5 is 90.5 and gives 91.
    // The huge values and infinity are clamped before the cast to int, which would be undefined
    // for them.
    const PixelCase cases[] = {
        {"whole_pixel", 1440, 96},
        {"half_pixel_rounds_away_from_zero", 22.5, 2},
        {"negative_half_rounds_away_from_zero", -22.5, -2},
        {"fraction_below_half_rounds_down", 1357.5, 91},
        {"far_right_stops_at_the_last_coordinate", 1e12, 32767},
        {"far_left_stops_at_the_first_coordinate", -1e12, -32768},
        {"infinity_stops_at_the_end", std::numeric_limits<double>::infinity(), 32767},
        {"nan_is_the_origin", std::nan(""), 0},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(twipsToPixels(c.twips), c.pixels) << c.name;
    }
    // Converting back does not restore a rounded position: 1357.5 became 91, and 91 * 15 is 1365.
    EXPECT_EQ(pixelsToTwips(91), 1365.0);
}

TEST(Twips, RectRoundsEachEdgeOnItsOwn) {
    EXPECT_EQ(twipsRect(1560, 1920, 1455, 495), QRect(104, 128, 97, 33));
    // 7.4 / 15 is just under a half and gives 0, 7.5 / 15 is a half and gives 1, and a negative
    // height keeps its sign.
    EXPECT_EQ(twipsRect(7.4, 7.5, 0, -7.5), QRect(0, 1, 0, -1));
}

TEST(Fonts, NameTheLayoutsFaceFirstAndNearFacesAfterIt) {
    const QFont font = sansFont(8.25);
    // Stops here on a short list, before front() is called.
    ASSERT_GE(font.families().size(), 3);
    EXPECT_EQ(font.families().front(), QStringLiteral("MS Sans Serif"));
    EXPECT_TRUE(font.families().contains(QStringLiteral("Liberation Sans")));
    EXPECT_EQ(font.family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.pointSizeF(), 8.25);
    EXPECT_EQ(font.styleHint(), QFont::SansSerif);
}

}  // namespace
}  // namespace qtkit
