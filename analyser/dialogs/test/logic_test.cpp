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

struct EntryCase {
    const char* behaviour;
    std::string text;
    bool accepted;
};

class NumberEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NumberEntryTest, AcceptsOnlyWholeNumbersBelow256WithoutPointOrMinus) {
    EXPECT_EQ(isAcceptedNumberEntry(GetParam().text), GetParam().accepted)
        << "text \"" << GetParam().text << "\"";
}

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

TEST(ReadNumberText, GivesTheWholeNumberTheTextReadsAs) {
    EXPECT_EQ(readNumberText("007"), std::optional<int>(7));
    EXPECT_EQ(readNumberText(" +255 "), std::optional<int>(255));
    EXPECT_EQ(readNumberText("99999999999"), std::optional<int>(INT_MAX));
    EXPECT_EQ(readNumberText("-1"), std::nullopt);
    EXPECT_EQ(readNumberText(""), std::nullopt);
}

struct PlaceCase {
    const char* behaviour;
    double screenWidth;
    double windowWidth;
    double topDivisor;
    double left;
    double top;
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacementTest, CentresLeftAndTakesTheTopFromTheWidths) {
    const PlaceCase& c = GetParam();
    const TwipsPoint at = placeFromWidths(c.screenWidth, c.windowWidth, c.topDivisor);
    EXPECT_DOUBLE_EQ(at.left, c.left);
    EXPECT_DOUBLE_EQ(at.top, c.top);
}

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

}  // namespace
}  // namespace pinlark
