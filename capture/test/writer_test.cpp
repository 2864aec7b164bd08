// The file's time unit, how changes land on its ticks, and the CSV format.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/status.h"
#include "capture/vcd.h"
#include "capture/writer.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

// A zero in ns can mark a refusal because no accepted scale is zero: the smallest row read is 1
// ns.
struct TimescaleRow {
    const char* what;
    const char* text;
    uint64_t ns;  // 0: refused
};

class TimescaleTest : public testing::TestWithParam<TimescaleRow> {};

TEST_P(TimescaleTest, ReadsOrRefuses) {
    const TimescaleRow& row = GetParam();
    const base::Result<uint64_t> ns = ParseTimescale(row.text);
    // The message is taken before the branch because a refused row checks its wording and an
    // accepted row prints it if the check fails.
    const std::string& error = ns.Message();
    if (row.ns == 0) {
        EXPECT_FALSE(ns.IsOk());
        // A refusal has to say which scales are accepted and also quote the text it was given, so
        // both parts are looked for.
        EXPECT_NE(error.find("1, 10 or 100 times ns, us, ms or s"), std::string::npos) << error;
        EXPECT_NE(error.find(row.text), std::string::npos) << error;
    } else {
        ASSERT_TRUE(ns.IsOk()) << error;
        EXPECT_EQ(ns.Value(), row.ns);
        // The round trip holds the two functions together: 10'000 is written as "10 us", blank
        // included, and must parse to 10'000 again. The assertion after it stops the row before
        // Value() is asked of a refused result.
        const base::Result<uint64_t> back = ParseTimescale(TimescaleText(ns.Value()));
        ASSERT_TRUE(back.IsOk()) << TimescaleText(ns.Value());
        EXPECT_EQ(back.Value(), ns.Value()) << "the written form reads back";
    }
}

// The number and the unit are judged as written, not by their product: "1000ns" is refused
// although it equals the accepted "1us". "1ps" has no whole number of nanoseconds to be returned
// as.
INSTANTIATE_TEST_SUITE_P(
    Units, TimescaleTest,
    testing::Values(
        TimescaleRow{"one ns", "1ns", 1}, TimescaleRow{"ten ns", "10ns", 10},
        TimescaleRow{"a hundred ns", "100ns", 100}, TimescaleRow{"one us", "1us", 1'000},
        TimescaleRow{"with a blank", "10 us", 10'000},
        TimescaleRow{"a hundred ms", "100ms", 100'000'000},
        TimescaleRow{"one s", "1s", 1'000'000'000}, TimescaleRow{"no unit", "100", 0},
        TimescaleRow{"no number", "us", 0}, TimescaleRow{"not a power of ten", "5us", 0},
        TimescaleRow{"a thousand", "1000ns", 0}, TimescaleRow{"finer than ns", "1ps", 0},
        TimescaleRow{"unknown unit", "1 min", 0}, TimescaleRow{"empty", "", 0}),
    kittest::RowName{});

// These values need not be scales that ParseTimescale accepts: 1'500 is no multiple of 1'000, so
// it stays "1500 ns", a number the parser's rule of 1, 10 or 100 excludes.
struct TimescaleTextRow {
    const char* what;
    uint64_t ns;
    const char* text;
};

class TimescaleTextTest : public testing::TestWithParam<TimescaleTextRow> {};

TEST_P(TimescaleTextTest, NamesTheLargestUnitThatDividesIt) {
    EXPECT_EQ(TimescaleText(GetParam().ns), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Units, TimescaleTextTest,
                         testing::Values(TimescaleTextRow{"one ns", 1, "1 ns"},
                                         TimescaleTextRow{"a hundred ns", 100, "100 ns"},
                                         TimescaleTextRow{"one us", 1'000, "1 us"},
                                         TimescaleTextRow{"ten us", 10'000, "10 us"},
                                         TimescaleTextRow{"a hundred ms", 100'000'000, "100 ms"},
                                         TimescaleTextRow{"one s", 1'000'000'000, "1 s"},
                                         TimescaleTextRow{"ten s", 10'000'000'000, "10 s"},
                                         TimescaleTextRow{"no unit divides it but ns", 1'500,
                                                          "1500 ns"}),
                         kittest::RowName{});

// About what one access resolves: a microsecond through the hardware, a hundred nanoseconds or
// less on the simulation, fine enough for a 100 ns set-up time.
TEST(Timescale, DefaultsToWhatAnAccessOfTheModeResolves) {
    for (const char* mode : {"ppdev", "direct", "devport", "auto"}) {
        EXPECT_EQ(DefaultTimescaleNs(mode), 1'000U) << mode;
    }
    // Only an upper bound here, but the tick limit in the loop below closes the other side:
    // 10'000'000'000 / 99 is 101'010'101, over the limit, so 100 is the one value for "sim" that
    // passes both.
    EXPECT_LE(DefaultTimescaleNs("sim"), 100U);
    // A 10 s capture at the default stays within 1e8 ticks, what tools expand in seconds.
    for (const char* mode : {"ppdev", "direct", "devport", "auto", "sim"}) {
        // At 1'000 ns the ten seconds are 10'000'000 ticks; at 100 ns they are exactly the
        // 100'000'000 allowed.
        EXPECT_LE(10'000'000'000 / DefaultTimescaleNs(mode), 100'000'000U) << mode;
    }
}

// An empty ns means the comments state no usable interval, which is kept apart from an interval of
// some number.
struct IntervalRow {
    const char* what;
    std::vector<std::string> comments;
    std::optional<uint64_t> ns;
};

class SamplingIntervalTest : public testing::TestWithParam<IntervalRow> {};

TEST_P(SamplingIntervalTest, ReadsTheIntervalTheHeaderStates) {
    EXPECT_EQ(SamplingIntervalOf(GetParam().comments), GetParam().ns);
}

// The first row puts the interval in the second comment, so the search may not stop at the first.
// An interval of 0 is written in a form that reads back as not known, and a number without "ns"
// after it is dropped rather than taken as nanoseconds.
INSTANTIATE_TEST_SUITE_P(
    Writer, SamplingIntervalTest,
    testing::Values(IntervalRow{"as written", {"access mode sim", SamplingIntervalText(11)}, 11},
                    IntervalRow{
                        "inside a longer comment",
                        {"achieved rate 9 samples per second, sampling interval 1200 ns, gap"},
                        1200},
                    IntervalRow{"not known", {SamplingIntervalText(0)}, std::nullopt},
                    IntervalRow{"no unit", {"sampling interval 12"}, std::nullopt},
                    IntervalRow{"another unit", {"sampling interval 12 us"}, std::nullopt},
                    IntervalRow{"none", {"access mode ppdev"}, std::nullopt}),
    kittest::RowName{});

// timesNs and ticks pair up by index, one tick for each change.
struct TickRow {
    const char* what;
    uint64_t scaleNs;
    std::vector<uint64_t> timesNs;  // changes, in order
    std::vector<uint64_t> ticks;
};

class TickTest : public testing::TestWithParam<TickRow> {};

TEST_P(TickTest, PlacesEveryChangeOnItsOwnRisingTick) {
    const TickRow& row = GetParam();
    TickPlacer placer(row.scaleNs);
    // Start gives tick 0 to the first levels, which is why a change at 100 ns, nearest to tick 0,
    // is placed on tick 1.
    placer.Start();
    std::vector<uint64_t> ticks;
    for (uint64_t t : row.timesNs) {
        ticks.push_back(placer.Place(t));
    }
    EXPECT_EQ(ticks, row.ticks);
}

// At 1'000 ns a tick, 2'500 lies halfway and goes up to 3, not to the even 2. 5'100 and 5'200 both
// round to 5, which is taken, so they get 6 and 7; 9'000 rounds to 9, already past 7, and keeps
// its own tick. The shift therefore lasts only as long as the crowding.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickTest,
    testing::Values(TickRow{"rounds to the nearest tick", 1'000, {1'400, 2'500, 9'499}, {1, 3, 9}},
                    TickRow{"a change at time zero goes after the first levels", 1'000, {100}, {1}},
                    TickRow{"changes within one tick take the next ones",
                            1'000,
                            {5'000, 5'100, 5'200},
                            {5, 6, 7}},
                    TickRow{"bumped times catch up after a pause",
                            1'000,
                            {5'000, 5'100, 5'200, 9'000},
                            {5, 6, 7, 9}},
                    TickRow{"a nanosecond scale keeps the times", 1, {1, 2, 77}, {1, 2, 77}}),
    kittest::RowName{});

// file_ is built from dir_, so dir_ must stay declared first. Both outlive the writers, which are
// locals of the test bodies.
class WriterFileTest : public testing::Test {
protected:
    kittest::TempDir dir_{"writer"};
    std::filesystem::path file_ = dir_.path() / "out";
};

// Two edges of one line 200 ns apart are both in a file at 1 us, each on its own time stamp.
TEST_F(WriterFileTest, AVcdAtACoarseScaleKeepsEveryEdge) {
    {
        // The inner block destroys the writer before the file is read, so the text compared is the
        // finished one. Bit 0 of the levels is the first name, A, and bit 1 is B.
        VcdWriter writer(CreateOutputFile(file_), file_, {"A", "B"}, {}, 0, 1'000);
        writer.Start(0b00);
        writer.Change(3'000, 0b01);
        writer.Change(3'200, 0b00);
        // 3'000, 3'200 and 3'300 all round to tick 3 and so land on 3, 4 and 5. Only the wire that
        // differs from the levels before is written: here B alone.
        writer.Change(3'300, 0b10);
        writer.Finish(10'400);
    }
    const std::string text = kittest::ReadWholeFile(file_);
    EXPECT_NE(text.find("$timescale 1 us $end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$end\n#3\n1!\n#4\n0!\n#5\n1\"\n#10\n"), std::string::npos) << text;
    const Trace back = ParseVcd(text, "out");
    EXPECT_EQ(back.samples.size(), 4U);
    // The end given as 10'400 was rounded to tick 10, so it reads back as 10'000: times in the
    // file are only as fine as its scale.
    EXPECT_EQ(back.endNs, 10'000U);
}

TEST_F(WriterFileTest, CsvHasAHeaderThenOneRowPerChange) {
    {
        CsvWriter writer(CreateOutputFile(file_), file_, {"nStrobe", "D,0", "B"}, 1'000);
        writer.Start(0b001);
        writer.Change(1'500, 0b001);  // nothing changed: no row
        writer.Change(2'000'000, 0b011);
        // 2'000'100 rounds to the same microsecond as the change before it, so its row moves on to
        // 0.002001. The scale also sets the decimals: six at 1'000 ns, nine at 1 ns.
        writer.Change(2'000'100, 0b110);
        writer.Finish(5'000'000, "not kept in a CSV");
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_),
              "time_s,nStrobe,\"D,0\",B\n"
              "0.000000,1,0,0\n"
              "0.002000,1,1,0\n"
              "0.002001,0,1,1\n"
              "0.005000,0,1,1\n")
        << "the last row is the end of the recording";
}

// A recording whose last change is at its end has no row more for the end.
TEST_F(WriterFileTest, CsvEndsAtTheLastChangeWhenThatIsTheEnd) {
    {
        CsvWriter writer(CreateOutputFile(file_), file_, {"A"}, 1'000);
        writer.Start(0);
        writer.Change(3'000, 1);
        // The end falls on the row already written for 3'000, so repeating it would give two rows
        // with one time.
        writer.Finish(3'000);
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_), "time_s,A\n0.000000,0\n0.000003,1\n");
}

// The gap comments list only gaps of at least a tick, in order of time; the straddle comments name
// the tick of the change they mark, and sigrok-style readers meet both only after every change.
TEST_F(WriterFileTest, AVcdListsGapsOfATickOrMoreAndNamesStraddles) {
    {
        VcdWriter writer(CreateOutputFile(file_), file_, {"A", "B"}, {}, 0, 100);
        writer.Start(0);
        // 50 ns against a tick of 100 ns.
        writer.Gap(9'000, 9'050);  // shorter than a tick: not listed
        writer.Change(10'000, 1);
        writer.Straddle(10'000);
        writer.Gap(20'000, 70'000);
        writer.Gap(1'000, 1'300);  // handed later, listed first
        writer.Change(80'000, 3);
        writer.Finish(90'000);
    }
    const std::string text = kittest::ReadWholeFile(file_);
    // Times are divided by the 100 ns scale: the gap from 1'000 to 1'300 becomes 10 to 13, the
    // straddle at 10'000 becomes 100, and the end at 90'000 becomes #900, with the comments after
    // it.
    EXPECT_NE(text.find("#900\n$comment gap 10 13 $end\n$comment gap 200 700 $end\n"
                        "$comment straddle 100 $end\n"),
              std::string::npos)
        << text;
    // The dropped gap would have begun at 9'000 / 100 = 90; the blank after the number keeps a
    // longer number from matching.
    EXPECT_EQ(text.find("gap 90 "), std::string::npos) << text;
    const Trace back = ParseVcd(text, "out");
    // All the times kept are multiples of 100 ns, so they come back from ticks without loss.
    EXPECT_EQ(back.gaps, (std::vector<Gap>{{1'000, 1'300}, {20'000, 70'000}}));
    EXPECT_EQ(back.straddles, (std::vector<uint64_t>{10'000}));
}

// With a trigger later than time 0 the times count from it: earlier rows are negative.
TEST_F(WriterFileTest, CsvTimesCountFromTheirZero) {
    {
        // The last argument is the zero that is subtracted: 2'750'000'001 becomes 1.250000001, and
        // the first levels at time 0 become -1.5. The scale of 1 ns is needed for that last digit
        // to survive.
        CsvWriter writer(CreateOutputFile(file_), file_, {"A"}, 1, 1'500'000'000);
        writer.Start(1);
        writer.Change(1'500'000'000, 0);
        writer.Change(2'750'000'001, 1);
        writer.Finish(3'000'000'000);
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_),
              "time_s,A\n"
              "-1.500000000,1\n"
              "0.000000000,0\n"
              "1.250000001,1\n"
              "1.500000000,1\n");
}

TEST_F(WriterFileTest, CsvRefusesChangesOutOfOrder) {
    CsvWriter writer(CreateOutputFile(file_), file_, {"A"});
    // Changes are accepted only between Start and Finish; this one comes before, the last one in
    // the test after.
    EXPECT_THROW(writer.Change(5, 1), VcdError);
    writer.Start(0);
    writer.Change(5, 1);
    // An equal time is refused as well as an earlier one. This concerns the times handed in, not
    // their ticks: different times that share a tick are moved on instead. The refusal leaves the
    // writer usable, as Finish still succeeds.
    EXPECT_THROW(writer.Change(5, 0), VcdError);
    writer.Finish(9);
    EXPECT_THROW(writer.Change(10, 0), VcdError);
}

// What Flush hands on is in the file before the writer is finished or gone, so a process killed
// later leaves it behind.
TEST_F(WriterFileTest, FlushPutsWhatWasRecordedInTheFile) {
    VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {}, 0, 1'000);
    writer.Start(0);
    writer.Change(7'000, 1);
    EXPECT_EQ(kittest::ReadWholeFile(file_).find("#7\n1!\n"), std::string::npos)
        << "buffered before the flush";
    writer.Flush();
    // The writer is still open and unfinished here, so the reader must accept a file that has no
    // closing time stamp.
    const Trace partial = ReadVcd(file_);
    // Asserted, not just expected, since the next check indexes the second sample.
    ASSERT_EQ(partial.samples.size(), 2U);
    EXPECT_EQ(partial.samples[1], (Sample{7'000, 1}));
    EXPECT_TRUE(partial.warning.empty()) << "a flush ends at a line's end";
}

}  // namespace
}  // namespace capture
