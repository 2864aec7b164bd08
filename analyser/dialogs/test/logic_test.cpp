// The number dialog's check and the opening places of the secondary windows, without widgets.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "kittest/row_name.h"
#include "numberentry.h"
#include "placement.h"

namespace pinlark {
namespace {

// One text and the verdict expected for it. The text goes to the check exactly as written here, so
// leading blanks, signs and a tab are part of the case.
struct EntryCase {
    const char* behaviour;
    std::string text;
    bool accepted;
};

class NumberEntryTest : public ::testing::TestWithParam<EntryCase> {};

// This compares the verdict alone; the number read from a text is checked in ReadNumberText below.
// A failure quotes the text, so that blanks and empty texts can be told apart in the output.
TEST_P(NumberEntryTest, AcceptsOnlyWholeNumbersBelow256WithoutPointOrMinus) {
    EXPECT_EQ(isAcceptedNumberEntry(GetParam().text), GetParam().accepted)
        << "text \"" << GetParam().text << "\"";
}

// The limit lies between the rows for 255 and 256. The huge number is 2^64 + 256: cut down to its
// low byte it would read as 0 and be accepted, so the row fails any reading that loses high
// digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberEntryTest,
    ::testing::Values(EntryCase{"zero_is_the_lowest_byte", "0", true},
                      EntryCase{"255_is_the_highest_byte", "255", true},
                      EntryCase{"a_single_digit", "7", true},
                      EntryCase{"leading_zeros_read_as_the_number", "007", true},
                      EntryCase{"256_is_one_too_many", "256", false},
                      EntryCase{"999_is_far_too_many", "999", false},
                      EntryCase{"a_minus_sign_is_refused", "-1", false},
                      EntryCase{"minus_zero_is_refused_for_its_sign", "-0", false},
                      EntryCase{"a_fraction_is_refused", "1.5", false},
                      EntryCase{"a_trailing_point_is_refused", "12.", false},
                      EntryCase{"a_point_alone_is_refused", ".", false},
                      EntryCase{"the_empty_text_is_no_number", "", false},
                      EntryCase{"letters_are_no_number", "abc", false},
                      EntryCase{"digits_then_letters_are_no_number", "12a", false},
                      EntryCase{"surrounding_blanks_are_allowed", " 7 ", true},
                      EntryCase{"blanks_alone_are_no_number", "   ", false},
                      EntryCase{"a_plus_sign_is_allowed", "+12", true},
                      EntryCase{"a_plus_sign_alone_is_no_number", "+", false},
                      EntryCase{"two_signs_are_no_number", "++1", false},
                      EntryCase{"a_blank_inside_the_digits_is_no_number", "1 2", false},
                      EntryCase{"an_exponent_is_no_number", "1e2", false},
                      EntryCase{"hexadecimal_is_no_number", "&HF", false},
                      EntryCase{"digit_grouping_is_no_number", "1,0", false},
                      EntryCase{"a_tab_is_not_a_blank", "\t7", false},
                      EntryCase{"a_huge_number_does_not_wrap_round", "18446744073709551872",
                                false}),
    kittest::RowName());

// Being a number and being small enough are separate questions: a text that is too large still
// gives a value, while one that is no number gives nullopt.
TEST(ReadNumberText, GivesTheWholeNumberTheTextReadsAs) {
    EXPECT_EQ(readNumberText("007"), std::optional<int>(7));
    EXPECT_EQ(readNumberText(" +255 "), std::optional<int>(255));
    // A number beyond int stops at INT_MAX. Reduced modulo 2^32 it would come out as 1215752191,
    // an ordinary-looking value unrelated to the text.
    EXPECT_EQ(readNumberText("99999999999"), std::optional<int>(INT_MAX));
    // A minus sign makes the text no number at all, so callers need not expect a negative result.
    EXPECT_EQ(readNumberText("-1"), std::nullopt);
    EXPECT_EQ(readNumberText(""), std::nullopt);
}

// Widths and expected places are in twips. No height appears, because the formula takes the top
// from the widths as well.
struct PlaceCase {
    const char* behaviour;
    double screenWidth;
    double windowWidth;
    // Divides the width left over beside the window to give the top; the left edge uses 2 whatever
    // stands here.
    double topDivisor;
    double left;
    double top;
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

// With 9600 - 5040 = 4560 twips left over, the left is 4560 / 2 = 2280 and the top 4560 / 3.5,
// about 1302.86. The places are doubles, so fractions must survive; rounding to whole twips would
// fail the rows that end in .5.
TEST_P(PlacementTest, CentresLeftAndTakesTheTopFromTheWidths) {
    const PlaceCase& c = GetParam();
    const TwipsPoint at = placeFromWidths(c.screenWidth, c.windowWidth, c.topDivisor);
    EXPECT_DOUBLE_EQ(at.left, c.left);
    EXPECT_DOUBLE_EQ(at.top, c.top);
}

// The bare formula has no limits: a window of 4755 on a screen of 4000 gives -755 / 2 = -377.5.
// Pulling such a place back onto the screen is left to placeOnScreen(), tested further down.
INSTANTIATE_TEST_SUITE_P(
    Windows, PlacementTest,
    ::testing::Values(
        // A screen of 640 by 480 pixels is 9600 by 7200 twips.
        PlaceCase{"number_dialog_keeps_the_half_twip", 9600, 4755, 2, 2422.5, 2422.5},
        PlaceCase{"port_dialog_keeps_the_half_twip", 9600, 4545, 2, 2527.5, 2527.5},
        PlaceCase{"pin_readout_divides_its_top_by_three_and_a_half", 9600, 5040, 3.5, 2280,
                  4560 / 3.5},
        PlaceCase{"about_window_top_equals_its_left", 9600, 4665, 2, 2467.5, 2467.5},
        PlaceCase{"wide_screen_puts_the_top_far_down", 28800, 4755, 2, 12022.5, 12022.5},
        PlaceCase{"window_wider_than_the_screen_starts_left_of_it", 4000, 4755, 2, -377.5, -377.5}),
    kittest::RowName());

// The windows' outer sizes in twips with a frame of 4 pixels at the sides and the bottom and a
// title bar of 26 pixels: width + 120, height + 450.
constexpr TwipsSize kAbout{4785, 2790};
// The width is the 4755 of the placement rows plus two side frames of 4 * 15 = 60 twips. The 450
// added to the height is (26 + 4) * 15, title bar and bottom frame together.
constexpr TwipsSize kNumberDialog{4875, 1770};
constexpr TwipsSize kPortDialog{4665, 2010};
// The one window here that is taller than wide; its divisor of 3.5 in the rows below gives it a
// higher place than 2 would.
constexpr TwipsSize kPinReadout{5160, 5220};

// Screens in pixels, 15 twips to the pixel.
constexpr TwipsSize screenOf(int width, int height) {
    // For example, 1024 by 768 pixels become 15360 by 11520 twips.
    return {width * 15.0, height * 15.0};
}

// Unlike PlaceCase this carries whole sizes, since the heights decide whether the bottom edge
// would fall below the screen.
struct OnScreenCase {
    const char* behaviour;
    TwipsSize screen;
    TwipsSize window;
    double topDivisor;
    double left;
    double top;
};

class OnScreenTest : public ::testing::TestWithParam<OnScreenCase> {};

// The expected places come from the rows, while the bounds after them are checked independently,
// so a row that expects a place off the screen fails too.
TEST_P(OnScreenTest, KeepsTheFormulaUnlessTheWindowWouldLieOffTheScreen) {
    const OnScreenCase& c = GetParam();
    const TwipsPoint at = placeOnScreen(c.screen, c.window, c.topDivisor);
    EXPECT_DOUBLE_EQ(at.left, c.left);
    EXPECT_DOUBLE_EQ(at.top, c.top);
    // Wherever it opens, a window that fits the screen lies wholly on it.
    if (c.window.width <= c.screen.width && c.window.height <= c.screen.height) {
        // A window larger than the screen is exempt: it cannot have both its top-left corner and
        // its far edges on the screen.
        EXPECT_GE(at.left, 0);
        EXPECT_GE(at.top, 0);
        EXPECT_LE(at.left + c.window.width, c.screen.width);
        // Equality is allowed, because a window that was raised ends exactly on the edge: 13410 +
        // 2790 = 16200.
        EXPECT_LE(at.top + c.window.height, c.screen.height);
    }
}

// The about window on 2560 x 1080 has a left of (38400 - 4785) / 2 = 16807.5. The same top would
// put its bottom at 19597.5, below 16200, so the top becomes 13410 and the left stays. For the
// window larger than the screen, fitting the bottom edge would give 1000 - 2790 = -1790, so the
// limit at 0 must win over the one at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Screens, OnScreenTest,
    ::testing::Values(
        // 1024 x 768 and 1920 x 1080: every window opens where the formula puts it.
        OnScreenCase{"about_on_1024x768_as_the_formula", screenOf(1024, 768), kAbout, 2, 5287.5,
                     5287.5},
        OnScreenCase{"number_dialog_on_1024x768_as_the_formula", screenOf(1024, 768), kNumberDialog,
                     2, 5242.5, 5242.5},
        OnScreenCase{"port_dialog_on_1024x768_as_the_formula", screenOf(1024, 768), kPortDialog, 2,
                     5347.5, 5347.5},
        OnScreenCase{"pin_readout_on_1024x768_as_the_formula", screenOf(1024, 768), kPinReadout,
                     3.5, 5100, 10200 / 3.5},
        OnScreenCase{"about_on_1920x1080_as_the_formula", screenOf(1920, 1080), kAbout, 2, 12007.5,
                     12007.5},
        OnScreenCase{"number_dialog_on_1920x1080_as_the_formula", screenOf(1920, 1080),
                     kNumberDialog, 2, 11962.5, 11962.5},
        OnScreenCase{"port_dialog_on_1920x1080_as_the_formula", screenOf(1920, 1080), kPortDialog,
                     2, 12067.5, 12067.5},
        OnScreenCase{"pin_readout_on_1920x1080_as_the_formula", screenOf(1920, 1080), kPinReadout,
                     3.5, 11820, 23640 / 3.5},
        // 2560 x 1080 and 3440 x 1440: the top from the widths lies below the screen; the window
        // rises until its bottom edge is the screen's, and keeps its left edge.
        OnScreenCase{"about_on_2560x1080_rises_onto_the_screen", screenOf(2560, 1080), kAbout, 2,
                     16807.5, 16200 - 2790},
        OnScreenCase{"number_dialog_on_2560x1080_rises_onto_the_screen", screenOf(2560, 1080),
                     kNumberDialog, 2, 16762.5, 16200 - 1770},
        OnScreenCase{"port_dialog_on_2560x1080_rises_onto_the_screen", screenOf(2560, 1080),
                     kPortDialog, 2, 16867.5, 16200 - 2010},
        OnScreenCase{"pin_readout_on_2560x1080_fits_as_the_formula", screenOf(2560, 1080),
                     kPinReadout, 3.5, 16620, 33240 / 3.5},
        OnScreenCase{"about_on_3440x1440_rises_onto_the_screen", screenOf(3440, 1440), kAbout, 2,
                     23407.5, 21600 - 2790},
        OnScreenCase{"number_dialog_on_3440x1440_rises_onto_the_screen", screenOf(3440, 1440),
                     kNumberDialog, 2, 23362.5, 21600 - 1770},
        OnScreenCase{"port_dialog_on_3440x1440_rises_onto_the_screen", screenOf(3440, 1440),
                     kPortDialog, 2, 23467.5, 21600 - 2010},
        OnScreenCase{"pin_readout_on_3440x1440_fits_as_the_formula", screenOf(3440, 1440),
                     kPinReadout, 3.5, 23220, 46440 / 3.5},
        // The edges themselves: a bottom edge on the screen's is on the screen; a window larger
        // than the screen keeps its top-left corner on it.
        OnScreenCase{"bottom_edge_on_the_screens_is_kept", {20000, 8000}, {4000, 0}, 2, 8000, 8000},
        OnScreenCase{
            "bottom_edge_one_twip_below_rises_by_one", {20000, 8000}, {4000, 1}, 2, 8000, 7999},
        OnScreenCase{
            "window_larger_than_the_screen_starts_at_its_corner", {4000, 1000}, kAbout, 2, 0, 0}),
    kittest::RowName());

}  // namespace
}  // namespace pinlark
