// The gap list of a whole capture: which gaps it keeps when there are more than its bound, which
// it never lists, and the histogram of their lengths.
#include <gtest/gtest.h>

#include <vector>

#include "capture/gap_list.h"
#include "kittest/row_name.h"

namespace capture {
namespace {

struct GapListRow {
    const char* what;
    std::size_t bound;
    // A gap of exactly this length is still listed. With 100, {200, 300} stays, while {0, 99} at
    // 99 ns and {400, 450} at 50 ns are passed over.
    uint64_t minLengthNs;
    std::vector<Gap> offered;  // in the order a capture hands them
    std::vector<Gap> kept;     // in order of time
    // Counts the gaps long enough to list that are missing at the end, whether turned away on
    // arrival or pushed out later, so kept and leftOut together make up the offered gaps that
    // reach minLengthNs.
    uint64_t leftOut;
};

class GapListTest : public testing::TestWithParam<GapListRow> {};

TEST_P(GapListTest, KeepsTheLongestInOrderOfTime) {
    const GapListRow& row = GetParam();
    GapList list(row.bound, row.minLengthNs);
    for (const Gap& gap : row.offered) {
        list.Add(gap);
    }
    EXPECT_EQ(list.InTimeOrder(), row.kept);
    EXPECT_EQ(list.LeftOut(), row.leftOut);
    EXPECT_LE(list.Size(), row.bound);
}

// In the replacing row the lengths are 2, 3, 1 and 100 with room for two. The 1 is turned away and
// the 100 pushes out the 2, which leaves two gaps out. A tie pushes nothing out, so the order of
// offered matters.
INSTANTIATE_TEST_SUITE_P(
    Capture, GapListTest,
    testing::Values(
        GapListRow{"within the bound every gap is kept",
                   3,
                   0,
                   {{10, 20}, {30, 35}},
                   {{10, 20}, {30, 35}},
                   0},
        // The first gaps are short, a later one long: the list covers the whole capture.
        GapListRow{"a later longer gap replaces the shortest",
                   2,
                   0,
                   {{10, 12}, {20, 23}, {30, 31}, {900, 1000}},
                   {{20, 23}, {900, 1000}},
                   2},
        GapListRow{"of gaps as long, the earlier stay",
                   2,
                   0,
                   {{10, 15}, {20, 25}, {30, 35}},
                   {{10, 15}, {20, 25}},
                   1},
        GapListRow{"gaps shorter than a tick are never listed nor counted as left out",
                   4,
                   100,
                   {{0, 99}, {200, 300}, {400, 450}},
                   {{200, 300}},
                   0},
        GapListRow{"handed out of order, kept in order of time",
                   3,
                   0,
                   {{500, 600}, {100, 250}},
                   {{100, 250}, {500, 600}},
                   0},
        GapListRow{"a bound of none keeps nothing", 0, 0, {{0, 5}}, {}, 1}),
    kittest::RowName{});

// A long run: 1,000 gaps growing longer into a list of 100 keeps the last 100, in order.
TEST(GapList, AManyTimesFullListEndsWithTheLongestOfTheWholeRun) {
    GapList list(100);
    for (uint64_t i = 0; i < 1000; ++i) {
        // Gap i is 10 + i long, at most 1,009, so gaps 10,000 apart do not overlap. Each is longer
        // than those before it, so once the list is full every Add pushes out the oldest gap.
        list.Add({i * 10'000, i * 10'000 + 10 + i});
    }
    const std::vector<Gap> kept = list.InTimeOrder();
    ASSERT_EQ(kept.size(), 100U);
    // Of 1,000 gaps the first 900 are pushed out, so i runs from 900 to 999 in what is left.
    EXPECT_EQ(kept.front().startNs, 900U * 10'000);
    EXPECT_EQ(kept.back().startNs, 999U * 10'000);
    EXPECT_EQ(list.LeftOut(), 900U);
}

struct HistogramRow {
    const char* what;
    uint64_t lengthNs;
    // Index into GapHistogram::counts. Bin 0 ends below 10 us, each next bound is ten times
    // higher, and bin 4 is open at the top. 500,000 ns lies between 100 us and 1 ms, so it falls
    // in bin 2.
    std::size_t bin;
};

class GapHistogramTest : public testing::TestWithParam<HistogramRow> {};

TEST_P(GapHistogramTest, CountsALengthInItsDecade) {
    GapHistogram histogram;
    histogram.Add(GetParam().lengthNs);
    // Comparing whole histograms also catches a length counted in a second bin.
    GapHistogram expected;
    expected.counts[GetParam().bin] = 1;
    EXPECT_EQ(histogram, expected);
    EXPECT_EQ(histogram.Total(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Capture, GapHistogramTest,
                         testing::Values(HistogramRow{"short", 2'000, 0},
                                         HistogramRow{"just under 10 us", 9'999, 0},
                                         HistogramRow{"10 us", 10'000, 1},
                                         HistogramRow{"half a millisecond", 500'000, 2},
                                         HistogramRow{"1 ms", 1'000'000, 3},
                                         HistogramRow{"just under 10 ms", 9'999'999, 3},
                                         HistogramRow{"10 ms", 10'000'000, 4},
                                         HistogramRow{"a second", 1'000'000'000, 4}),
                         kittest::RowName{});

TEST(GapHistogram, TextNamesEveryDecade) {
    GapHistogram histogram;
    histogram.Add(5);
    histogram.Add(50'000'000);
    histogram.Add(60'000'000);
    // 5 ns lands in the first bin and the 50 ms and 60 ms gaps in the open last one. Empty decades
    // are still written, with 0.
    EXPECT_EQ(histogram.Text(), "gap lengths <10us 1, <100us 0, <1ms 0, <10ms 0, >=10ms 2");
}

}  // namespace
}  // namespace capture
