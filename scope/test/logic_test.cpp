// The waveform's logic without widgets: the time view's zoom, pan and follow, the lanes' order
// and places, the texts of times and of the cursor, and the live recording.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "capture/trace.h"
#include "changeindex.h"
#include "fileinfo.h"
#include "gaps.h"
#include "handshakescript.h"
#include "kittest/row_name.h"
#include "lanepicture.h"
#include "lanes.h"
#include "livetrace.h"
#include "measure.h"
#include "printer.h"
#include "readout.h"
#include "timeview.h"

namespace scope {
namespace {

// 1000 pixels over a recording of 0..10,000 ns, all shown: 10 ns per pixel.
TimeView TenNsPerPixel() {
    // Starting point for the zoom, pan and gap tests. 10,000 ns over 1,000 pixels makes x 250
    // stand for 2,500 ns. The expected numbers in the tables below rest on this width and range,
    // so changing either one means working those rows out again.
    TimeView view;
    view.SetWidth(1000);
    view.SetRange(0, 10'000);
    view.ShowAll();
    return view;
}

// One zoom, applied to a view that already starts at 500 with a span of 5,000. The factor
// multiplies the span, so a value below 1 zooms in and a value above 1 zooms out.
struct ZoomCase {
    // Handed to gtest unchanged as the row's test name, which may hold only letters, digits and
    // underscores and must be unique in the suite. That is why these texts have no spaces.
    const char* behaviour;
    double x;
    double factor;
    double start;  // expected
    double span;
};

class Zoom : public testing::TestWithParam<ZoomCase> {};

// Each row zooms twice, first to reach a view that can move both ways and then by the row's own x
// and factor. Start and span are compared for each row, the time under the mouse only where no
// limit came into play.
TEST_P(Zoom, KeepsThePointUnderTheMouseWithinTheLimits) {
    const ZoomCase& c = GetParam();
    TimeView view = TenNsPerPixel();
    // Pixel 100 lies at 1,000 ns. With the span halved there are 5 ns per pixel, and 1,000 - 100 *
    // 5 gives the start of 500.
    view.ZoomAround(100, 0.5);  // 0..10,000 cannot move by a zoom in at the left: start 500
    const double before = view.TimeAt(c.x);
    view.ZoomAround(c.x, c.factor);
    EXPECT_DOUBLE_EQ(view.StartNs(), c.start);
    EXPECT_DOUBLE_EQ(view.SpanNs(), c.span);
    // A view that touches either end of the recording may have been pushed there, and then the
    // point under the mouse has to move. The row with factor 1.95 ends at 250 + 9,750 = 10,000, so
    // it skips this check.
    if (c.start > 0 && c.start + c.span < 10'000) {
        EXPECT_NEAR(view.TimeAt(c.x), before, 1e-6) << "the point under the mouse moved";
    }
}

// In the first row the span becomes 2,500, or 2.5 ns per pixel, and 2,500 - 400 * 2.5 puts the
// start at 1,500. With factor 1.95 the span is 9,750; from 500 it would reach 10,250, so the start
// moves back by 250. A factor of 100 asks for 500,000 ns and gets the whole recording.
INSTANTIATE_TEST_SUITE_P(
    TimeView, Zoom,
    testing::Values(
        // Before each row: start 500, span 5,000 (5 ns per pixel); under x=400 lies 2,500 ns.
        ZoomCase{"in_around_the_middle_keeps_its_time", 400, 0.5, 1500, 2500},
        ZoomCase{"in_around_the_left_edge_keeps_the_start", 0, 0.1, 500, 500},
        ZoomCase{"in_around_the_right_edge_keeps_the_end", 1000, 0.5, 3000, 2500},
        ZoomCase{"in_stops_at_the_least_span", 400, 1e-9, 2500 - 400 * TimeView::kMinSpanNs / 1000,
                 TimeView::kMinSpanNs},
        ZoomCase{"out_stops_at_the_recording", 400, 100, 0, 10'000},
        ZoomCase{"out_past_the_start_is_held_at_the_start", 0, 1.5, 500, 7500},
        ZoomCase{"out_past_the_end_is_held_at_the_end", 0, 1.95, 250, 9750},
        ZoomCase{"a_factor_of_zero_changes_nothing", 400, 0, 500, 5000}),
    [](const testing::TestParamInfo<ZoomCase>& row) { return row.param.behaviour; });

// At 10 ns per pixel x 250 is 2,500 ns and 7,500 ns is x 750. The last line goes there and back,
// so the two mappings must be inverses of each other.
TEST(TimeView, MapsPixelsAndTimesBothWays) {
    const TimeView view = TenNsPerPixel();
    EXPECT_DOUBLE_EQ(view.TimeAt(0), 0);
    EXPECT_DOUBLE_EQ(view.TimeAt(250), 2500);
    EXPECT_DOUBLE_EQ(view.XAt(7500), 750);
    EXPECT_DOUBLE_EQ(view.XAt(view.TimeAt(333)), 333);
}

struct PanCase {
    const char* behaviour;
    // Pixels the content is dragged: positive pulls it to the right, which lowers the start time.
    double dx;
    double start;  // expected, from start 1,600 with span 2,000 (2 ns per pixel)
};

class Pan : public testing::TestWithParam<PanCase> {};

// The span is compared as well, because a pan that meets an end of the recording must stop there
// and not shrink the view.
TEST_P(Pan, MovesByTheDragAndStopsAtTheRecordingsEnds) {
    TimeView view = TenNsPerPixel();
    view.ZoomAround(200, 0.2);  // 2,000 ns stays at x 200, now 2 ns per pixel
    // The rows' numbers hold only from this start: 2,000 ns under x 200 at 2 ns per pixel leaves
    // 2,000 - 400. An assertion ends the test here, before a wrong start can show up as a wrong
    // pan.
    ASSERT_DOUBLE_EQ(view.StartNs(), 1600);
    view.PanBy(GetParam().dx);
    EXPECT_DOUBLE_EQ(view.StartNs(), GetParam().start);
    EXPECT_DOUBLE_EQ(view.SpanNs(), 2000);
}

// 300 pixels at 2 ns are 600 ns, so 1,600 becomes 1,000 or 2,200. The two long drags run past the
// ends: the start stops at 0 on one side and at 10,000 - 2,000 = 8,000 on the other.
INSTANTIATE_TEST_SUITE_P(TimeView, Pan,
                         testing::Values(PanCase{"a_drag_right_shows_earlier_times", 300, 1000},
                                         PanCase{"a_drag_left_shows_later_times", -300, 2200},
                                         PanCase{"no_earlier_than_the_start", 5000, 0},
                                         PanCase{"no_later_than_the_end", -50'000, 8000}),
                         [](const testing::TestParamInfo<PanCase>& row) {
                             return row.param.behaviour;
                         });

// The floor span lets the view be wider than what is recorded. There is then nothing to scroll to,
// so the start has to stay at the beginning of the recording whatever the drag.
TEST(TimeView, ARecordingShorterThanTheFloorSpanStartsAtTheLeft) {
    TimeView view;
    view.SetWidth(500);
    // The third argument is the least span a full zoom out reaches. Here it is 1,000,000 ns for a
    // recording of only 100 ns.
    view.SetRange(0, 100, 1e6);
    view.ZoomAround(0, 1e9);
    EXPECT_DOUBLE_EQ(view.SpanNs(), 1e6);
    // At 2,000 ns per pixel this drag asks for a start of 200,000 ns, far past the recorded 100
    // ns, and is held at 0.
    view.PanBy(-100);
    EXPECT_DOUBLE_EQ(view.StartNs(), 0);
}

// Walks one view through a growing recording, so each step depends on the one before. Following is
// on at first, ends with a pan back in time and returns when a pan reaches the end again.
TEST(TimeView, FollowingKeepsTheNewestTimeAtTheRightEdgeUntilAPanLeavesIt) {
    TimeView view;
    view.SetWidth(100);
    view.SetRange(0, 0, 1000);
    view.ZoomAround(0, 1e9);  // the floor span: 1,000 ns
    view.SetFollowing(true);
    view.SetRange(0, 500, 1000);
    EXPECT_DOUBLE_EQ(view.StartNs(), 0) << "a recording shorter than the span grows from the left";
    // The newest time goes to the right edge: 5,000 less the span of 1,000 is 4,000.
    view.SetRange(0, 5000, 1000);
    EXPECT_DOUBLE_EQ(view.StartNs(), 4000);
    // Around x 10 an ordinary zoom would keep 4,100 ns in place and start at 4,050. Following
    // takes precedence: the new span of 500 is measured back from 5,000.
    view.ZoomAround(10, 0.5);  // while following, the zoom keeps the newest time at the right
    EXPECT_DOUBLE_EQ(view.StartNs(), 4500);
    EXPECT_TRUE(view.Following());

    // 100 pixels over 500 ns are 5 ns per pixel, so 20 pixels take the start from 4,500 to 4,400.
    view.PanBy(20);  // back in time by 100 ns
    EXPECT_FALSE(view.Following());
    view.SetRange(0, 9000, 1000);
    EXPECT_DOUBLE_EQ(view.StartNs(), 4400) << "a view the user moved stays where it is";

    // The drag is far longer than the recording and stops at its end, and reaching the end is what
    // turns following on again. The next range then moves the start to 12,000 - 500.
    view.PanBy(-1e6);  // dragged back to the end: following again
    EXPECT_TRUE(view.Following());
    view.SetRange(0, 12'000, 1000);
    EXPECT_DOUBLE_EQ(view.StartNs(), 11'500);
}

// The lanes are not in signal order: nStrobe is signal 0 but stands under Control near the bottom,
// and D0 is signal 1 but comes first. The whole list is compared, so a lost, doubled or misplaced
// row fails too.
TEST(Lanes, APortCaptureIsGroupedAsDataStatusControlWithPins) {
    const std::vector<Row> rows = LaneRows(capture::PortSignalNames());
    std::vector<std::string> labels;
    labels.reserve(rows.size());
    for (const Row& row : rows) {
        labels.push_back(row.label);
    }
    const std::vector<std::string> expected{"Data",
                                            "D0 (pin 2)",
                                            "D1 (pin 3)",
                                            "D2 (pin 4)",
                                            "D3 (pin 5)",
                                            "D4 (pin 6)",
                                            "D5 (pin 7)",
                                            "D6 (pin 8)",
                                            "D7 (pin 9)",
                                            "Status",
                                            "nAck (pin 10)",
                                            "Busy (pin 11)",
                                            "PError (pin 12)",
                                            "Select (pin 13)",
                                            "nFault (pin 15)",
                                            "Control",
                                            "nStrobe (pin 1)",
                                            "nAutoFd (pin 14)",
                                            "nInit (pin 16)",
                                            "nSelectIn (pin 17)"};
    EXPECT_EQ(labels, expected);
    // Each lane draws its own signal: the label's name is the signal's.
    for (const Row& row : rows) {
        // Headings are rows as well but draw no signal, so only lanes are matched to a name.
        if (row.kind == Row::Kind::Lane) {
            // Cutting at the first space drops the pin, so "D0 (pin 2)" becomes "D0". This catches
            // a lane that has the right label but would draw another line's signal.
            EXPECT_EQ(row.label.substr(0, row.label.find(' ')),
                      capture::PortSignalNames().at(row.signal));
        }
    }
}

TEST(Lanes, OtherFilesKeepTheirOrderUnderOneHeading) {
    // The port's names in another order are another tool's file, not a capture.
    const std::vector<std::string> signals{"D1", "D0", "clk"};
    // Names from the port are not enough: the list has to match the port's own in order, as the
    // signal numbers are taken from it.
    EXPECT_FALSE(IsPortCapture(signals));
    const std::vector<Row> rows = LaneRows(signals);
    // One heading and three lanes. Stopping here on another count keeps the indexing below inside
    // the vector.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].kind, Row::Kind::Group);
    for (std::size_t i = 0; i < signals.size(); ++i) {
        // Row 0 is the heading, so signal i stands in row i + 1.
        EXPECT_EQ(rows[i + 1].label, signals[i]);
        EXPECT_EQ(rows[i + 1].signal, i);
    }
}

struct ArrangeCase {
    const char* behaviour;
    // Row number with the heading counted as row 0, so the lanes A, B and C are 1, 2 and 3.
    std::size_t index;
    bool up;
    // What MoveLane should return. When it is false the order must also be unchanged, which the
    // labels of those rows spell out.
    bool moved;
    std::vector<std::string> labels;  // the first four rows after the move
};

class Arrange : public testing::TestWithParam<ArrangeCase> {};

// Each row makes one move in a fresh list and checks three things: the returned answer, the new
// order, and that each lane still points at its own signal.
TEST_P(Arrange, ALaneMovesPastItsNeighbourWithinItsGroup) {
    std::vector<Row> rows = LaneRows({"A", "B", "C"});  // heading, A, B, C
    EXPECT_EQ(MoveLane(rows, GetParam().index, GetParam().up), GetParam().moved);
    std::vector<std::string> labels;
    labels.reserve(rows.size());
    for (const Row& row : rows) {
        labels.push_back(row.label);
    }
    // The heading is left out of the comparison, so the expected labels are the three lanes alone.
    EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.end()), GetParam().labels);
    // The lanes keep their signals whatever their place.
    for (const Row& row : rows) {
        if (row.kind == Row::Kind::Lane) {
            // Signals 0, 1 and 2 were named A, B and C. A move that swapped only the labels, or
            // only the signal numbers, would break this pairing.
            EXPECT_EQ(row.label, std::string(1, static_cast<char>('A' + row.signal)));
        }
    }
}

// Moving down from row 1 swaps A with B. Row 1 has only the heading above it and row 3 has nothing
// below it, so those moves are refused, as are the heading's own and that of row 9, which is past
// the end.
INSTANTIATE_TEST_SUITE_P(
    Lanes, Arrange,
    testing::Values(
        ArrangeCase{"down past the next lane", 1, false, true, {"B", "A", "C"}},
        ArrangeCase{"up past the lane before", 3, true, true, {"A", "C", "B"}},
        ArrangeCase{"the first lane stops at its heading", 1, true, false, {"A", "B", "C"}},
        ArrangeCase{"the last lane stops at the end", 3, false, false, {"A", "B", "C"}},
        ArrangeCase{"a heading does not move", 0, false, false, {"A", "B", "C"}},
        ArrangeCase{"a row that is not there does not move", 9, true, false, {"A", "B", "C"}}),
    kittest::RowName());

// Hiding removes the row from the list, so the rows after it move up by one and row numbers taken
// before the call no longer fit.
TEST(Lanes, AHiddenLaneLeavesTheRowsAndHeadingsStay) {
    std::vector<Row> rows = LaneRows(capture::PortSignalNames());
    ASSERT_EQ(rows[1].label, "D0 (pin 2)");
    // D0 goes, 20 rows become 19, and D1 takes its place as row 1.
    EXPECT_TRUE(HideLane(rows, 1));
    EXPECT_EQ(rows.size(), 19U);
    EXPECT_EQ(rows[1].label, "D1 (pin 3)");
    EXPECT_FALSE(HideLane(rows, 0));  // the data heading
    // After the first hide the last row is 18, so 19 is one past the end: refused, with nothing
    // removed.
    EXPECT_FALSE(HideLane(rows, 19));
    EXPECT_EQ(rows.size(), 19U);
}

// The height left after the ruler and the headings is shared among the lanes and then held between
// a least and a greatest lane height. The same places are used afterwards to find the row under a
// y.
TEST(Lanes, LanesShareTheHeightWithinTheirLimits) {
    // Kept in one list, since placing the rows does not alter it and three heights are tried on
    // it.
    const std::vector<Row> port = LaneRows(capture::PortSignalNames());
    // 20 rows: 3 headings, 17 lanes.
    const std::vector<RowPlace> roomy = PlaceRows(port, 2000);
    EXPECT_EQ(roomy[1].height, kMaxLaneHeight);
    // Built backwards from the answer: a height in which 17 lanes get exactly 20 pixels each and
    // nothing is left over.
    const int fit = kRulerHeight + 3 * kGroupHeight + 17 * 20;
    const std::vector<RowPlace> exact = PlaceRows(port, fit);
    EXPECT_EQ(exact[1].height, 20);
    EXPECT_EQ(exact.back().top + exact.back().height, fit) << "the last lane ends at the bottom";
    // 100 pixels are far too few for 20 rows. The lanes stay at their least height and the rows
    // run past the given height.
    EXPECT_EQ(PlaceRows(port, 100)[1].height, kMinLaneHeight);
    // Each row must begin where the one before it ends. A hole or an overlap would make RowAt miss
    // a row or name the wrong one.
    for (std::size_t i = 1; i < exact.size(); ++i) {
        EXPECT_EQ(exact[i].top, exact[i - 1].top + exact[i - 1].height) << "row " << i;
    }
    EXPECT_EQ(RowAt(exact, 0), -1) << "the ruler";
    EXPECT_EQ(RowAt(exact, kRulerHeight), 0);
    // This y is the first pixel below the heading and one 20 pixel lane. It belongs to row 2, as a
    // row owns its top pixel but not the one at its bottom.
    EXPECT_EQ(RowAt(exact, kRulerHeight + kGroupHeight + 20), 2);
    // The pixel just past the last lane belongs to no row, by the same rule.
    EXPECT_EQ(RowAt(exact, fit), -1);
    // y grows downwards, so the high level of a lane has the smaller y.
    EXPECT_LT(HighY(exact[1]), LowY(exact[1]));
}

struct TimeCase {
    double ns;
    const char* text;
    // The step in nanoseconds that must stay visible in the text. Rows that leave it at 0 expect
    // at most three decimals.
    double resolutionNs = 0;
};

class TimeText : public testing::TestWithParam<TimeCase> {};

// A row covers the choice of the unit, the rounding and the dropping of zeros at the end in one
// comparison of the whole text.
TEST_P(TimeText, UsesTheUnitThatSuits) {
    EXPECT_EQ(FormatTime(GetParam().ns, GetParam().resolutionNs), GetParam().text);
}

// 999.9996 rounds up to 1,000 ns and must then read as 1 µs, so the unit has to fit the rounded
// value. For 3.891002 s a step of 1,000 ns asks for six decimals and a step of 1,000,000 for
// three. A finer step adds no zeros: 1,500 ns at a step of 1 still reads 1.5 µs. No name function
// is given here, so gtest numbers the rows.
INSTANTIATE_TEST_SUITE_P(
    Readout, TimeText,
    testing::Values(TimeCase{0, "0 ns"}, TimeCase{850, "850 ns"}, TimeCase{1500, "1.5 \u00b5s"},
                    TimeCase{999.9996, "1 \u00b5s"}, TimeCase{12'345'678, "12.346 ms"},
                    TimeCase{3e9, "3 s"}, TimeCase{125e9, "125 s"}, TimeCase{0.25, "0.25 ns"},
                    // Late in a long capture a fine step still reads apart.
                    TimeCase{3.891002e9, "3.891002 s", 1000}, TimeCase{3.891002e9, "3.891 s", 1e6},
                    TimeCase{3'891'002'417, "3.891002417 s", 1}, TimeCase{1500, "1.5 \u00b5s", 1},
                    TimeCase{12'345'678, "12.345678 ms", 1}, TimeCase{2.5e9, "2.5 s", 100}));

// The title holds both ends and the difference between them, each in the unit that suits it: 3,500
// - 1,000 reads as 2.5 µs.
TEST(Readout, AnExportTitleNamesWhatAndTheSpanAsTheRulerReadsIt) {
    EXPECT_EQ(ExportTitle("capture.vcd", 1000, 3500),
              "capture.vcd: 1 \u00b5s to 3.5 \u00b5s (2.5 \u00b5s shown)");
    // Before a trigger times are negative, and the span is still the width shown.
    EXPECT_EQ(ExportTitle("Capture of port 888", -2e6, 1e6),
              "Capture of port 888: -2 ms to 1 ms (3 ms shown)");
    // With three decimals both ends would read 3.891 s. The width of only 2,000 ns has to bring in
    // the further decimals that tell them apart.
    EXPECT_EQ(ExportTitle("big.vcd", 3.891e9, 3.891002e9),
              "big.vcd: 3.891 s to 3.891002 s (2 \u00b5s shown)");
}

// The text follows the rows and not the bits: the data lines come first although nStrobe is bit 0.
// The two reads lie 1 ns apart, on either side of the only change.
TEST(Readout, TheCursorReadsEveryLaneAtItsTimeInLaneOrder) {
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    // nStrobe (bit 0) high, D0 (bit 1) low, then at 1,500 ns nStrobe low and D0 high.
    trace.samples = {{0, 0b01}, {1500, 0b10}};
    trace.endNs = 3000;
    const std::vector<Row> rows = LaneRows(trace.signals);
    const std::string before = CursorReadout(trace, rows, 1499);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with these words.
    EXPECT_EQ(before.rfind("t = 1.499 \u00b5s | Data: D0=0 D1=0 ", 0), 0U) << before;
    EXPECT_NE(before.find("| Control: nStrobe=1 nAutoFd=0"), std::string::npos) << before;
    const std::string at = CursorReadout(trace, rows, 1500);
    // A sample counts from its own time on: at exactly 1,500 ns D0 is already 1 and nStrobe
    // already 0.
    EXPECT_EQ(at.rfind("t = 1.5 \u00b5s | Data: D0=1 D1=0 ", 0), 0U) << at;
    EXPECT_NE(at.find("| Status: nAck=0 Busy=0"), std::string::npos) << at;
    EXPECT_NE(at.find("| Control: nStrobe=0"), std::string::npos) << at;
}

// A line in the unknown mask reads x whatever its level bit holds, and its neighbours keep their
// digits. The reads at 999, 1,000 and 2,000 ns show that the mask begins and ends exactly at its
// samples.
TEST(Readout, TheCursorReadsXForALineWithNoLevel) {
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    // {time, levels, unknown}: D0 (bit 1) unknown from 1,000 ns to 2,000 ns, then high.
    trace.samples = {{0, 0b01}, {1000, 0b01, 0b10}, {2000, 0b11}};
    trace.endNs = 3000;
    const std::vector<Row> rows = LaneRows(trace.signals);
    EXPECT_NE(CursorReadout(trace, rows, 999).find("D0=0 "), std::string::npos);
    const std::string unknown = CursorReadout(trace, rows, 1000);
    // D0's level bit is 0 in this sample, so "D0=0" here would mean that the unknown mask was
    // ignored.
    EXPECT_NE(unknown.find("D0=x D1=0 "), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("nStrobe=1"), std::string::npos) << unknown;
    EXPECT_NE(CursorReadout(trace, rows, 2000).find("D0=1 "), std::string::npos);
    EXPECT_STREQ(LevelText(LineLevel::Unknown), "x");
    EXPECT_STREQ(LevelText(LineLevel::Floating), "z");
    EXPECT_STREQ(LevelText(LineLevel::High), "1");
    EXPECT_STREQ(LevelText(LineLevel::Low), "0");
}

// Follows one LiveTrace and one reader's copy through a whole recording and the start of the next.
// CopyNewInto adds to the copy what has come since the last call and returns whether there was any
// news, so the order of the steps matters throughout.
TEST(LiveTrace, TheReaderGetsEachSampleOnceAndANewRecordingWhole) {
    LiveTrace live;
    capture::Trace shown;
    live.Reset();
    EXPECT_FALSE(live.Ended());
    // The third argument gives the levels at the start. They become the first sample, at time 0.
    live.Begin({"A", "B"}, {"port 888"}, 0b01);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.signals, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(shown.comments, std::vector<std::string>{"port 888"});

    // The only one of these three calls that adds a sample. The next has the same time, so its
    // levels are dropped and 0b11 stays; the one at 20 has the same levels and only moves the end.
    live.Add(10, 0b11);
    live.Add(10, 0b10);  // not later: only the end moves
    live.Add(20, 0b11);  // no change
    // Moves the end on without a sample, so a quiet line still grows on the screen. The end is
    // news of its own to the reader.
    live.Extend(35);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.samples, (std::vector<capture::Sample>{{0, 0b01}, {10, 0b11}}));
    EXPECT_EQ(shown.endNs, 35U);
    EXPECT_FALSE(live.CopyNewInto(shown)) << "nothing new";

    // Samples the reader already has are not copied again: a changed copy stays changed.
    shown.samples[0].levels = 0b00;
    // The copy's first sample was changed by hand just above. It must still hold that value after
    // this third sample arrives, which shows that the copy is extended and not written anew.
    live.Add(40, 0b00);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.samples.size(), 3U);
    EXPECT_EQ(shown.samples[0].levels, 0b00U);

    // A figure known only at the end reaches the reader, though no sample came with it.
    live.Note("longest gap between samples 7 ns");
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.comments,
              (std::vector<std::string>{"port 888", "longest gap between samples 7 ns"}));

    // The text given here is kept as the error, and the test at the bottom shows that the next
    // recording starts without it.
    live.End("the port went away");
    EXPECT_TRUE(live.Ended());
    EXPECT_EQ(live.Error(), "the port went away");

    // Reset alone is news: the reader has to empty its copy even before the next Begin, or the old
    // waveform would stay in view.
    live.Reset();
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_TRUE(shown.samples.empty()) << "a new capture does not show the old one";
    live.Begin({"A", "B"}, {}, 0b10);
    ASSERT_TRUE(live.CopyNewInto(shown));
    // One sample, not four: the new recording replaces the copy and is not added to it.
    EXPECT_EQ(shown.samples, (std::vector<capture::Sample>{{0, 0b10}}));
    EXPECT_TRUE(live.Error().empty());
}

// The gaps reach the reader as they come, each once, and a new recording drops the old ones.
TEST(LiveTrace, TheFiguresAreTheLastProgressOfThisRecording) {
    // The figures are a pair, samples per second and the longest gap in nanoseconds. They are read
    // directly through Current and do not travel with the samples.
    LiveTrace live;
    EXPECT_EQ(live.Current(), (LiveTrace::Figures{0, 0}));
    live.Progress(1.5e6, 2000);
    // The lower rate replaces the higher one, so the figure is the latest value and neither a
    // maximum nor an average.
    live.Progress(1.25e6, 9000);
    EXPECT_EQ(live.Current(), (LiveTrace::Figures{1.25e6, 9000}));
    live.Reset();
    EXPECT_EQ(live.Current(), (LiveTrace::Figures{0, 0})) << "a new capture starts without figures";
    // The rate takes k or M by its size and the gap takes its own unit, so 20,000,000 ns reads as
    // 20 ms.
    EXPECT_EQ(LiveFiguresText(1.25e6, 9000), "1.25 M samples/s, longest gap 9 \u00b5s");
    EXPECT_EQ(LiveFiguresText(50, 20'000'000), "50 samples/s, longest gap 20 ms");
    EXPECT_EQ(LiveFiguresText(2500, 400), "2.5 k samples/s, longest gap 400 ns");
}

// Gaps are handed over as samples are: those already copied are not sent again, and a new
// recording clears them from the reader's copy.
TEST(LiveTrace, TheReaderGetsEachGapOnce) {
    LiveTrace live;
    capture::Trace shown;
    live.AddGap(1, 5);  // before the recording began: nothing to put it in
    live.Begin({"A"}, {}, 0);
    live.Add(10, 1);
    // The gap comes after the sample at 10 with no sample following it, and still reaches the
    // reader.
    live.AddGap(12, 40);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.gaps, (std::vector<capture::Gap>{{12, 40}}));
    live.AddGap(50, 90);
    ASSERT_TRUE(live.CopyNewInto(shown)) << "a gap alone is news";
    EXPECT_EQ(shown.gaps, (std::vector<capture::Gap>{{12, 40}, {50, 90}}));
    // Without news the copy must stay as it is. The count below shows that the two gaps were not
    // added a second time.
    EXPECT_FALSE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.gaps.size(), 2U);
    // No Reset comes before this: Begin by itself starts a new recording and must drop the old
    // gaps.
    live.Begin({"A"}, {}, 1);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_TRUE(shown.gaps.empty());
}

// A straddle is the time of a change that gets a mark. The mark may come before or after the
// reader has copied that change, and both orders are tried.
TEST(LiveTrace, TheReaderGetsEachStraddleOfAChangeOnce) {
    LiveTrace live;
    capture::Trace shown;
    live.Begin({"A"}, {}, 0);
    live.Add(10, 1);
    // Marks the change just recorded at 10. The next call names 11, where nothing changed, and
    // must leave no trace.
    live.AddStraddle(10);
    live.AddStraddle(11);  // no change there: nothing to mark
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_EQ(shown.straddles, (std::vector<uint64_t>{10}));
    live.Add(20, 0);
    ASSERT_TRUE(live.CopyNewInto(shown));
    // The sample at 20 has already gone to the reader, so the mark has to be handed over on its
    // own.
    live.AddStraddle(20);
    ASSERT_TRUE(live.CopyNewInto(shown)) << "a straddle alone is news";
    EXPECT_EQ(shown.straddles, (std::vector<uint64_t>{10, 20}));
    // The same change again: the mark is already there, so this adds nothing and counts as no
    // news.
    live.AddStraddle(20);
    EXPECT_FALSE(live.CopyNewInto(shown)) << "a change is marked once";
    live.Begin({"A"}, {}, 1);
    ASSERT_TRUE(live.CopyNewInto(shown));
    EXPECT_TRUE(shown.straddles.empty());
}

// One thread writes while the other copies as fast as it can, so the copies fall at arbitrary
// points of the recording. However they fall, the pieces must add up to the full list, with none
// missing, doubled or out of order.
TEST(LiveTrace, AWriterThreadAndAReaderAgree) {
    LiveTrace live;
    capture::Trace shown;
    live.Reset();
    std::thread writer([&live] {
        live.Begin({"A"}, {}, 0);
        for (uint64_t t = 1; t <= 20'000; ++t) {
            // The level alternates, starting from 0, so each call is a change and is kept. With
            // the sample from Begin that makes 20,001.
            live.Add(t, t % 2);
        }
        live.End({});
    });
    // Only End, the writer's last call, stops this loop. Without it the test would not finish.
    while (!live.Ended()) {
        live.CopyNewInto(shown);
    }
    writer.join();
    // The writer may have added samples between the last copy in the loop and its End. This call
    // fetches them.
    live.CopyNewInto(shown);
    // Checked before the loop below, which would read past the end of a shorter list.
    ASSERT_EQ(shown.samples.size(), 20'001U);
    for (uint64_t t = 0; t <= 20'000; ++t) {
        // An assertion and not an expectation: one lost sample shifts those after it and would
        // otherwise be reported thousands of times.
        ASSERT_EQ(shown.samples[t], (capture::Sample{t, t % 2})) << t;
    }
}

}  // namespace
}  // namespace scope

// ----- measuring and stepping between edges

namespace scope {
namespace {

// Both the signal's number in the port's list and the place of its bit in a sample's levels.
constexpr std::size_t kStrobe = 0;
constexpr std::size_t kD0 = 1;

// nStrobe (bit 0) high at first, low from 4 to 5 µs; D0 (bit 1) high from 2 to 6 µs; 10 µs long.
capture::Trace Pulses() {
    // Four edges, at 2,000, 4,000, 5,000 and 6,000 ns. D0 owns the outer two and nStrobe the inner
    // two, so a search on one line has to step over the other's. The sample at 0 only gives the
    // starting levels.
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    const capture::SignalLevels strobe = 1U << kStrobe;
    const capture::SignalLevels d0 = 1U << kD0;
    trace.samples = {
        {0, strobe}, {2000, strobe | d0}, {4000, d0}, {5000, strobe | d0}, {6000, strobe}};
    trace.endNs = 10'000;
    return trace;
}

struct SnapCase {
    const char* behaviour;
    // Nanoseconds, as a fraction and without limits: it may be negative or lie past the end of the
    // recording.
    double at;
    double tolerance;
    // The line whose edges count. Without a value the edges of every line do.
    std::optional<std::size_t> signal;
    uint64_t expected;
};

class Snap : public testing::TestWithParam<SnapCase> {};

// Where no edge is near enough the time itself comes back, rounded to a whole nanosecond and held
// within the recording.
TEST_P(Snap, TakesTheNearestEdgeWithinTheToleranceOrTheTimeItself) {
    const SnapCase& c = GetParam();
    EXPECT_EQ(SnapToEdge(ChangeIndex(Pulses()), c.at, c.tolerance, c.signal), c.expected);
}

// The tolerance is inclusive: 2,100 is exactly 100 from 2,000 and snaps. From 4,600 the edges lie
// 600 and 400 away, both within reach, and 5,000 wins; from 4,500 both lie 500 away and the
// earlier is taken. At 2,050 nStrobe has no edge in reach, as the one at 2,000 is D0's.
INSTANTIATE_TEST_SUITE_P(
    Measure, Snap,
    testing::Values(
        SnapCase{"just before an edge snaps forward", 1950, 100, std::nullopt, 2000},
        SnapCase{"just after an edge snaps back", 2080, 100, std::nullopt, 2000},
        SnapCase{"on the tolerance still snaps", 2100, 100, std::nullopt, 2000},
        SnapCase{"beyond the tolerance stays", 1850, 100, std::nullopt, 1850},
        SnapCase{"the nearer of two edges wins", 4600, 600, std::nullopt, 5000},
        SnapCase{"a tie goes to the earlier edge", 4500, 600, std::nullopt, 4000},
        SnapCase{"another line's edge is no edge of the line", 2050, 100, kStrobe, 2050},
        SnapCase{"the line's own edge snaps", 3950, 100, kStrobe, 4000},
        SnapCase{"the first sample is no edge", 30, 100, std::nullopt, 30},
        SnapCase{"past the end is held at the end", 12'000, 100, std::nullopt, 10'000},
        SnapCase{"before the start is held at the start", -50, 10, std::nullopt, 0},
        SnapCase{"a fraction rounds to the nanosecond", 1234.6, 10, std::nullopt, 1235}),
    kittest::RowName());

struct EdgeCase {
    const char* behaviour;
    uint64_t from;
    bool forward;
    std::optional<std::size_t> signal;
    // No value means that there is no edge in that direction.
    std::optional<uint64_t> expected;
};

class EdgeStep : public testing::TestWithParam<EdgeCase> {};

// Both directions leave out the starting time itself. Repeated steps therefore go on from edge to
// edge and do not stay on the one just found.
TEST_P(EdgeStep, FindsTheNextOrPreviousEdge) {
    const EdgeCase& c = GetParam();
    const ChangeIndex index(Pulses());
    EXPECT_EQ(c.forward ? NextEdge(index, c.from, c.signal) : PreviousEdge(index, c.from, c.signal),
              c.expected);
}

// From 2,000 the next edge is 4,000, yet from 2,001 the previous one is 2,000. Going back from
// 5,999 on D0 passes nStrobe's edges at 5,000 and 4,000 and ends at 2,000.
INSTANTIATE_TEST_SUITE_P(
    Measure, EdgeStep,
    testing::Values(
        EdgeCase{"next from the start", 0, true, std::nullopt, 2000},
        EdgeCase{"next from an edge is the one after it", 2000, true, std::nullopt, 4000},
        EdgeCase{"none after the last edge", 6000, true, std::nullopt, std::nullopt},
        EdgeCase{"previous from an edge is the one before it", 6000, false, std::nullopt, 5000},
        EdgeCase{"no edge before the first", 2000, false, std::nullopt, std::nullopt},
        EdgeCase{"previous from just after an edge", 2001, false, std::nullopt, 2000},
        EdgeCase{"next of the line skips other lines", 0, true, kStrobe, 4000},
        EdgeCase{"next of the line from its edge", 4000, true, kStrobe, 5000},
        EdgeCase{"none after the line's last edge", 5000, true, kStrobe, std::nullopt},
        EdgeCase{"previous of the line from the end", 10'000, false, kD0, 6000},
        EdgeCase{"a line that never changes has no edge", 100, true, std::size_t{5}, std::nullopt},
        EdgeCase{"next of any line takes the nearer line's edge", 4500, true, std::nullopt, 5000},
        EdgeCase{"previous of any line across lines", 5500, false, std::nullopt, 5000},
        EdgeCase{"previous of the line skips a later edge of another", 5999, false, kD0, 2000}),
    kittest::RowName());

// A change counts from its own nanosecond on: nStrobe is still high at 3,999 and low at 4,000.
// After its last change a line keeps its level, as D0 does at 9,000.
TEST(Measure, LevelAtReadsOneLineAtATime) {
    const ChangeIndex index(Pulses());
    EXPECT_TRUE(LevelAt(index, kStrobe, 3999));
    EXPECT_FALSE(LevelAt(index, kStrobe, 4000));
    EXPECT_TRUE(LevelAt(index, kStrobe, 5000));
    EXPECT_FALSE(LevelAt(index, kD0, 1999));
    EXPECT_TRUE(LevelAt(index, kD0, 2000));
    EXPECT_FALSE(LevelAt(index, kD0, 9000));
}

// ----- drawing a lane: at most one stroke per pixel column

struct LaneCase {
    const char* behaviour;
    // Times in ascending order, as the binary search in the test needs.
    std::vector<uint64_t> changes;
    // Where the drawing begins. Changes up to and including this time are left out, and startHigh
    // is the level they led to.
    uint64_t startNs;
    bool startHigh;
    // The recorded end, which may lie before or after the right edge of the view.
    uint64_t endNs;
    double spanNs;  // shown from 0, 10 px wide
    // Each run is from x, to x and whether it is high.
    std::vector<LevelRun> levels;
    // Each stroke is its first column, its last column and how many changes it stands for.
    std::vector<EdgeStroke> strokes;
};

class LaneDrawing : public testing::TestWithParam<LaneCase> {};

// 10 px wide, shown from 0 over spanNs.
TimeView TenPixels(double spanNs) {
    // The recording is 100 ns long throughout, so a span of 100, 50 or 10 gives 10, 5 or 1 ns per
    // pixel.
    TimeView view;
    view.SetWidth(10);
    view.SetRange(0, 100);
    view.ShowSpan(spanNs);
    return view;
}

// The rows give only times and one level, while DrawLane wants the state that each change left.
// The test works those states out first and then compares both parts of the picture.
TEST_P(LaneDrawing, DrawsEachColumnOnce) {
    const LaneCase& c = GetParam();
    // A line with a level throughout flips at each change: after those up to startNs it is
    // startHigh, and from there it flips on.
    const auto upToStart = static_cast<std::size_t>(
        std::upper_bound(c.changes.begin(), c.changes.end(), c.startNs) - c.changes.begin());
    // One state for each change, in the same order; DrawLane gets the two lists side by side.
    std::vector<LineLevel> after(c.changes.size());
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        // How many changes lie between this one and the last one up to the start, counted forwards
        // or backwards, whichever is not negative. For changes at 10, 20, 25, 50 and a start of
        // 25, upToStart is 3 and the counts are 2, 1, 0, 1.
        const std::size_t flips = i + 1 >= upToStart ? i + 1 - upToStart : upToStart - i - 1;
        // An odd count means the opposite of the starting level. In that example, with the start
        // high, the states are high, low, high, low.
        after[i] = c.startHigh != (flips % 2 == 1) ? LineLevel::High : LineLevel::Low;
    }
    const LanePicture picture =
        DrawLane(c.changes, after, c.startNs, c.startHigh ? LineLevel::High : LineLevel::Low,
                 c.endNs, TenPixels(c.spanNs));
    EXPECT_EQ(picture.levels, c.levels);
    EXPECT_EQ(picture.strokes, c.strokes);
}

// Every nanosecond from 1 to 99 a change: ten of them to each 10 ns column.
std::vector<uint64_t> EveryNs() {
    std::vector<uint64_t> changes;
    // Stops at 99, which leaves 99 changes. That is an odd number, so a line that starts high ends
    // low.
    for (uint64_t t = 1; t < 100; ++t) {
        changes.push_back(t);
    }
    return changes;
}

// A time goes to its nearest pixel: at 10 ns each, 29, 31 and 33 all land on 3. Strokes on
// neighbouring columns join, as 3, 4 and 5 do, and the level resumes at the block's last column.
// Columns 2 and 4 have one between them and stay apart. With a span of 50 ns, 70, 80 and 90 lie
// past the edge and gather at x 10 as one stroke of three changes.
INSTANTIATE_TEST_SUITE_P(
    LanePicture, LaneDrawing,
    testing::Values(
        LaneCase{"no change is one level to the end", {}, 0, true, 100, 100, {{0, 10, true}}, {}},
        LaneCase{"the level ends with the recording", {}, 0, false, 70, 100, {{0, 7, false}}, {}},
        LaneCase{"one change in a column is an edge",
                 {30},
                 0,
                 false,
                 100,
                 100,
                 {{0, 3, false}, {3, 10, true}},
                 {{3, 3, 1}}},
        LaneCase{"two changes in a column are one stroke and leave the level",
                 {30, 32},
                 0,
                 false,
                 100,
                 100,
                 {{0, 3, false}, {3, 10, false}},
                 {{3, 3, 2}}},
        LaneCase{"three changes in a column flip the level",
                 {29, 31, 33},
                 0,
                 false,
                 100,
                 100,
                 {{0, 3, false}, {3, 10, true}},
                 {{3, 3, 3}}},
        LaneCase{"edges columns apart keep the level between",
                 {20, 60},
                 0,
                 false,
                 100,
                 100,
                 {{0, 2, false}, {2, 6, true}, {6, 10, false}},
                 {{2, 2, 1}, {6, 6, 1}}},
        LaneCase{"changes in neighbouring columns join into one block",
                 {30, 40, 50},
                 0,
                 false,
                 100,
                 100,
                 {{0, 3, false}, {5, 10, true}},
                 {{3, 5, 3}}},
        LaneCase{"a change every nanosecond is one block over the view",
                 EveryNs(),
                 0,
                 true,
                 100,
                 100,
                 {{10, 10, false}},
                 {{0, 10, 99}}},
        LaneCase{"changes at or before the start are not drawn",
                 {10, 20, 25, 50},
                 25,
                 true,
                 100,
                 100,
                 {{3, 5, true}, {5, 10, false}},
                 {{5, 5, 1}}},
        LaneCase{"changes past the view gather at its right edge",
                 {20, 70, 80, 90},
                 0,
                 false,
                 100,
                 50,
                 {{0, 4, false}, {4, 10, true}, {10, 10, false}},
                 {{4, 4, 1}, {10, 10, 3}}},
        LaneCase{"the changes of one column at full view, zoomed in, are edges apart",
                 {2, 4},
                 0,
                 false,
                 100,
                 10,
                 {{0, 2, false}, {2, 4, true}, {4, 10, false}},
                 {{2, 2, 1}, {4, 4, 1}}},
        LaneCase{"the same changes at full view are one stroke",
                 {2, 4},
                 0,
                 false,
                 100,
                 100,
                 {{0, 10, false}},
                 {{0, 0, 2}}}),
    kittest::RowName());

// A line that has no level for a while (x or z in the file): what each change left is given.
struct UnknownLaneCase {
    const char* behaviour;
    std::vector<uint64_t> changes;
    // What each change left, in step with the changes. Three or more states are possible here, so
    // they cannot be worked out by flipping as above.
    std::vector<LineLevel> after;
    uint64_t startNs;
    // The state at startNs, drawn up to the first change after it.
    LineLevel start;
    std::vector<LevelRun> levels;  // shown over 100 ns, 10 ns per pixel, to 100 ns
    std::vector<EdgeStroke> strokes;
};

class UnknownLaneDrawing : public testing::TestWithParam<UnknownLaneCase> {};

// Compares runs and strokes for lines that are not simply high or low, with the states handed to
// DrawLane as the row gives them.
TEST_P(UnknownLaneDrawing, DrawsAStretchWithoutLevelAsItsOwnRun) {
    const UnknownLaneCase& c = GetParam();
    const LanePicture picture =
        DrawLane(c.changes, c.after, c.startNs, c.start, 100, TenPixels(100));
    EXPECT_EQ(picture.levels, c.levels);
    EXPECT_EQ(picture.strokes, c.strokes);
}

constexpr LineLevel kLow = LineLevel::Low;
constexpr LineLevel kHigh = LineLevel::High;
constexpr LineLevel kX = LineLevel::Unknown;
constexpr LineLevel kZ = LineLevel::Floating;

// In the fourth row x goes to high and back within column 3. The state is the same on both sides,
// yet the stroke with its two changes still splits the band. In the last row the changes at 10 and
// 20 are passed over together with their states, so the run from x 3 takes the given start and the
// change at 50 takes the third state.
INSTANTIATE_TEST_SUITE_P(
    LanePicture, UnknownLaneDrawing,
    testing::Values(
        // LevelRun {fromX, toX, high, unknown, floating}.
        UnknownLaneCase{
            "unknown throughout is one band", {}, {}, 0, kX, {{0, 10, false, true}}, {}},
        UnknownLaneCase{"a stretch not driven is a run of its own, apart from unknown",
                        {30, 60},
                        {kZ, kX},
                        0,
                        kLow,
                        {{0, 3, false}, {3, 6, false, false, true}, {6, 10, false, true}},
                        {{3, 3, 1}, {6, 6, 1}}},
        UnknownLaneCase{"an unknown stretch between two levels is a band between two edges",
                        {30, 60},
                        {kX, kHigh},
                        0,
                        kLow,
                        {{0, 3, false}, {3, 6, false, true}, {6, 10, true}},
                        {{3, 3, 1}, {6, 6, 1}}},
        UnknownLaneCase{"unknown to high and back in one column is one stroke left unknown",
                        {30, 32},
                        {kHigh, kX},
                        0,
                        kX,
                        {{0, 3, false, true}, {3, 10, false, true}},
                        {{3, 3, 2}}},
        UnknownLaneCase{"dense changes through unknown stay one block and leave the last state",
                        {30, 40, 50},
                        {kX, kLow, kX},
                        0,
                        kHigh,
                        {{0, 3, true}, {5, 10, false, true}},
                        {{3, 5, 3}}},
        UnknownLaneCase{"changes before the start are left out with what they left",
                        {10, 20, 50},
                        {kX, kHigh, kLow},
                        25,
                        kHigh,
                        {{3, 5, true}, {5, 10, false}},
                        {{5, 5, 1}}}),
    kittest::RowName());

// ----- the per-line change index

struct IndexCase {
    const char* behaviour;
    std::vector<capture::Sample> samples;
    // The line by its number, or no value for the changes of any line.
    std::optional<std::size_t> signal;
    std::vector<uint64_t> changes;
};

class IndexChanges : public testing::TestWithParam<IndexCase> {};

// Checks the index in two ways: the list of change times against the row, and the level and
// unknown state around each sample against the trace it was built from.
TEST_P(IndexChanges, ListsTheTimesALineChanges) {
    const IndexCase& c = GetParam();
    capture::Trace trace;
    trace.signals = {"a", "b", "c"};
    trace.samples = c.samples;
    // Ten nanoseconds past the last sample, so that the probe one after it still lies within the
    // recording.
    trace.endNs = c.samples.empty() ? 0 : c.samples.back().timeNs + 10;
    const ChangeIndex index(trace);
    const std::span<const uint64_t> changes = index.Changes(c.signal);
    EXPECT_EQ(std::vector<uint64_t>(changes.begin(), changes.end()), c.changes);
    // The level at each time agrees with the samples, before, at and after every change.
    for (const capture::Sample& sample : c.samples) {
        for (const uint64_t t : {sample.timeNs - 1, sample.timeNs, sample.timeNs + 1}) {
            for (std::size_t line = 0; line < 3; ++line) {
                // Shifting brings the line's bit to the lowest place. The trace's answer comes
                // straight from the samples and serves as the reference for the index.
                EXPECT_EQ(index.LevelAt(line, t), ((trace.LevelsAt(t) >> line) & 1) != 0)
                    << "line " << line << " at " << t;
                // The unknown state has its own mask in the trace, so it is compared separately
                // from the level.
                EXPECT_EQ(index.LineAt(line, t) == LineLevel::Unknown,
                          ((trace.UnknownAt(t) >> line) & 1) != 0)
                    << "line " << line << " at " << t;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChangeIndex, IndexChanges,
    testing::Values(
        IndexCase{"an empty recording has none", {}, std::nullopt, {}},
        IndexCase{"one sample has no change", {{5, 0b101}}, 0, {}},
        IndexCase{"the first sample's levels are no change", {{5, 0b001}, {9, 0b011}}, 0, {}},
        IndexCase{"one change", {{5, 0b001}, {9, 0b011}}, 1, {9}},
        IndexCase{"a change at the last sample", {{0, 0b000}, {3, 0b010}, {7, 0b110}}, 2, {7}},
        IndexCase{"a change at the first time after the start", {{0, 0}, {1, 0b100}}, 2, {1}},
        IndexCase{"many changes of one line among others",
                  {{0, 0}, {2, 1}, {4, 0b011}, {6, 0b010}, {8, 0b011}, {9, 0b111}},
                  0,
                  {2, 6, 8}},
        IndexCase{"any line: every sample that changes something",
                  {{0, 0}, {2, 1}, {4, 1}, {6, 0b101}},
                  std::nullopt,
                  {2, 6}},
        IndexCase{"a line the recording does not have has none", {{0, 0}, {2, 1}}, 7, {}},
        // {time, levels, unknown}.
        IndexCase{"a line losing its level and getting it back changes twice",
                  {{0, 0b001}, {4, 0b000, 0b001}, {8, 0b001}},
                  0,
                  {4, 8}},
        IndexCase{
            "unknown from the start to low is a change", {{0, 0b000, 0b010}, {5, 0b000}}, 1, {5}},
        IndexCase{"any line: a sample where only an unknown bit moves",
                  {{0, 0}, {3, 0, 0b100}, {6, 0b001, 0b100}},
                  std::nullopt,
                  {3, 6}}),
    kittest::RowName());

// A recording with every line changing at its own pace; seed picks the pattern.
capture::Trace Busy(std::size_t samples, uint64_t seed) {
    // Everything comes from the seed, so the same seed gives the same recording and a shorter one
    // is the beginning of a longer one. The tests below rely on both.
    capture::Trace trace;
    trace.signals = {"a", "b", "c", "d", "e"};
    uint64_t state = seed;
    uint64_t t = 100;
    // The lowest five bits, one for each line: seed 7 starts with a, b and c high.
    capture::SignalLevels levels = seed & 0x1f;
    capture::SignalLevels unknown = 0;
    trace.samples.push_back({t, levels});
    while (trace.samples.size() < samples) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The four top bits give 0 to 15, so time moves on by 1 to 16 ns and never stands still.
        t += 1 + (state >> 60);
        // A set bit flips its line, so from none to all five lines may change at once.
        levels ^= (state >> 33) & 0x1f;
        // Now and then lines d and e lose their level (x in a file) or get it back.
        unknown ^= (state >> 20) & (state >> 40) & 0x18;
        // A line without a level has its level bit at 0, so the two masks never claim the same
        // line.
        levels &= ~unknown;
        // Steps that change nothing are not stored, though their time has passed. Stored
        // neighbours therefore always differ, and the loop runs until the wanted count is reached.
        if (levels != trace.samples.back().levels || unknown != trace.samples.back().unknown) {
            trace.samples.push_back({t, levels, unknown});
        }
    }
    // After the last sample, so the end of the recording is not itself a change.
    trace.endNs = t + 50;
    return trace;
}

// Compares two indexes by what they answer, whatever way each was built. Any line, a, c and e are
// asked for; e is one of the two lines that can lose their level.
void ExpectSameIndex(const ChangeIndex& got, const ChangeIndex& want) {
    // Every line's values and times, the start and the end.
    EXPECT_TRUE(got.Recording() == want.Recording());
    EXPECT_EQ(got.OriginNs(), want.OriginNs());
    EXPECT_EQ(got.EndNs(), want.EndNs());
    for (const std::optional<std::size_t> line :
         {std::optional<std::size_t>(), std::optional<std::size_t>(0),
          std::optional<std::size_t>(2), std::optional<std::size_t>(4)}) {
        const auto a = got.Changes(line);
        const auto b = want.Changes(line);
        // With both ends given, std::equal also fails on lists of different lengths.
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()))
            << "line " << (line ? static_cast<int>(*line) : -1);
        // The states after each change are kept per line, so there is nothing to compare for any
        // line.
        if (line) {
            const ChangeLevels x = got.LevelsAfter(*line);
            const ChangeLevels y = want.LevelsAfter(*line);
            // Lengths first: the loop below uses one index for both lists.
            ASSERT_EQ(x.size(), y.size()) << "line " << *line;
            for (std::size_t i = 0; i < x.size(); ++i) {
                EXPECT_EQ(x[i], y[i]) << "line " << *line << " change " << i;
            }
        }
    }
}

// The index is extended piece by piece from a trace that grows in place, and must end up the same
// as one built from the whole recording in a single step.
TEST(ChangeIndex, GrowingALittleAtATimeMatchesBuildingOnce) {
    const capture::Trace whole = Busy(5000, 7);
    capture::Trace growing;
    growing.signals = whole.signals;
    ChangeIndex index;
    // Pieces of uneven sizes, as the window's polls copy them, some adding nothing.
    std::size_t copied = 0;
    // The piece sizes repeat as 0, 3, 24 and 171, so each round has an update that adds nothing
    // and the first comes with no samples at all.
    for (std::size_t piece = 0; copied < whole.samples.size(); piece = (piece * 7 + 3) % 200) {
        // The last piece is cut to what is left: 25 rounds of 198 make 4,950, and after 0, 3 and
        // 24 more only 23 of the 171 remain.
        const std::size_t to = std::min(whole.samples.size(), copied + piece);
        growing.samples.insert(growing.samples.end(),
                               whole.samples.begin() + static_cast<std::ptrdiff_t>(copied),
                               whole.samples.begin() + static_cast<std::ptrdiff_t>(to));
        copied = to;
        // While it grows, the recording ends at its newest sample; before the first one it ends at
        // 0.
        growing.endNs = growing.samples.empty() ? 0 : growing.samples.back().timeNs;
        index.Update(growing);
    }
    // 50 ns past the last sample. This final update brings no samples and only has to move the
    // end.
    growing.endNs = whole.endNs;
    index.Update(growing);
    ExpectSameIndex(index, ChangeIndex(whole));
}

TEST(ChangeIndex, ANewRecordingInTheSameTraceIsIndexedAfresh) {
    // The second capture has the same lines and more samples: a mere extension would keep the
    // first one's edges.
    ChangeIndex index(Busy(300, 1));
    // Another seed, so the samples differ from the first one's from the start, though the lines
    // have the same names.
    const capture::Trace second = Busy(900, 2);
    index.Update(second);
    ExpectSameIndex(index, ChangeIndex(second));
    // The same seed as the recording before, so these are that one's first 100 samples. Nothing
    // but the smaller size and the earlier end tells them apart, and the later edges must go.
    capture::Trace shorter = Busy(100, 2);
    index.Update(shorter);
    ExpectSameIndex(index, ChangeIndex(shorter));
}

struct TextCase {
    const char* behaviour;
    // Nanoseconds, or no value for a cursor that is not set.
    std::optional<uint64_t> a;
    std::optional<uint64_t> b;
    const char* times;
    const char* delta;
};

class MeasureText : public testing::TestWithParam<TextCase> {};

// The two texts are tested together as they describe the same pair: the first shows each cursor by
// itself, the second only what needs both.
TEST_P(MeasureText, ReadsTheCursorsAndTheirDistance) {
    const TextCase& c = GetParam();
    EXPECT_EQ(CursorTimesText(c.a, c.b), c.times);
    EXPECT_EQ(DeltaText(c.a, c.b), c.delta);
}

// 3,500 - 2,000 is 1,500 ns, and one over that is 666.667 kHz. The distance keeps its sign when B
// lies before A, the frequency does not. At a distance of 0 there is nothing to divide by, so a
// dash stands in its place; with one cursor missing the second text is empty.
INSTANTIATE_TEST_SUITE_P(
    Measure, MeasureText,
    testing::Values(
        TextCase{"B after A", 2000, 3500, "A 2 \u00b5s  B 3.5 \u00b5s",
                 "\u0394t 1.5 \u00b5s  1/\u0394t 666.667 kHz"},
        TextCase{"B before A is negative with the same frequency", 5000, 4000,
                 "A 5 \u00b5s  B 4 \u00b5s", "\u0394t -1 \u00b5s  1/\u0394t 1 MHz"},
        TextCase{"one nanosecond is a gigahertz", 7, 8, "A 7 ns  B 8 ns",
                 "\u0394t 1 ns  1/\u0394t 1 GHz"},
        TextCase{"seconds apart is hertz", 0, 4'000'000'000, "A 0 ns  B 4 s",
                 "\u0394t 4 s  1/\u0394t 0.25 Hz"},
        TextCase{"both at one time have no frequency", 4000, 4000, "A 4 \u00b5s  B 4 \u00b5s",
                 "\u0394t 0 ns  1/\u0394t -"},
        TextCase{"without B there is no distance", 4000, std::nullopt, "A 4 \u00b5s  B -", ""},
        TextCase{"without A there is no distance", std::nullopt, 10, "A -  B 10 ns", ""}),
    kittest::RowName());

struct FrequencyCase {
    double hz;
    const char* text;
};

class FrequencyText : public testing::TestWithParam<FrequencyCase> {};

// The same rule as for times: at most three decimals, no zeros at the end, and a unit that fits
// the value.
TEST_P(FrequencyText, UsesTheUnitThatSuits) {
    EXPECT_EQ(FormatFrequency(GetParam().hz), GetParam().text);
}

// 999.9996 Hz rounds to 1,000 and so has to move on to 1 kHz. These rows have no name function and
// are numbered by gtest.
INSTANTIATE_TEST_SUITE_P(Measure, FrequencyText,
                         testing::Values(FrequencyCase{0.5, "0.5 Hz"}, FrequencyCase{50, "50 Hz"},
                                         FrequencyCase{999.9996, "1 kHz"},
                                         FrequencyCase{12'345'678, "12.346 MHz"},
                                         FrequencyCase{2.5e9, "2.5 GHz"}));

// Centring puts the start half a span before the given time and then holds the view within the
// recording. The span of 1,000 stays as it is throughout.
TEST(TimeView, CenterOnPutsTheTimeInTheMiddleWithinTheRecording) {
    TimeView view = TenNsPerPixel();
    view.ZoomAround(0, 0.1);  // 1,000 ns across
    view.CenterOn(5000);
    EXPECT_DOUBLE_EQ(view.StartNs(), 4500);
    view.CenterOn(0);  // the start cannot go before the recording
    EXPECT_DOUBLE_EQ(view.StartNs(), 0);
    // Half a span before 9,900 is 9,400, but the view would then end at 10,400. It is held at
    // 10,000 - 1,000.
    view.CenterOn(9900);
    EXPECT_DOUBLE_EQ(view.StartNs(), 9000);
    // Centring on a time has to end following, or the next new samples would pull the view away
    // from it.
    view.SetFollowing(true);
    view.CenterOn(5000);
    EXPECT_FALSE(view.Following());
    EXPECT_DOUBLE_EQ(view.StartNs(), 4500);
}

struct EchoCase {
    const char* behaviour;
    std::vector<std::string> comments;
    std::vector<bool> echoed;  // for the signals A, B, nStrobe
};

class Echo : public testing::TestWithParam<EchoCase> {};

// The answer has one entry for each signal, in the order of the signals, whatever the order or
// number of the comments.
TEST_P(Echo, MarksTheLinesTheFileCallsEchoed) {
    capture::Trace trace;
    trace.signals = {"A", "B", "nStrobe"};
    trace.comments = GetParam().comments;
    EXPECT_EQ(EchoedSignals(trace), GetParam().echoed);
}

// A comment counts only when it is exactly a signal's name followed by "echoed". "Strobe echoed"
// must not mark nStrobe, and one more word after it makes "A echoed twice" count for nothing.
INSTANTIATE_TEST_SUITE_P(
    FileInfo, Echo,
    testing::Values(EchoCase{"a file without the comments has every line measured",
                             {"portio capture", "access ppdev"},
                             {false, false, false}},
                    EchoCase{"each wire comment marks its own line",
                             {"A sensed", "B echoed", "nStrobe echoed"},
                             {false, true, true}},
                    EchoCase{"a comment naming no signal marks nothing",
                             {"C echoed", "echoed"},
                             {false, false, false}},
                    EchoCase{"only the whole name counts, not a part of it",
                             {"Strobe echoed", "A echoed twice"},
                             {false, false, false}}),
    kittest::RowName{});

// nStrobe and D0 stand in different groups, so the mark has to follow the signal's number and not
// the row's place. The label shows it too, by a suffix.
TEST(FileInfo, EchoedLanesAreMarkedAndLabelledWhereverTheyStand) {
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    trace.comments = {"nStrobe echoed", "D0 echoed", "nAck sensed"};
    int marked = 0;
    for (const Row& row : LaneRows(trace)) {
        if (row.kind != Row::Kind::Lane) {
            continue;
        }
        // Signals 0 and 1 are nStrobe and D0. nAck has a comment as well, but one that says
        // sensed, so it must stay unmarked.
        const bool echoed = row.signal == 0 || row.signal == 1;
        EXPECT_EQ(row.echoed, echoed) << row.label;
        EXPECT_EQ(row.label.ends_with(kEchoSuffix), echoed) << row.label;
        marked += row.echoed ? 1 : 0;
    }
    // Inside the loop a lane that is absent cannot fail. The count makes sure that both echoed
    // lanes were there.
    EXPECT_EQ(marked, 2);
}

struct TickCase {
    const char* behaviour;
    // 0 for a recording that was not read from a file and so has no tick of its own.
    uint64_t fileTimescaleNs;
    std::vector<std::string> comments;
    uint64_t saveNs;
};

class SaveTick : public testing::TestWithParam<TickCase> {};

// The file's own tick comes first, then the default of the access mode named in the comments, and
// 1 ns when neither is known.
TEST_P(SaveTick, IsTheFilesOwnOrTheCapturesDefault) {
    capture::Trace trace;
    trace.signals = {"A"};
    trace.timescaleNs = GetParam().fileTimescaleNs;
    trace.comments = GetParam().comments;
    EXPECT_EQ(SaveTimescaleNs(trace), GetParam().saveNs);
}

// The first row has an access comment too, and its 10,000 still stands. The second has no tick and
// takes 100 from "access sim". The third names no access mode.
INSTANTIATE_TEST_SUITE_P(
    FileInfo, SaveTick,
    testing::Values(TickCase{"an opened file keeps its tick", 10'000, {"access ppdev"}, 10'000},
                    TickCase{"a live capture takes its access modes default",
                             0,
                             {"port 888", "access sim"},
                             100},
                    TickCase{"a recording of nowhere keeps every nanosecond", 0, {"port 888"}, 1}),
    kittest::RowName{});

struct GapCase {
    const char* behaviour;
    std::vector<std::string> comments;
    // No value when the comments hold no figure that can be read.
    std::optional<uint64_t> gapNs;
};

class LongestGap : public testing::TestWithParam<GapCase> {};

// The figure is taken out of a line of text, so the rows vary what follows the number as much as
// the number itself.
TEST_P(LongestGap, IsReadFromTheCapturesLastHeaderLine) {
    capture::Trace trace;
    trace.signals = {"A"};
    trace.comments = GetParam().comments;
    EXPECT_EQ(LongestGapNs(trace), GetParam().gapNs);
}

// The unit must be exactly ns: 12 nsec and 12 us are refused, so a figure of another size is not
// taken for nanoseconds. A comma after the unit is accepted, and in the second row the answer is
// 16,915,463 and not the 8 ns later in the same line.
INSTANTIATE_TEST_SUITE_P(
    FileInfo, LongestGap,
    testing::Values(
        GapCase{"the figure a capture writes",
                {"access ppdev",
                 "achieved rate 998000 samples per second (998 samples in 0.001 s), longest gap "
                 "between samples 12345 ns"},
                12'345},
        GapCase{"the figure followed by the count of long gaps",
                {"access sim",
                 "achieved rate 998000 samples per second (998 samples in 0.001 s), longest gap "
                 "between samples 16915463 ns, 3 gaps longer than twice the typical 8 ns"},
                16'915'463},
        GapCase{"a file without the figure", {"access ppdev", "no trigger"}, std::nullopt},
        GapCase{"a figure followed by more digits of another unit",
                {"longest gap between samples 12 nsec"},
                std::nullopt},
        GapCase{
            "a figure that is no number", {"longest gap between samples many ns"}, std::nullopt},
        GapCase{"a figure in another unit", {"longest gap between samples 12 us"}, std::nullopt}),
    kittest::RowName{});

// ----- the gaps without samples, as bands of the view (10 ns per pixel over 0..10,000 ns)

}  // namespace

// gtest prints bands readably, found by argument lookup in the band's namespace.
void PrintTo(const GapBand& band, std::ostream* out) {
    *out << "[" << band.left << ", " << band.right << ") px, longest " << band.longest.startNs
         << ".." << band.longest.endNs << " ns, " << band.count << (band.light ? " light" : "");
}

namespace {

struct VisibleGapCase {
    const char* behaviour;
    std::vector<capture::Gap> gaps;
    // Each band is its left and right pixel, its longest gap in full and, where given, the number
    // of gaps and whether it is light.
    std::vector<GapBand> bands;
};

class VisibleGapBands : public testing::TestWithParam<VisibleGapCase> {};

// A wide gap gets a band of its own, narrow ones only count when several lie close together, and
// the band remembers the longest gap it covers.
TEST_P(VisibleGapBands, CoverTheGapsPixelsAtLeastOneWide) {
    EXPECT_EQ(VisibleGaps(GetParam().gaps, TenNsPerPixel()), GetParam().bands);
}

// 2,005 to 2,995 covers pixels 200.5 to 299.5 and is widened to 200 and 300. Four narrow gaps 3
// pixels apart join into one light band, while those 10 pixels apart give none. A narrow gap on a
// wide one's pixels raises its count and leaves it dark. Clipping cuts only the pixels: the gap up
// to 12,000 is still named whole.
INSTANTIATE_TEST_SUITE_P(
    Gaps, VisibleGapBands,
    testing::Values(
        VisibleGapCase{"no gaps, no bands", {}, {}},
        VisibleGapCase{"a gap covers its pixels", {{2'000, 3'000}}, {{200, 300, {2'000, 3'000}}}},
        VisibleGapCase{
            "partial pixels round outwards", {{2'005, 2'995}}, {{200, 300, {2'005, 2'995}}}},
        VisibleGapCase{"a lone gap narrower than a pixel hides no pulse this zoom shows",
                       {{4'001, 4'003}},
                       {}},
        VisibleGapCase{"gaps on the same pixels are one light band with their count",
                       {{5'000, 5'002}, {5'004, 5'009}, {5'012, 5'016}},
                       {{500, 502, {5'004, 5'009}, 3, true}}},
        VisibleGapCase{"narrow gaps a few pixels apart are one light band",
                       {{2'000, 2'002}, {2'030, 2'031}, {2'060, 2'065}, {2'090, 2'091}},
                       {{200, 210, {2'060, 2'065}, 4, true}}},
        VisibleGapCase{"narrow gaps far apart are each alone",
                       {{2'000, 2'002}, {2'100, 2'101}, {2'200, 2'205}},
                       {}},
        VisibleGapCase{"a narrow gap on a wide one's pixels is counted in its band",
                       {{3'000, 3'095}, {3'096, 3'098}},
                       {{300, 310, {3'000, 3'095}, 2, false}}},
        VisibleGapCase{"a light band ends where a wide gap begins",
                       {{3'000, 3'001}, {3'015, 3'016}, {3'031, 3'200}},
                       {{300, 302, {3'000, 3'001}, 2, true}, {303, 320, {3'031, 3'200}}}},
        VisibleGapCase{"wide gaps that touch are one band counting both",
                       {{1'000, 1'100}, {1'100, 1'150}},
                       {{100, 115, {1'000, 1'100}, 2, false}}},
        VisibleGapCase{"separate gaps stay separate",
                       {{1'000, 1'100}, {1'200, 1'300}},
                       {{100, 110, {1'000, 1'100}}, {120, 130, {1'200, 1'300}}}},
        VisibleGapCase{"a gap past the end of the view is clipped",
                       {{9'950, 12'000}},
                       {{995, 1'000, {9'950, 12'000}}}}),
    kittest::RowName{});

TEST(VisibleGaps, OnlyThoseInAZoomedViewClippedToItsEdges) {
    TimeView view = TenNsPerPixel();
    // The span has to be set before the view is centred. A view of the whole recording has no room
    // to move and would stay at 0.
    view.ShowSpan(1'000);  // 0..1,000 ns, 1 ns per pixel
    view.CenterOn(5'000);  // 4,500..5,500 ns
    const std::vector<capture::Gap> gaps{
        {100, 200}, {4'000, 4'600}, {5'400, 6'000}, {8'000, 9'000}};
    // The view starts at 4,500 with 1 ns per pixel, so the gap up to 4,600 ends at x 100 and the
    // one from 5,400 begins at 900. The other two lie wholly outside and give no band.
    EXPECT_EQ(VisibleGaps(gaps, view),
              (std::vector<GapBand>{{0, 100, {4'000, 4'600}}, {900, 1'000, {5'400, 6'000}}}));
}

// Looks bands up by pixel and reads their texts. The second gap runs far past the view, which
// separates its real length from the part that is drawn.
TEST(VisibleGaps, TheBandUnderAPixelAndItsText) {
    const std::vector<GapBand> bands =
        VisibleGaps({{1'000, 1'100}, {2'000, 302'100}}, TenNsPerPixel());
    // The first band covers 100 to 110 with the right end left out: 99 and 110 find nothing, 100
    // and 109 find it.
    EXPECT_FALSE(GapBandAt(bands, 99));
    ASSERT_TRUE(GapBandAt(bands, 100));
    EXPECT_EQ(GapBandAt(bands, 109)->longest, (capture::Gap{1'000, 1'100}));
    EXPECT_FALSE(GapBandAt(bands, 110));
    ASSERT_TRUE(GapBandAt(bands, 999));
    // 302,100 - 2,000 is 300,100 ns. The text gives the length of the gap, not the 8,000 ns of it
    // that are in view.
    EXPECT_EQ(GapText(GapBandAt(bands, 999)->longest), "no samples for 300.1 µs");
    // A band with one gap reads just as the gap does; the count appears only when there are more,
    // as in the next check.
    EXPECT_EQ(GapBandText(*GapBandAt(bands, 999)), "no samples for 300.1 µs");
    EXPECT_EQ(GapBandText({5, 7, {4'000, 4'015}, 12, true}),
              "12 gaps without samples here, the longest 15 ns");
}

TEST(VisibleGaps, ThousandsOfNarrowGapsAreOneBandNotAForest) {
    // A gap of 2 ns every 20 ns over the whole recording: two to a pixel.
    std::vector<capture::Gap> gaps;
    // The last gap begins at 9,980, which makes 500 of them, each 2 pixels after the one before.
    for (uint64_t t = 0; t + 2 < 10'000; t += 20) {
        gaps.push_back({t, t + 2});
    }
    const std::vector<GapBand> bands = VisibleGaps(gaps, TenNsPerPixel());
    ASSERT_EQ(bands.size(), 1U);
    // The last gap ends at 9,982, so the band's right end rounds up to 999. All the gaps are
    // equally long, and the first of them is the one kept as the longest.
    EXPECT_EQ(bands[0], (GapBand{0, 999, {0, 2}, gaps.size(), true}));
    // Zoomed in to 0.1 ns per pixel each is 20 pixels wide and shaded alone.
    TimeView close = TenNsPerPixel();
    // As above, the span comes first. Centred on 5,055 the view covers 5,005 to 5,105.
    close.ShowSpan(100);
    close.CenterOn(5'055);
    const std::vector<GapBand> near = VisibleGaps(gaps, close);
    // Those beginning at 5,020, 5,040, 5,060, 5,080 and 5,100. The centre is chosen so that no gap
    // is cut by an edge, which would make its band narrower than 20 pixels.
    EXPECT_EQ(near.size(), 5U);
    for (const GapBand& band : near) {
        EXPECT_FALSE(band.light);
        EXPECT_EQ(band.right - band.left, 20);
    }
}

// ----- the printer port's bytes and handshake

struct HandshakeCase {
    const char* behaviour;
    // Steps of a letter with its new value, then @ and the time in nanoseconds: d for the data
    // byte in hex, s for the strobe, b for busy, a for the acknowledge. "end" sets where the
    // recording stops.
    const char* script;
    // The time at which the strobe fell and the value that the data lines had then.
    std::vector<StrobedByte> bytes;
    std::vector<std::pair<Fault, uint64_t>> marks;  // at these edges
};

class PrinterPort : public testing::TestWithParam<HandshakeCase> {};

// One script is decoded and checked separately, since a faulty transfer still yields its byte.
// Marks are compared by fault and time; of their text it is only asked that there is some.
TEST_P(PrinterPort, DecodesTheBytesAndMarksTheFaultsAtTheirEdges) {
    const capture::Trace trace = Handshake(GetParam().script);
    EXPECT_EQ(DecodeBytes(trace), GetParam().bytes);
    std::vector<std::pair<Fault, uint64_t>> marks;
    for (const HandshakeMark& mark : CheckHandshake(trace)) {
        marks.emplace_back(mark.fault, mark.timeNs);
        EXPECT_FALSE(mark.text.empty());
    }
    EXPECT_EQ(marks, GetParam().marks);
}

// The limits themselves pass: a strobe of 500 ns, data set 500 ns before it falls, data held 500
// ns after it rises. Data changing at 1,500 during the strobe leaves the byte at 0x41, as it was
// taken when the strobe fell at 1,000. A missing acknowledge is marked at the strobe of its own
// byte, and for the last byte only when the recording goes on long enough to tell.
INSTANTIATE_TEST_SUITE_P(
    Printer, PrinterPort,
    testing::Values(HandshakeCase{"a byte by the rules has no mark",
                                  "d41@0 s0@1000 s1@2000 b1@2000 a0@3000 a1@4000 b0@4000",
                                  {{1000, 0x41}},
                                  {}},
                    HandshakeCase{"a strobe shorter than half a microsecond",
                                  "d41@0 s0@1000 s1@1200 a0@2000 a1@2500",
                                  {{1000, 0x41}},
                                  {{Fault::ShortStrobe, 1000}}},
                    HandshakeCase{"a strobe of exactly the least width is kept",
                                  "d41@0 s0@1000 s1@1500 a0@2000 a1@2500",
                                  {{1000, 0x41}},
                                  {}},
                    HandshakeCase{"data changing within the set up time is marked at its change",
                                  "d41@0 d42@800 s0@1000 s1@2000 a0@3000 a1@3500",
                                  {{1000, 0x42}},
                                  {{Fault::DataInSetup, 800}}},
                    HandshakeCase{"data set up exactly the least time before is kept",
                                  "d42@500 s0@1000 s1@2000 a0@3000 a1@3500",
                                  {{1000, 0x42}},
                                  {}},
                    HandshakeCase{"data changing during the strobe is marked at its change",
                                  "d41@0 s0@1000 d43@1500 s1@2000 a0@3000 a1@3500",
                                  {{1000, 0x41}},
                                  {{Fault::DataInStrobe, 1500}}},
                    HandshakeCase{"data changing within the hold time is marked at its change",
                                  "d41@0 s0@1000 s1@2000 d44@2300 a0@3000 a1@3500",
                                  {{1000, 0x41}},
                                  {{Fault::DataInHold, 2300}}},
                    HandshakeCase{"data held exactly the least time is kept",
                                  "d41@0 s0@1000 s1@2000 d44@2500 a0@3000 a1@3500",
                                  {{1000, 0x41}},
                                  {}},
                    HandshakeCase{"a strobe while busy is marked at the strobe",
                                  "b1@0 d41@0 s0@1000 s1@2000 b0@2500 a0@3000 a1@3500",
                                  {{1000, 0x41}},
                                  {{Fault::StrobeWhenBusy, 1000}}},
                    HandshakeCase{"busy rising at the strobe itself is the printer answering",
                                  "d41@0 s0@1000 b1@1000 s1@2000 b0@2500 a0@3000 a1@3500",
                                  {{1000, 0x41}},
                                  {}},
                    HandshakeCase{"no acknowledge before the next byte is marked at the first",
                                  "d41@0 s0@1000 s1@2000 d42@5000 s0@6000 s1@7000 a0@8000 a1@9000",
                                  {{1000, 0x41}, {6000, 0x42}},
                                  {{Fault::NoAck, 1000}}},
                    HandshakeCase{
                        "the last byte waits for its acknowledge only as long as the recording",
                        "d41@0 s0@1000 s1@2000",
                        {{1000, 0x41}},
                        {}},
                    HandshakeCase{"the last byte without an acknowledge in a long recording",
                                  "d41@0 s0@1000 s1@2000 end@20000000",
                                  {{1000, 0x41}},
                                  {{Fault::NoAck, 1000}}},
                    HandshakeCase{"the fixture: a short strobe with data changing inside it",
                                  "d48@0 s0@1000 d49@1100 s1@1300 a0@2000 a1@2500",
                                  {{1000, 0x48}},
                                  {{Fault::ShortStrobe, 1000}, {Fault::DataInStrobe, 1100}}}),
    kittest::RowName{});

TEST(Printer, ARecordingOfOtherSignalsHasNoBytesAndNoMarks) {
    // With the port's names this would give a byte and a mark, as the strobe lasts only 100 ns.
    // One renamed signal must silence both functions, since the bits can no longer be taken for
    // the port's lines.
    capture::Trace trace = Handshake("d41@0 s0@1000 s1@1100");
    trace.signals[0] = "clk";
    EXPECT_TRUE(DecodeBytes(trace).empty());
    EXPECT_TRUE(CheckHandshake(trace).empty());
}

// A limit of 0 could not be broken, so its check would pass without testing anything. A limit
// added to the enum has to be added to this list as well.
TEST(Printer, EveryLimitIsInTheTable) {
    for (const Limit limit : {Limit::Setup, Limit::StrobeWidth, Limit::Hold, Limit::AckWait}) {
        EXPECT_GT(LimitNs(limit), 0U);
    }
    // The strobe rows above, with 200 ns marked and 500 ns kept, depend on this value.
    EXPECT_EQ(LimitNs(Limit::StrobeWidth), 500U);
}

// Always two hex digits, then the character. Bytes without a printable character, such as 0x0a and
// 0xff, show a dot and so cannot break the line they are written in.
TEST(Printer, BytesShowAsHexAndCharacter) {
    EXPECT_EQ(ByteText(0x41), "0x41 'A'");
    EXPECT_EQ(ByteText(0x0a), "0x0a '.'");
    EXPECT_EQ(ByteText(0xff), "0xff '.'");
}

}  // namespace
}  // namespace scope
