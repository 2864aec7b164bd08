// What the waveform's logic makes of another tool's file: times in its own unit down to
// femtoseconds, a vector's value in hex with its unknown digits, a real's number, and the cursor's
// reading of every kind of signal.
#include <gtest/gtest.h>

#include "capture/vcd.h"
#include "changeindex.h"
#include "gaps.h"
#include "kittest/row_name.h"
#include "lanepicture.h"
#include "lanes.h"
#include "measure.h"
#include "readout.h"

namespace scope {
namespace {

// Checks the texts the waveform shows for values, times and gaps, and the change index behind
// them. The first tests feed tables of cases straight to the formatting functions. The later ones
// mostly go through Mixed, which parses a small recording of a wire, an eight-bit vector and a
// real, at a timescale of the test's choice. Those tests name its signals by order of declaration,
// 0 to 2, and rest on its changes at ticks 7, 12, 15 and 20, so an edit to that text moves their
// expected values.
struct BusCase {
    const char* behaviour;
    std::string digits;
    std::string text;
};

class BusTexts : public testing::TestWithParam<BusCase> {};

TEST_P(BusTexts, ReadInHexWithTheUnknownDigits) {
    EXPECT_EQ(BusText(GetParam().digits), GetParam().text);
}

// Binary digits are taken in fours from the right, so 101010 splits into 10 and 1010 and reads 2A.
// A small x or z stands for a group that is wholly unknown, even a short top one such as the xx of
// xx0000. A capital marks a group that is only partly so, and X wins over Z when both occur.
INSTANTIATE_TEST_SUITE_P(
    Readout, BusTexts,
    testing::Values(BusCase{"eight bits", "10100101", "A5"}, BusCase{"one bit", "1", "1"},
                    BusCase{"a width that is no multiple of four", "101010", "2A"},
                    BusCase{"leading zeros stay", "000000000001", "001"},
                    BusCase{"a digit all x", "xxxx0011", "x3"},
                    BusCase{"a digit all z", "zzzz1111", "zF"},
                    BusCase{"some x in a digit", "1x01", "X"},
                    BusCase{"some z and no x", "z101", "Z"},
                    BusCase{"x and z in one digit read X", "xz01", "X"},
                    BusCase{"a short top digit all x", "xx0000", "x0"},
                    BusCase{"x extended over twelve bits", "xxxxxxxxxx01", "xxX"}),
    kittest::RowName());

struct FitCase {
    const char* behaviour;
    std::string text;
    std::size_t room;
    std::string shown;
};

class FittedTexts : public testing::TestWithParam<FitCase> {};

// Room is counted in characters, not bytes: the mark is one character, though it takes three bytes
// in UTF-8. DEADBEEF with room for 5 therefore keeps four digits and the mark. With room for 1 the
// text is empty, since a mark without a digit would tell nothing of the value.
TEST_P(FittedTexts, AreWholeOrCutWithAMark) {
    EXPECT_EQ(FittedText(GetParam().text, GetParam().room), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Readout, FittedTexts,
    testing::Values(FitCase{"fits with room to spare", "A5", 8, "A5"},
                    FitCase{"fits exactly", "DEADBEEF", 8, "DEADBEEF"},
                    FitCase{"too wide is cut with a mark", "DEADBEEF", 5, "DEAD\u2026"},
                    FitCase{"room for the mark and one digit", "DEADBEEF", 2, "D\u2026"},
                    FitCase{"no room for a digit and the mark", "DEADBEEF", 1, ""},
                    FitCase{"no room at all", "A5", 0, ""}),
    kittest::RowName());

TEST(Readout, RealsReadInFullPrecisionAndNoLonger) {
    EXPECT_EQ(RealText(3.5), "3.5");
    EXPECT_EQ(RealText(1e-3), "0.001");
    EXPECT_EQ(RealText(-2), "-2");
    EXPECT_EQ(RealText(1.5e300), "1.5e+300");
    EXPECT_EQ(RealText(12345.678), "12345.678");
    // Every digit a double holds, so the text reads back as the same number.
    EXPECT_EQ(RealText(1.0 / 3), "0.3333333333333333");
    // The sum is 0.30000000000000004 and needs 17 digits. A text cut to 16 would read back as 0.3,
    // another double, so the comparison is exact on purpose.
    EXPECT_EQ(std::stod(RealText(0.1 + 0.2)), 0.1 + 0.2);
}

struct FineCase {
    const char* behaviour;
    double ns;
    // Zero in all cases but the last. There it is 1e-6, a femtosecond in nanoseconds, and the text
    // keeps nine decimals of a microsecond so that the final 7 fs still show.
    double resolutionNs;
    // The length in nanoseconds of the smallest unit the text may use. With 1e-3 a time of 0.001
    // reads 1 ps, while with 1 a time of 0.5 stays 0.5 ns instead of turning into 500 ps. A zero
    // is written in this unit.
    double finestNs;
    std::string text;
};

class FineTimes : public testing::TestWithParam<FineCase> {};

TEST_P(FineTimes, UseUnitsDownToTheFinest) {
    const FineCase& c = GetParam();
    EXPECT_EQ(FormatTime(c.ns, c.resolutionNs, c.finestNs), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Readout, FineTimes,
    testing::Values(FineCase{"a picosecond", 0.001, 0, 1e-3, "1 ps"},
                    FineCase{"zero in picoseconds", 0, 0, 1e-3, "0 ps"},
                    FineCase{"femtoseconds", 1.5e-6, 0, 1e-6, "1.5 fs"},
                    FineCase{"nanoseconds stay nanoseconds", 2.5, 0, 1e-3, "2.5 ns"},
                    FineCase{"a nanosecond file has no picoseconds", 0.5, 0, 1, "0.5 ns"},
                    FineCase{"a femtosecond late in a microsecond", 1000.000007, 1e-6, 1e-6,
                             "1.000000007 \u00b5s"}),
    kittest::RowName());

// The vector's values are shorter than its eight bits and are extended on the left as VCD has it:
// b1010 becomes 00001010 and reads 0A, while bxz01 is filled with x to xxxxxz01 and reads xX. The
// closing #30 carries no change and only lets the recording run on after the last one at 20.
capture::Recording Mixed(std::string_view timescale) {
    return capture::ParseRecording(
        "$timescale " + std::string(timescale) +
            " $end\n$var wire 1 ! A $end\n$var wire 8 # bus [7:0] $end\n"
            "$var real 64 $ r $end\n$enddefinitions $end\n"
            "#0 0! bx # r0 $\n#7 1! b1010 # r3.5 $\n#12 bxz01 #\n#15 r1e-3 $\n#20 0!\n#30\n",
        "mixed.vcd");
}

struct TickCase {
    const char* behaviour;
    std::string timescale;
    double ticks;
    std::string text;
};

class TickTimes : public testing::TestWithParam<TickCase> {};

TEST_P(TickTimes, ReadInTheFilesUnit) {
    const TickCase& c = GetParam();
    EXPECT_EQ(FormatTicks(c.ticks, TickScaleOf(Mixed(c.timescale)), 1), c.text);
}

// The count is multiplied by the length of a tick before a unit is picked: 15 ticks of 100 us are
// 1500 us and read 1.5 ms, and 15 ticks of 10 ps read 150 ps.
INSTANTIATE_TEST_SUITE_P(
    Readout, TickTimes,
    testing::Values(TickCase{"picosecond ticks", "1 ps", 7, "7 ps"},
                    TickCase{"picosecond ticks past a nanosecond", "1 ps", 1500, "1.5 ns"},
                    TickCase{"ten picosecond ticks", "10 ps", 15, "150 ps"},
                    TickCase{"femtosecond ticks", "1 fs", 20, "20 fs"},
                    TickCase{"nanosecond ticks", "1 ns", 7, "7 ns"},
                    TickCase{"hundred microsecond ticks", "100 us", 15, "1.5 ms"},
                    TickCase{"second ticks", "1 s", 7, "7 s"}),
    kittest::RowName());

// The gap's two numbers are the ticks where it begins and ends, and the text tells their
// difference: 1600 - 100 is 1500 ps, written as 1.5 ns, while 300 ps stays below a nanosecond and
// keeps its unit.
TEST(Readout, AGapOfAPicosecondFileReadsInItsUnit) {
    EXPECT_EQ(GapText({100, 1600}, TickScaleOf(Mixed("1 ps"))), "no samples for 1.5 ns");
    EXPECT_EQ(GapText({100, 400}, TickScaleOf(Mixed("1 ps"))), "no samples for 300 ps");
}

// The frequency must come from the scaled time, not from bare ticks: 5 ticks of 1 ps are 5e-12 s,
// and one over that is 2e11 Hz, or 200 GHz.
TEST(Readout, DeltaOfPicosecondCursors) {
    const TickScale scale = TickScaleOf(Mixed("1 ps"));
    EXPECT_EQ(CursorTimesText(2, 7, scale), "A 2 ps  B 7 ps");
    EXPECT_EQ(DeltaText(2, 7, scale), "\u0394t 5 ps  1/\u0394t 200 GHz");
}

struct ReadoutCase {
    const char* behaviour;
    uint64_t tick;
    std::string text;
};

class ForeignReadout : public testing::TestWithParam<ReadoutCase> {};

TEST_P(ForeignReadout, ShowsEverySignalsValue) {
    const capture::Recording recording = Mixed("1 ps");
    const ChangeIndex index(recording);
    EXPECT_EQ(CursorReadout(index, LaneRows(recording.Names()), GetParam().tick), GetParam().text);
}

// A change counts from its own tick on, so tick 6 still shows the old values and tick 7 the new
// ones. A signal without a change at the tick keeps its last value, as r keeps 3.5 at 12. Past the
// end at 30 the last values stand.
INSTANTIATE_TEST_SUITE_P(
    Readout, ForeignReadout,
    testing::Values(
        ReadoutCase{"at the start", 0, "t = 0 ps | Signals: A=0 bus[7:0]=xx r=0"},
        ReadoutCase{"just before a change", 6, "t = 6 ps | Signals: A=0 bus[7:0]=xx r=0"},
        ReadoutCase{"at a change", 7, "t = 7 ps | Signals: A=1 bus[7:0]=0A r=3.5"},
        ReadoutCase{"x and z digits", 12, "t = 12 ps | Signals: A=1 bus[7:0]=xX r=3.5"},
        ReadoutCase{"a small real", 16, "t = 16 ps | Signals: A=1 bus[7:0]=xX r=0.001"},
        ReadoutCase{"after the end", 40, "t = 40 ps | Signals: A=0 bus[7:0]=xX r=0.001"}),
    kittest::RowName());

// A bus lane's picture: a crossing at each change and, for each run, the value it shows.
TEST(BusLane, EachRunKnowsItsValue) {
    const capture::Recording recording = Mixed("1 ps");
    const ChangeIndex index(recording);
    TimeView view;
    view.SetWidth(30);
    // Thirty ticks over a width of 30 give one column to each tick, which is why the strokes below
    // carry the change times 7 and 12 unaltered.
    view.SetRange(0, 30);
    view.ShowAll();
    const LanePicture picture = DrawLane(index.Changes(1), index.LevelsAfter(1), 0,
                                         index.LineAt(1, 0), index.EndNs(), view);
    // The vector changes twice after its first value, which makes three runs: 0 to 7, 7 to 12 and
    // 12 to the end.
    ASSERT_EQ(picture.levels.size(), 3U);
    EXPECT_EQ(picture.values, (std::vector<std::size_t>{0, 1, 2}));
    // All x at first: no value, drawn as unknown; then a value.
    EXPECT_TRUE(picture.levels[0].unknown);
    // The second run holds 00001010, which has no unknown digit.
    EXPECT_FALSE(picture.levels[1].unknown);
    EXPECT_EQ(picture.strokes, (std::vector<EdgeStroke>{{7, 7, 1}, {12, 12, 1}}));
}

// Edges of a vector and of a real are changes of their values, found like a wire's.
TEST(ChangeIndex, EdgesOfEveryKind) {
    const capture::Recording recording = Mixed("1 ps");
    const ChangeIndex index(recording);
    EXPECT_EQ(index.Next(0, 1), 7U);
    // The search starts strictly after the given time; if a change at that time counted, stepping
    // from edge to edge would stay at 7 for good.
    EXPECT_EQ(index.Next(7, 1), 12U);
    // The recording goes on to change at 15 and 20, but in other signals, and those must not be
    // found for this one.
    EXPECT_EQ(index.Next(12, 1), std::nullopt);
    EXPECT_EQ(index.Previous(20, 2), 15U);
    // Without a signal the changes of all of them are merged. Tick 7 appears once though three
    // signals change there, and the first values at 0 are no changes. The span is copied to a
    // vector because std::span has no comparison of its own.
    const std::span<const uint64_t> any = index.Changes(std::nullopt);
    EXPECT_EQ(std::vector<uint64_t>(any.begin(), any.end()),
              (std::vector<uint64_t>{7, 12, 15, 20}));
}

// A thousand lanes, each a wire: the index answers for the last as for the first.
TEST(ChangeIndex, AThousandSignals) {
    std::string text = "$var wire 1 ! s0 $end\n";
    for (std::size_t i = 1; i < 1000; ++i) {
        text += "$var wire 1 " + capture::VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
    }
    // Only the first and the last signal are given values. The last falls to 0 at the start and
    // both are 1 from tick 5, so an index that mixed up signals far apart would show it.
    text += "$enddefinitions $end\n#0 0" + capture::VcdIdentifier(999) + "\n#5 1" +
            capture::VcdIdentifier(999) + " 1!\n#9\n";
    const capture::Recording recording = capture::ParseRecording(text, "many.vcd");
    const ChangeIndex index(recording);
    EXPECT_EQ(index.LineAt(999, 4), LineLevel::Low);
    EXPECT_EQ(index.LineAt(999, 5), LineLevel::High);
    EXPECT_EQ(index.LineAt(0, 5), LineLevel::High);
    // Next takes the time first and the signal second, the reverse of LineAt above.
    EXPECT_EQ(index.Next(0, 999), 5U);
    EXPECT_EQ(LaneRows(recording.Names()).size(), 1001U);  // a heading and the lanes
}

}  // namespace
}  // namespace scope
