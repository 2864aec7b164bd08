// Start-up and exit settings, the save option, centring, and the number conversions they use.
#include <gtest/gtest.h>

#include "base/status.h"
#include "convert.h"
#include "fakes.h"
#include "placement.h"
#include "settings.h"

namespace pinlark {
namespace {

using testing::FakeSettingsStore;

// Drives the start-up and exit settings through a fake store, then checks the save option, the
// centring and the number conversions directly. The fake's values map stands for the stored texts,
// its log keeps reads, writes and commits in order, and commitError makes a commit fail. Comparing
// the whole log pins which keys are touched and in what sequence, not just the results. The
// table-driven suites hold one case per row, with the row's name field labelling it.
TEST(StartupSettings, FirstRunGivesTheDefaultsInReadOrder) {
    FakeSettingsStore store;
    const StartupSettings s = readStartupSettings(store);
    EXPECT_FALSE(s.saveChecked);
    EXPECT_EQ(s.saveFlag, 0);
    EXPECT_EQ(s.left, 1357.0f);
    EXPECT_EQ(s.top, 1155.0f);
    EXPECT_EQ(s.port, "888");
    // The order is part of the contract: it decides which key is reported when several hold bad
    // text.
    EXPECT_EQ(store.log, (std::vector<std::string>{"read SaveSettings", "read Left", "read Top",
                                                   "read Port"}));
}

// The port stays text and must not pass through the number conversion, which refuses a form such
// as "0x378" and would lose the blanks.
TEST(StartupSettings, PortTextIsTakenUnchanged) {
    FakeSettingsStore store;
    store.values["Port"] = " 0x278 ";
    EXPECT_EQ(readStartupSettings(store).port, " 0x278 ");
}

// A flag of 0 turns off saving the position, not using one that is already stored. Negative edges
// are valid too.
TEST(StartupSettings, PositionIsReadWhateverTheFlagSays) {
    FakeSettingsStore store;
    store.values = {{"SaveSettings", "0"}, {"Left", "1357.5"}, {"Top", "-30"}};
    const StartupSettings s = readStartupSettings(store);
    EXPECT_EQ(s.left, 1357.5f);
    EXPECT_EQ(s.top, -30.0f);
}

// The mark and the flag are separate results of one text. The mark needs the number to be exactly
// 1 before rounding; the flag is the number rounded to 16 bits, halves to even. So "1.2" gives
// flag 1 without a mark, and "1.5" gives flag 2.
struct FlagCase {
    const char* name;
    const char* stored;
    bool checked;
    int flag;
};

class SaveFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SaveFlag, ConvertsTheStoredText) {
    FakeSettingsStore store;
    store.values["SaveSettings"] = GetParam().stored;
    const StartupSettings s = readStartupSettings(store);
    EXPECT_EQ(s.saveChecked, GetParam().checked);
    EXPECT_EQ(s.saveFlag, GetParam().flag);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SaveFlag,
    ::testing::Values(FlagCase{"one_checks_the_option", "1", true, 1},
                      FlagCase{"zero_leaves_it_off", "0", false, 0},
                      FlagCase{"two_leaves_it_off_but_keeps_two", "2", false, 2},
                      FlagCase{"blanks_around_one_still_one", " 1 ", true, 1},
                      FlagCase{"one_point_zero_is_one", "1.0", true, 1},
                      FlagCase{"one_and_a_half_rounds_to_two", "1.5", false, 2},
                      FlagCase{"two_and_a_half_rounds_to_even", "2.5", false, 2},
                      FlagCase{"one_point_two_saves_without_mark", "1.2", false, 1},
                      FlagCase{"negative_kept", "-1", false, -1},
                      FlagCase{"top_of_16_bit_range", "32767", false, 32767}),
    testing::RowName());

// `reads` is the log expected up to and including the bad key, which shows that nothing after it
// was read.
struct BadCase {
    const char* name;
    const char* key;
    const char* stored;
    const char* reason;
    std::vector<std::string> reads;
};

class BadSetting : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSetting, NamesKeyTextAndReasonAndStopsReading) {
    const BadCase& c = GetParam();
    FakeSettingsStore store;
    store.values[c.key] = c.stored;
    try {
        readStartupSettings(store);
        // Reached only if nothing was thrown; FAIL() also leaves the test, so the log check below
        // is skipped then.
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.key(), c.key);
        EXPECT_EQ(e.text(), c.stored);
        EXPECT_STREQ(e.what(), c.reason);
        const std::string message = e.describe(store.location());
        EXPECT_NE(message.find(std::string("\"") + c.key + "\""), std::string::npos) << message;
        // The search includes the quotes, so even the empty text has something to match: the
        // message must contain "".
        EXPECT_NE(message.find(std::string("\"") + c.stored + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(store.location()), std::string::npos) << message;
    }
    EXPECT_EQ(store.log, c.reads);
}

// Text that is no number gives "Type mismatch", and a number too large for its type gives
// "Overflow": 32768 is one past the 16-bit range, and 1e40 exceeds the single-precision maximum of
// about 3.4e38. An empty stored flag is an error, unlike a missing key, which takes the default.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadSetting,
    ::testing::Values(
        BadCase{"flag_that_is_no_number",
                "SaveSettings",
                "yes",
                "Type mismatch",
                {"read SaveSettings"}},
        BadCase{"flag_above_16_bits", "SaveSettings", "32768", "Overflow", {"read SaveSettings"}},
        BadCase{"empty_flag", "SaveSettings", "", "Type mismatch", {"read SaveSettings"}},
        BadCase{"left_that_is_no_number",
                "Left",
                "abc",
                "Type mismatch",
                {"read SaveSettings", "read Left"}},
        BadCase{"top_beyond_single_precision",
                "Top",
                "1e40",
                "Overflow",
                {"read SaveSettings", "read Left", "read Top"}}),
    testing::RowName());

// With saving off, a position and port stored earlier are left as they are, but the flag is still
// committed.
TEST(ExitSettings, FlagZeroWritesOnlyTheFlag) {
    FakeSettingsStore store;
    EXPECT_TRUE(writeExitSettings(store, 0, 1357, 1155, "888").IsOk());
    EXPECT_EQ(store.log, (std::vector<std::string>{"write SaveSettings=0", "commit"}));
}

// A flag of 2 acts like 0 for the position and port, yet is not normalised, so the stored 2
// survives a run.
TEST(ExitSettings, OtherFlagIsWrittenBackAsItWasRead) {
    FakeSettingsStore store;
    EXPECT_TRUE(writeExitSettings(store, 2, 1357, 1155, "632").IsOk());
    EXPECT_EQ(store.writes(), (std::vector<std::string>{"write SaveSettings=2"}));
}

// Position and port are written only for flag 1, with the flag after them and a single commit at
// the end.
TEST(ExitSettings, FlagOneWritesPositionAndPortThenTheFlag) {
    FakeSettingsStore store;
    EXPECT_TRUE(writeExitSettings(store, 1, 1357.5f, 1155, "632").IsOk());
    EXPECT_EQ(store.log,
              (std::vector<std::string>{"write Left=1357.5", "write Top=1155", "write Port=632",
                                        "write SaveSettings=1", "commit"}));
}

// Uses one store for both directions, so the text written must be text the reader accepts. Both
// edges are exact in binary, which allows comparing with EXPECT_EQ.
TEST(ExitSettings, WrittenValuesComeBackAtTheNextStart) {
    FakeSettingsStore store;
    ASSERT_TRUE(writeExitSettings(store, 1, -45, 2310.5f, "956").IsOk());
    const StartupSettings s = readStartupSettings(store);
    EXPECT_TRUE(s.saveChecked);
    EXPECT_EQ(s.left, -45.0f);
    EXPECT_EQ(s.top, 2310.5f);
    EXPECT_EQ(s.port, "956");
}

// The store's message must reach the caller unchanged, as it is what explains the failure.
TEST(ExitSettings, ReportsAStoreThatCannotBeWritten) {
    FakeSettingsStore store;
    store.commitError = "Permission denied";
    const base::Status saved = writeExitSettings(store, 0, 0, 0, "888");
    EXPECT_FALSE(saved.IsOk());
    EXPECT_EQ(saved.Message(), "Permission denied");
}

// Toggling sets the flag from the new mark, so a stored 2 becomes 1, then 0, and does not come
// back.
TEST(SaveOption, TogglesFromTheMarkNotTheFlag) {
    SaveOption option{false, 2};  // "2" was stored: no mark
    option.toggle();
    EXPECT_TRUE(option.checked);
    EXPECT_EQ(option.flag, 1);
    option.toggle();
    EXPECT_FALSE(option.checked);
    EXPECT_EQ(option.flag, 0);
}

struct CentreCase {
    const char* name;
    double screen;
    double window;
    double edge;
};

class Centre : public ::testing::TestWithParam<CentreCase> {};

// The difference is rounded to a whole number, halves to even, and only then halved, so the edge
// itself may end in .5.
TEST_P(Centre, HalvesTheRoundedDifference) {
    EXPECT_EQ(centredEdge(GetParam().screen, GetParam().window), GetParam().edge);
}

// Traced: 9600 - 6885 = 2715, halved 1357.5. Both 2715.5 and 2716.5 round to 2716, giving 1358. A
// window wider than the screen gives a negative edge: 4800 - 6885 = -2085, halved -1042.5.
INSTANTIATE_TEST_SUITE_P(
    Screens, Centre,
    ::testing::Values(CentreCase{"width_9600_gives_1357_5", 9600, kFormWidthTwips, 1357.5},
                      CentreCase{"height_7200_gives_1155", 7200, kFormHeightTwips, 1155},
                      CentreCase{"difference_half_rounds_down_to_even", 9600.5, 6885, 1358},
                      CentreCase{"difference_half_rounds_up_to_even", 9601.5, 6885, 1358},
                      CentreCase{"window_larger_than_screen", 4800, 6885, -1042.5}),
    testing::RowName());

// ----- conversions

struct TextCase {
    const char* name;
    const char* text;
    double number;
};

class TextToNumber : public ::testing::TestWithParam<TextCase> {};

// Compares exactly: the whole numbers, up to fifteen digits, and 1357.5 are all representable in a
// double.
TEST_P(TextToNumber, ReadsTheNumber) {
    EXPECT_EQ(textToDouble(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextToNumber,
    ::testing::Values(TextCase{"plain_digits", "888", 888}, TextCase{"leading_zeros", "0888", 888},
                      TextCase{"fifteen_digits", "999999999999999", 999999999999999.0},
                      TextCase{"blanks_around", "  632 ", 632}, TextCase{"plus_sign", "+956", 956},
                      TextCase{"minus_sign", "-1", -1}, TextCase{"fraction", "1357.5", 1357.5},
                      TextCase{"exponent", "1e3", 1000}),
    testing::RowName());

// Blanks are accepted around a number but not inside it or alone, and an exponent needs digits.
// ADD_FAILURE does not leave the loop, so the remaining texts are still tried after one is wrongly
// accepted.
TEST(TextToNumber, RefusesTextThatIsNoNumber) {
    for (const char* text : {"", "   ", "abc", "88 8", "0x378", "-", "1e", "LPT1"}) {
        try {
            textToDouble(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const AutomationError& e) {
            EXPECT_STREQ(e.what(), "Type mismatch") << text;
        }
    }
}

// Halves go to the even neighbour on both sides of zero: 0.5 to 0, 1.5 to 2, -2.5 to -2. The range
// includes -32768, and -32769 throws.
TEST(TextToNumber, SixteenBitRoundsHalvesToEvenAndChecksRange) {
    EXPECT_EQ(textToInt16("0.5"), 0);
    EXPECT_EQ(textToInt16("1.5"), 2);
    EXPECT_EQ(textToInt16("-2.5"), -2);
    EXPECT_EQ(textToInt16("-32768"), -32768);
    EXPECT_THROW(textToInt16("-32769"), AutomationError);
}

// Whole numbers carry no decimal point, and positive ones have no blank where the sign would
// stand.
TEST(NumberToText, ShortestFormWithoutBlank) {
    EXPECT_EQ(singleToText(1357.5f), "1357.5");
    EXPECT_EQ(singleToText(1155.0f), "1155");
    EXPECT_EQ(singleToText(-30.0f), "-30");
    EXPECT_EQ(singleToText(0.0f), "0");
}

}  // namespace
}  // namespace pinlark
