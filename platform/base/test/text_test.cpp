/*
 * Checks the text helpers mostly at the borders of their ranges, where a comparison that is off by
 * one or a fold that is too generous would show. Single calls cover case folding, hex digits and
 * escaping; tables of named rows cover folders of paths and version keys. Literals with non-ASCII
 * bytes or units make sure that these pass through unchanged.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "kittest/row_name.h"

namespace {

TEST(UpperAscii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(base::UpperAscii("abc.Txt-09_z"), "ABC.TXT-09_Z");
    // Bytes of other encodings keep their value whatever the machine's locale says.
    EXPECT_EQ(base::UpperAscii("\xE9t\xC3\xA9"), "\xE9T\xC3\xA9");
    // The direct neighbours of A to Z and a to z in ASCII.
    EXPECT_EQ(base::UpperAscii("@[`{"), "@[`{");
}

TEST(LowerAscii, FoldsOnlyAsciiLettersOfAnyWidth) {
    EXPECT_EQ(base::LowerAscii('Q'), 'q');
    EXPECT_EQ(base::LowerAscii('@'), '@');
    // An accented capital that Unicode does give a lower case; here it must stay as it is.
    EXPECT_EQ(base::LowerAscii(u'\u00C9'), u'\u00C9');
    EXPECT_EQ(base::LowerAscii(u'Z'), u'z');
    EXPECT_EQ(base::LowerAscii('['), '[');
}

TEST(EqualsIgnoringAsciiCase, MatchesOnlyTheSameNameInAnyAsciiCase) {
    using namespace std::string_view_literals;
    EXPECT_TRUE(base::EqualsIgnoringAsciiCase("InprocServer32"sv, "INPROCserver32"sv));
    EXPECT_TRUE(base::EqualsIgnoringAsciiCase(u"Value"sv, u"vALUE"sv));
    EXPECT_FALSE(base::EqualsIgnoringAsciiCase("Value"sv, "Values"sv));
    // A9 and 89 differ by 0x20, just as a and A do, so folding by that bit alone would wrongly
    // make these two letters equal.
    EXPECT_FALSE(base::EqualsIgnoringAsciiCase("\xC3\xA9"sv, "\xC3\x89"sv));
    EXPECT_FALSE(base::EqualsIgnoringAsciiCase(u"\u00E9"sv, u"\u00C9"sv));
    // The same trap within ASCII: @ is 0x40 and ` is 0x60, yet neither is a letter.
    EXPECT_FALSE(base::EqualsIgnoringAsciiCase("a@"sv, "A`"sv));
}

TEST(HexDigitValue, ReadsDigitsOfEitherCaseAndRefusesTheRest) {
    EXPECT_EQ(base::HexDigitValue('0'), 0);
    EXPECT_EQ(base::HexDigitValue('9'), 9);
    EXPECT_EQ(base::HexDigitValue('a'), 10);
    EXPECT_EQ(base::HexDigitValue('F'), 15);
    // The characters just outside the three digit ranges, with a blank and the zero byte. The
    // failure message prints the code as a number, since not all of them are visible.
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
        EXPECT_EQ(base::HexDigitValue(c), -1) << static_cast<int>(c);
    }
}

TEST(QuoteText, EscapesWhatWouldBreakTheLineOrTheQuotes) {
    EXPECT_EQ(base::QuoteText(""), "\"\"");
    EXPECT_EQ(base::QuoteText("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\"");
    EXPECT_EQ(base::QuoteText("1\n2\r3\t4"), "\"1\\n2\\r3\\t4\"");
    // The length is given because the text ends in a zero byte, which a plain C string would drop.
    EXPECT_EQ(base::QuoteText(std::string("\x01\x7F\0", 3)), "\"\\x01\\x7F\\x00\"");
    EXPECT_EQ(base::QuoteText("\xC3\xA9"), "\"\xC3\xA9\"");
}

TEST(Printable, ShowsControlBytesAsHexAndKeepsTheRest) {
    // Unlike QuoteText, a newline has no short form here and the hex digits are lower case.
    EXPECT_EQ(base::Printable(std::string("a\0b\n\x7f", 5)), "a\\x00b\\x0a\\x7f");
    // Quotes and backslashes stay bare, so a literal \x0a in the input looks the same as an
    // escaped newline; the output cannot be read back reliably.
    EXPECT_EQ(base::Printable("\"x\\y\""), "\"x\\y\"");
}

// what becomes the name of the row through RowName, so it must differ between the rows of one
// table.
struct DirCase {
    const char* what;
    const char* path;
    const char* dir;
};

// Shares its name with the function under test, which is why the call below is qualified with
// base::.
class DirOf : public testing::TestWithParam<DirCase> {};

TEST_P(DirOf, GivesTheFolderThatHoldsThePath) {
    EXPECT_EQ(base::DirOf(GetParam().path), GetParam().dir);
}

// "/file" has its only slash at index 0 and would otherwise give an empty folder; "a/file" is cut
// at index 1 and stays relative.
INSTANTIATE_TEST_SUITE_P(Paths, DirOf,
                         testing::Values(DirCase{"BareNameIsInTheCurrentFolder", "file", "."},
                                         DirCase{"FileInTheRootIsInTheRoot", "/file", "/"},
                                         DirCase{"NestedFile", "/a/b/file", "/a/b"},
                                         DirCase{"RelativeNestedFile", "a/file", "a"}),
                         kittest::RowName());

// For a refused key, major and minor are not compared with the result, so those rows hold plain
// zeros.
struct VersionCase {
    const char* what;
    const char* key;
    bool valid;
    uint16_t major;
    uint16_t minor;
};

class VersionKey : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionKey, ReadsOnlyStrictHexadecimalPairs) {
    const VersionCase& c = GetParam();
    // Values that no valid row expects: a key that is accepted but not stored fails, and so does a
    // refused key that writes an output.
    uint16_t major = 0xDEAD;
    uint16_t minor = 0xBEEF;
    ASSERT_EQ(base::ParseVersionKey(c.key, &major, &minor), c.valid);
    if (c.valid) {
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    } else {
        EXPECT_EQ(major, 0xDEAD);
        EXPECT_EQ(minor, 0xBEEF);
    }
}

// The refusals cover what looser number readers let through, such as a leading blank, a sign or a
// prefix. "1.0.0" splits into "1" and "0.0", and the second half fails at its dot. "10000.0" is
// one above the largest part, FFFF.
INSTANTIATE_TEST_SUITE_P(Keys, VersionKey,
                         testing::Values(VersionCase{"Plain", "1.0", true, 1, 0},
                                         VersionCase{"PartsAreHexadecimal", "1.a", true, 1, 10},
                                         VersionCase{"LargestParts", "FFFF.ffff", true, 0xFFFF,
                                                     0xFFFF},
                                         VersionCase{"LeadingBlankRefused", " 1.0", false, 0, 0},
                                         VersionCase{"BlankAfterDotRefused", "1. 0", false, 0, 0},
                                         VersionCase{"TrailingBlankRefused", "1.0 ", false, 0, 0},
                                         VersionCase{"SignRefused", "+1.0", false, 0, 0},
                                         VersionCase{"PrefixRefused", "0x1.0", false, 0, 0},
                                         VersionCase{"NoDotRefused", "10", false, 0, 0},
                                         VersionCase{"EmptyMajorRefused", ".1", false, 0, 0},
                                         VersionCase{"EmptyMinorRefused", "1.", false, 0, 0},
                                         VersionCase{"SecondDotRefused", "1.0.0", false, 0, 0},
                                         VersionCase{"TooLargeRefused", "10000.0", false, 0, 0}),
                         kittest::RowName());

}  // namespace
