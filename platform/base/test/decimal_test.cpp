/*
 * Checks decimal text on its whole way from characters to a rounded integer. The table rows parse
 * a text and, where it is a number, round the parsed result, so a row fails if either half is
 * wrong. The separate tests cover the limit on whole digits and the parsed fields of UTF-16 text.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <optional>

#include "kittest/row_name.h"

namespace {

// A tab is not blank here, which is what makes the row "\t5" a refusal.
bool SpaceOnly(char32_t c) {
    return c == U' ';
}

constexpr base::DecimalSyntax kPlain{false, SpaceOnly};
constexpr base::DecimalSyntax kScientific{true, SpaceOnly};

struct Rounded {
    const char* name;
    const char* text;
    const base::DecimalSyntax* syntax;
    std::optional<int64_t> value;  // none: the text is no number in this syntax
};

class DecimalRounding : public ::testing::TestWithParam<Rounded> {};

TEST_P(DecimalRounding, ReadsTheTextAndRoundsHalfToEven) {
    const Rounded& row = GetParam();
    base::Decimal d;
    const bool parsed = base::ParseDecimal(std::string_view(row.text), *row.syntax, &d);
    // Asserted rather than expected, because the code below reads row.value, which is empty for
    // refused text.
    ASSERT_EQ(parsed, row.value.has_value());
    if (parsed) {
        int64_t v = -1;
        ASSERT_TRUE(base::DecimalToInteger(d, &v));
        EXPECT_EQ(v, *row.value);
    }
}

// 2.5001 parses to digits 25001 and exponent -4: one whole digit, then a 5 with more behind it, so
// 2 goes up to 3. 0.500 strips to digits 5 and exponent -1, an exact tie that stays at the even 0.
// 0.0009 has exponent -4 and a whole length of -3, so it is below half without looking at its 9.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecimalRounding,
    ::testing::Values(Rounded{"whole", "  42 ", &kPlain, 42},
                      Rounded{"tie_to_even_down", "2.5", &kPlain, 2},
                      Rounded{"tie_to_even_up", "3.5", &kPlain, 4},
                      Rounded{"negative_tie", "-2.5", &kPlain, -2},
                      Rounded{"above_half_by_a_later_digit", "2.5001", &kPlain, 3},
                      Rounded{"trailing_zeros_keep_the_tie", "0.500", &kPlain, 0},
                      Rounded{"fraction_only", ".6", &kPlain, 1},
                      Rounded{"point_without_fraction", "+7.", &kPlain, 7},
                      Rounded{"leading_zeros", "0007", &kPlain, 7},
                      Rounded{"small_fraction_below_half", "0.0009", &kPlain, 0},
                      Rounded{"exponent_refused_in_plain", "1e3", &kPlain, std::nullopt},
                      Rounded{"exponent_read_in_scientific", "1.5e3", &kScientific, 1500},
                      Rounded{"negative_exponent", "25e-1", &kScientific, 2},
                      Rounded{"exponent_without_digits", "1e", &kScientific, std::nullopt},
                      Rounded{"blank_not_in_the_syntax", "\t5", &kPlain, std::nullopt},
                      Rounded{"blank_inside", "- 5", &kPlain, std::nullopt},
                      Rounded{"point_alone", ".", &kPlain, std::nullopt},
                      Rounded{"empty", "", &kPlain, std::nullopt}),
    kittest::RowName());

TEST(DecimalToInteger, RefusesMoreThanTwelveWholeDigits) {
    base::Decimal d;
    int64_t v = 0;
    ASSERT_TRUE(base::ParseDecimal(std::string_view("999999999999"), kPlain, &d));
    EXPECT_TRUE(base::DecimalToInteger(d, &v));
    EXPECT_EQ(v, 999999999999);
    // Stored as the single digit 1 with exponent 12, which makes 13 whole digits: the limit counts
    // places, not stored digits.
    ASSERT_TRUE(base::ParseDecimal(std::string_view("1e12"), kScientific, &d));
    EXPECT_FALSE(base::DecimalToInteger(d, &v));
}

TEST(ParseDecimal, ReadsUtf16TextTheSameWay) {
    base::Decimal d;
    ASSERT_TRUE(base::ParseDecimal(std::u16string_view(u" -12.50 "), kPlain, &d));
    EXPECT_TRUE(d.negative);
    EXPECT_EQ(d.digits, "125");
    // Two fraction digits give -2, and the stripped trailing zero adds 1 back.
    EXPECT_EQ(d.exponent, -1);
}

}  // namespace
