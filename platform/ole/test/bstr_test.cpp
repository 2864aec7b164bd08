/*
 * Checks the BSTR functions and, through them, the UTF conversions. The single tests cover length,
 * termination and null handling; the two parameterised suites feed valid and damaged UTF-8 through
 * allocation and compare the UTF-16 units. Each BSTR is freed by the test that allocated it.
 */
#include <gtest/gtest.h>

#include <string>

#include "kittest/row_name.h"
#include "ole/ole.h"

namespace {

TEST(Bstr, KeepsLengthAndEmbeddedZeros) {
    // The zero in the middle shows that the length comes from the argument and not from a search
    // for a terminator.
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], u'b');
    EXPECT_EQ(b[3], 0) << "a BSTR is also zero-terminated";
    SysFreeString(b);
}

TEST(Bstr, AllocStringCopiesUpToTheTerminator) {
    BSTR b = SysAllocString(u"Vesko");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(std::u16string(b), u"Vesko");
    SysFreeString(b);
}

// Null and empty read the same, with length 0 and empty UTF-8, but allocation keeps them apart:
// null input gives null, empty text a real BSTR.
TEST(Bstr, NullIsEmptyAndFreeingNullIsHarmless) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    SysFreeString(nullptr);
    BSTR empty = SysAllocStringUtf8("");
    ASSERT_NE(empty, nullptr) << "empty text is an empty BSTR, not null";
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

// Without source text the caller gets a buffer to fill, and its units must already be zero.
TEST(Bstr, AllocWithoutTextGivesZeroedUnits) {
    BSTR b = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i], 0);
    }
    SysFreeString(b);
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf8RoundTrip : public ::testing::TestWithParam<Utf8Case> {};

// Compares by stored length, so a wrong length fails even when the characters up to the terminator
// are right.
TEST_P(Utf8RoundTrip, ConvertsBothWays) {
    BSTR b = SysAllocStringUtf8(GetParam().utf8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), GetParam().utf16);
    EXPECT_EQ(BstrToUtf8(b), GetParam().utf8);
    SysFreeString(b);
}

// Literals are split where the next character is a hex digit, because \x escapes take as many
// digits as follow: "\x9F" joined to "e" would read as one escape.
INSTANTIATE_TEST_SUITE_P(Bstr, Utf8RoundTrip,
                         ::testing::Values(Utf8Case{"ascii", "Vesko Control", u"Vesko Control"},
                                           Utf8Case{"two_byte",
                                                    "Gr\xC3\xBC\xC3\x9F"
                                                    "e",
                                                    u"Gr\u00FC\u00DFe"},
                                           Utf8Case{"three_byte",
                                                    "\xE2\x82\xAC"
                                                    "5",
                                                    u"\u20AC5"},
                                           Utf8Case{"surrogate_pair", "\xF0\x9F\x96\xA8",
                                                    u"\U0001F5A8"}),
                         kittest::RowName());

// One-way cases: the replacement loses the original bytes, so there is no trip back to check.
struct DamagedUtf8 {
    const char* name;
    std::string utf8;
    std::u16string expected;
};

class DamagedUtf8Text : public ::testing::TestWithParam<DamagedUtf8> {};

TEST_P(DamagedUtf8Text, BecomesReplacementCharacters) {
    BSTR b = SysAllocStringUtf8(GetParam().utf8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), GetParam().expected);
    SysFreeString(b);
}

// Each damaged sequence gives exactly one U+FFFD. C0 AF decodes to 0x2F, below the two-byte
// minimum of 0x80. ED A0 80 decodes to 0xD800, a surrogate, and all three bytes are skipped
// together. FF matches no lead pattern and is skipped alone.
INSTANTIATE_TEST_SUITE_P(Bstr, DamagedUtf8Text,
                         ::testing::Values(DamagedUtf8{"lone_continuation",
                                                       "a\x80"
                                                       "b",
                                                       u"a\uFFFDb"},
                                           DamagedUtf8{"truncated_sequence", "a\xE2\x82",
                                                       u"a\uFFFD"},
                                           DamagedUtf8{"overlong_slash", "\xC0\xAF", u"\uFFFD"},
                                           DamagedUtf8{"encoded_surrogate",
                                                       "\xED\xA0\x80"
                                                       "x",
                                                       u"\uFFFDx"},
                                           DamagedUtf8{"invalid_lead",
                                                       "\xFF"
                                                       "z",
                                                       u"\uFFFDz"}),
                         kittest::RowName());

// 0xD800 is followed by "y" and not by a low surrogate, so it becomes EF BF BD while both
// neighbours survive.
TEST(Bstr, LoneSurrogateBecomesReplacementInUtf8) {
    const OLECHAR text[] = {u'x', 0xD800, u'y'};
    BSTR b = SysAllocStringLen(text, 3);
    EXPECT_EQ(BstrToUtf8(b), "x\xEF\xBF\xBDy");
    SysFreeString(b);
}

}  // namespace
