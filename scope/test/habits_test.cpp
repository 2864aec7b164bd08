// Going to a typed time, the user's markers, and the time bar with its overview.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kittest/row_name.h"
#include "markers.h"
#include "overview.h"
#include "timebar.h"
#include "timeparse.h"

namespace scope {
namespace {

// Checks how a typed time becomes a tick, how markers are ordered and named, and the arithmetic of
// the time bar and its overview. The parts do not depend on each other, except that the time and
// marker tests share the tick scales below. Most checks are tables of plain inputs and results, so
// a new rule usually needs only a new row. The time bar is tested in both directions, from a span
// to a handle position and back to a start time.
struct TimeCase {
    const char* behaviour;
    std::string text;
    TickScale scale;
    uint64_t tick;
};

// The first number is the length of a tick in nanoseconds. On kPs 0.7 ns is 0.7 / 0.001 = 700
// ticks, and on kUs 2.5 ms is 2,500,000 / 1000 = 2500 ticks.
constexpr TickScale kNs{1, 1};
constexpr TickScale kPs{0.001, 0.001};
constexpr TickScale kUs{1000, 1};

class GoodTime : public testing::TestWithParam<TimeCase> {};

TEST_P(GoodTime, IsTheTickOfTheRecording) {
    const base::Result<uint64_t> tick = ParseTime(GetParam().text, GetParam().scale);
    // This must stop the test on a refusal, since the line after it reads the value that only a
    // successful result has.
    ASSERT_TRUE(tick.IsOk()) << tick.Message();
    EXPECT_EQ(tick.Value(), GetParam().tick);
}

// A bare number is already in ticks and is not scaled: 250 on picosecond ticks stays 250. Times
// with a unit are rounded, not cut, so 1600 fs is 1.6 ticks and gives 2. Three seconds are
// 3,000,000,000 ticks, more than a signed 32-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    TimeParse, GoodTime,
    testing::Values(TimeCase{"milliseconds with a fraction", "1.5 ms", kNs, 1'500'000},
                    TimeCase{"nanoseconds without a space", "200ns", kNs, 200},
                    TimeCase{"seconds", "3 s", kNs, 3'000'000'000},
                    TimeCase{"microseconds written us", "12 us", kNs, 12'000},
                    TimeCase{"microseconds written with the micro sign", "12 \u00b5s", kNs, 12'000},
                    TimeCase{"a bare number is ticks", "250", kPs, 250},
                    TimeCase{"ticks named", "250 ticks", kPs, 250},
                    TimeCase{"nanoseconds on picosecond ticks", "0.7ns", kPs, 700},
                    TimeCase{"femtoseconds round to the nearest tick", "1600 fs", kPs, 2},
                    TimeCase{"on microsecond ticks", "2.5 ms", kUs, 2500},
                    TimeCase{"space around is no matter", "  7 ns  ", kNs, 7},
                    TimeCase{"zero", "0 s", kNs, 0}),
    kittest::RowName());

struct BadTimeCase {
    const char* behaviour;
    std::string text;
    std::string says;  // a part of the message
};

class BadTime : public testing::TestWithParam<BadTimeCase> {};

// Each refusal has to name its own reason and also show an example of a time that would be
// accepted, so both parts of the message are looked for.
TEST_P(BadTime, IsRefusedWithWhatToWrite) {
    const base::Result<uint64_t> tick = ParseTime(GetParam().text, kNs);
    ASSERT_FALSE(tick.IsOk());
    EXPECT_NE(tick.Message().find(GetParam().says), std::string::npos) << tick.Message();
    EXPECT_NE(tick.Message().find("such as 1.5 ms"), std::string::npos) << tick.Message();
}

// Whatever follows the number is taken whole as the unit. So 5 5 ns is the number 5 with the unit
// "5 ns", and 1e30 is the number 1 with the unit "e30". Units are matched with their case. The
// last row comes to about 1e29 ticks, far above the 1.8e19 that 64 bits can count, and must be
// refused rather than wrap around.
INSTANTIATE_TEST_SUITE_P(
    TimeParse, BadTime,
    testing::Values(BadTimeCase{"nothing", "  ", "No time was given"},
                    BadTimeCase{"no number", "soon", "\"soon\" is no time"},
                    BadTimeCase{"a negative time", "-5 ns", "before the recording's time 0"},
                    BadTimeCase{"an unknown unit", "5 parsecs", "\"parsecs\" is no unit"},
                    BadTimeCase{"a unit in capitals is not guessed", "5 MS", "\"MS\" is no unit"},
                    BadTimeCase{"two numbers", "5 5 ns", "\"5 ns\" is no unit"},
                    BadTimeCase{"an exponent is not taken for a unit", "1e30",
                                "\"e30\" is no unit"},
                    BadTimeCase{"longer than any recording", "99999999999999999999 s",
                                "later than any recording"}),
    kittest::RowName());

// The list is sorted by time while names follow the order of adding, so the two orders differ
// here: M2 at 400 stands before M1 at 700.
TEST(Markers, AreKeptInOrderOfTimeAndNamedInOrderDropped) {
    Markers markers;
    EXPECT_EQ(markers.Add(700).name, "M1");
    EXPECT_EQ(markers.Add(400).name, "M2");
    EXPECT_EQ(markers.Add(900).name, "M3");
    EXPECT_EQ(markers.List(), (std::vector<Marker>{{"M2", 400}, {"M1", 700}, {"M3", 900}}));
    // One at a tick that has one already is that one.
    EXPECT_EQ(markers.Add(700).name, "M1");
    EXPECT_EQ(markers.List().size(), 3U);
    EXPECT_TRUE(markers.Remove("M1"));
    // The second removal finds nothing and reports that by returning false.
    EXPECT_FALSE(markers.Remove("M1"));
    // Names are not given twice while the markers last.
    EXPECT_EQ(markers.Add(100).name, "M4");
    // Only two markers were left when the one at 100 was added, yet it became M4. The number
    // therefore comes from a running count and not from the length of the list, which would have
    // given M3 a second time.
    EXPECT_EQ(markers.List(), (std::vector<Marker>{{"M4", 100}, {"M2", 400}, {"M3", 900}}));
    markers.Clear();
    EXPECT_TRUE(markers.List().empty());
    // Clearing also starts the count of names again.
    EXPECT_EQ(markers.Add(5).name, "M1");
}

TEST(Markers, ReadWithTheirTime) {
    EXPECT_EQ(MarkerText({"M2", 1500}, kNs), "M2  1.5 \u00b5s");
    EXPECT_EQ(MarkerText({"M1", 250}, kPs), "M1  250 ps");
}

}  // namespace
}  // namespace scope

namespace scope {
namespace {

struct BarCase {
    const char* behaviour;
    double start;
    double span;
    // Holds the maximum, the handle's share of the bar and the handle's position, in that order
    // and in steps of the bar.
    BarPosition bar;
};

class TimeBar : public testing::TestWithParam<BarCase> {};

// Over a recording from 1000 to 9000 (8000 long).
TEST_P(TimeBar, StandsForTheSpanShownAndBack) {
    const BarCase& c = GetParam();
    EXPECT_EQ(BarOf(c.start, c.span, 1000, 9000), c.bar);
    // With a maximum of 0 the handle fills the bar and has one position only, so there is no way
    // back to a start. The check also keeps std::clamp valid: a span of 16000 would give it an
    // upper bound of -7000 below its lower bound of 1000, which is undefined. The tolerance is the
    // time that one step stands for.
    if (c.bar.maximum > 0) {
        // Back to the start, as far as it lies within the recording.
        EXPECT_NEAR(StartOfBar(c.bar.value, c.span, 1000, 9000),
                    std::clamp(c.start, 1000.0, 9000 - c.span), 8000.0 / kBarSteps);
    }
}

// In each row the maximum and the handle's share add up to kBarSteps. A span of 2000 out of 8000
// takes a quarter and leaves three quarters to move in, and its start at 5000 is (5000 - 1000) /
// 8000, half of the bar. A span of almost nothing still gets one step.
INSTANTIATE_TEST_SUITE_P(
    TimeBar, TimeBar,
    testing::Values(
        BarCase{"the whole recording fills the bar", 1000, 8000, {0, kBarSteps, 0}},
        BarCase{"a longer span fills it too", 1000, 16000, {0, kBarSteps, 0}},
        BarCase{"the first half", 1000, 4000, {kBarSteps / 2, kBarSteps / 2, 0}},
        BarCase{"the second half", 5000, 4000, {kBarSteps / 2, kBarSteps / 2, kBarSteps / 2}},
        BarCase{"a quarter from the middle",
                5000,
                2000,
                {kBarSteps * 3 / 4, kBarSteps / 4, kBarSteps / 2}},
        BarCase{"a span too short for a step keeps a handle", 1000, 0.001, {kBarSteps - 1, 1, 0}},
        BarCase{"a start before the origin stands at the left",
                0,
                4000,
                {kBarSteps / 2, kBarSteps / 2, 0}}),
    kittest::RowName());

// A step is worth the same time wherever the handle stands: a quarter of the bar is 8000 / 4 =
// 2000 after the origin, hence 3000. Three quarters is the furthest position for this span, and
// 7000 + 2000 ends exactly at 9000.
TEST(TimeBar, AHandlePositionIsAStartInTheRecording) {
    EXPECT_DOUBLE_EQ(StartOfBar(0, 2000, 1000, 9000), 1000);
    EXPECT_DOUBLE_EQ(StartOfBar(kBarSteps / 4, 2000, 1000, 9000), 3000);
    EXPECT_DOUBLE_EQ(StartOfBar(kBarSteps * 3 / 4, 2000, 1000, 9000), 7000);
}

}  // namespace
}  // namespace scope

namespace scope {
namespace {

struct OverviewCase {
    const char* behaviour;
    // In order of time in each case, and a tick may occur twice, as in the last one.
    std::vector<uint64_t> changes;
    double origin;
    double end;
    int columns;
    std::vector<uint64_t> counts;
};

class Overview : public testing::TestWithParam<OverviewCase> {};

TEST_P(Overview, CountsTheChangesOfEachColumn) {
    const OverviewCase& c = GetParam();
    EXPECT_EQ(ChangesPerColumn(c.changes, c.origin, c.end, c.columns), c.counts);
}

// With four columns over 0 to 100 each is 25 wide and includes its left edge, so 25 counts in the
// second. The end, 100, would fall into a fifth column and is put into the last. No columns give
// an empty list. When origin and end are equal a column has no width to divide by, and the changes
// count in the first.
INSTANTIATE_TEST_SUITE_P(
    Overview, Overview,
    testing::Values(
        OverviewCase{"spread over four columns", {5, 30, 35, 60, 99}, 0, 100, 4, {1, 2, 1, 1}},
        OverviewCase{"a change on a column's edge falls in the later column",
                     {25, 50},
                     0,
                     100,
                     4,
                     {0, 1, 1, 0}},
        OverviewCase{
            "a change at the end falls in the last column", {100}, 0, 100, 4, {0, 0, 0, 1}},
        OverviewCase{"from a later origin", {1010, 1090}, 1000, 1100, 2, {1, 1}},
        OverviewCase{"no changes", {}, 0, 100, 3, {0, 0, 0}},
        OverviewCase{"no columns", {5}, 0, 100, 0, {}},
        OverviewCase{
            "a recording of no length has them in its first column", {7, 7}, 7, 7, 2, {2, 0}}),
    kittest::RowName());

TEST(Overview, ABusyColumnIsDarkerAndALoneChangeStillShows) {
    EXPECT_EQ(Shade(0, 1000), 0);
    EXPECT_EQ(Shade(1000, 1000), 255);
    // In plain proportion one change in a million would be 255 / 1,000,000 and round to 0, which
    // would hide it. A thousand would round to 0 as well, so the shade has to grow faster at small
    // counts for the order below to hold.
    EXPECT_GT(Shade(1, 1'000'000), 0);
    EXPECT_LT(Shade(1, 1'000'000), Shade(1000, 1'000'000));
    EXPECT_LT(Shade(1000, 1'000'000), Shade(1'000'000, 1'000'000));
    // A busiest count of 0 gives no shade instead of a division by zero.
    EXPECT_EQ(Shade(5, 0), 0);
}

}  // namespace
}  // namespace scope
