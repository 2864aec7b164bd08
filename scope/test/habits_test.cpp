// Going to a typed time and the user's markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kittest/row_name.h"
#include "markers.h"
#include "timeparse.h"

namespace scope {
namespace {

struct TimeCase {
    const char* behaviour;
    std::string text;
    TickScale scale;
    uint64_t tick;
};

constexpr TickScale kNs{1, 1};
constexpr TickScale kPs{0.001, 0.001};
constexpr TickScale kUs{1000, 1};

class GoodTime : public testing::TestWithParam<TimeCase> {};

TEST_P(GoodTime, IsTheTickOfTheRecording) {
    const base::Result<uint64_t> tick = ParseTime(GetParam().text, GetParam().scale);
    ASSERT_TRUE(tick.IsOk()) << tick.Message();
    EXPECT_EQ(tick.Value(), GetParam().tick);
}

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

TEST_P(BadTime, IsRefusedWithWhatToWrite) {
    const base::Result<uint64_t> tick = ParseTime(GetParam().text, kNs);
    ASSERT_FALSE(tick.IsOk());
    EXPECT_NE(tick.Message().find(GetParam().says), std::string::npos) << tick.Message();
    EXPECT_NE(tick.Message().find("such as 1.5 ms"), std::string::npos) << tick.Message();
}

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
    EXPECT_FALSE(markers.Remove("M1"));
    // Names are not given twice while the markers last.
    EXPECT_EQ(markers.Add(100).name, "M4");
    EXPECT_EQ(markers.List(), (std::vector<Marker>{{"M4", 100}, {"M2", 400}, {"M3", 900}}));
    markers.Clear();
    EXPECT_TRUE(markers.List().empty());
    EXPECT_EQ(markers.Add(5).name, "M1");
}

TEST(Markers, ReadWithTheirTime) {
    EXPECT_EQ(MarkerText({"M2", 1500}, kNs), "M2  1.5 \u00b5s");
    EXPECT_EQ(MarkerText({"M1", 250}, kPs), "M1  250 ps");
}

}  // namespace
}  // namespace scope
