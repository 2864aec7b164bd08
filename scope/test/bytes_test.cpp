// The printer port's bytes as the window shows them: their times and texts, the stretch a click
// brings into view, and the rules a recording is too coarse or too blind to judge.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "capture/trace.h"
#include "fileinfo.h"
#include "handshakescript.h"
#include "judging.h"
#include "kittest/row_name.h"
#include "printer.h"

namespace scope {
namespace {

// A byte by the rules, with 500 ns of set-up and hold around a strobe from 1 to 2 µs.
constexpr const char* kGoodByte = "d41@0 s0@1000 s1@2000 a0@3000 a1@4000";

// ----- the sampling interval a header gives

struct IntervalCase {
    // No test body reads this label; it says what the row is there to show, while the other two
    // fields are input and expected result.
    const char* behaviour;
    std::vector<std::string> comments;
    // Empty when the header gives no usable rate, which is different from an interval of 0.
    std::optional<uint64_t> intervalNs;
};

class SamplingInterval : public testing::TestWithParam<IntervalCase> {};

// The comments are the one thing set on the trace, so the result can come from the header lines
// alone and not from samples or tick.
TEST_P(SamplingInterval, IsReadFromTheHeader) {
    capture::Trace trace;
    trace.comments = GetParam().comments;
    EXPECT_EQ(SamplingIntervalNs(trace), GetParam().intervalNs);
}

// A rate becomes an interval as 1,000,000,000 ns divided by samples per second: 500000 gives 2000
// ns and 250000 gives 4000 ns. The first row's rate of 998000 would give about 1002 ns, yet 11 is
// expected, so a typical interval outranks the average that gaps have stretched. In the row with
// both rates the requested one stands first and still loses, so the order of the comments does not
// decide.
INSTANTIATE_TEST_SUITE_P(
    FileInfo, SamplingInterval,
    testing::Values(
        IntervalCase{"the typical interval a capture writes with its gaps",
                     {"access sim",
                      "achieved rate 998000 samples per second (998 samples in 0.001 s), longest "
                      "gap between samples 1200 ns, 3 gaps longer than twice the typical 11 ns"},
                     11},
        IntervalCase{"the achieved rate without a typical interval",
                     {"achieved rate 1000000 samples per second (998 samples in 0.001 s), "
                      "longest gap between samples 1200 ns"},
                     1'000},
        IntervalCase{"a typical interval not known falls back to the rate",
                     {"achieved rate 500000 samples per second (5 samples in 0.000 s), longest "
                      "gap between samples 9000 ns, 0 gaps longer than twice the typical "
                      "interval (not known: too few samples)"},
                     2'000},
        IntervalCase{"the requested rate of a file written before its end",
                     {"requested rate 250000.000 samples per second"},
                     4'000},
        IntervalCase{"the achieved rate over the requested one",
                     {"requested rate 250000.000 samples per second",
                      "achieved rate 200000 samples per second (2 samples in 0.000 s)"},
                     5'000},
        IntervalCase{"a file that says neither", {"access ppdev", "no trigger"}, std::nullopt},
        IntervalCase{
            "a rate that is no number", {"achieved rate many samples per second"}, std::nullopt}),
    kittest::RowName{});

struct TriggerCase {
    const char* behaviour;
    std::vector<std::string> comments;
    // A trigger on the first sample is 0 and no trigger is empty, so callers must test for a value
    // and not for zero.
    std::optional<uint64_t> triggerNs;
};

class TriggerTime : public testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerTime, IsReadFromTheHeader) {
    capture::Trace trace;
    trace.comments = GetParam().comments;
    EXPECT_EQ(TriggerNs(trace), GetParam().triggerNs);
}

// The first-sample row has no "ns" after its time and must still read as 0. The last two rows hold
// the word "trigger" without giving a time, so finding the word is not enough to report one.
INSTANTIATE_TEST_SUITE_P(
    FileInfo, TriggerTime,
    testing::Values(
        TriggerCase{"after a time kept before it",
                    {"access sim",
                     "trigger nStrobe=fall at 5000000 ns (time 0 is the sample before it, or the "
                     "start of the time kept before it)"},
                    5'000'000},
        TriggerCase{"a sample after time 0",
                    {"trigger D0=rise at 11 ns (time 0 is the sample before it)"},
                    11},
        TriggerCase{"on the first sample", {"trigger Busy=1 at time 0 (its first sample)"}, 0},
        TriggerCase{"no trigger", {"access sim", "no trigger"}, std::nullopt},
        TriggerCase{"a comment that only speaks of a trigger",
                    {"waiting for the trigger at the port"},
                    std::nullopt}),
    kittest::RowName{});

// The three values of a Resolution here are the tick in ns, the sampling interval in ns, and
// whether that interval came from the header. One trace is changed step by step, so each
// expectation depends on the lines above it.
TEST(Resolution, TakesTheIntervalFromTheHeaderElseTheTick) {
    capture::Trace trace = Handshake(kGoodByte);
    trace.timescaleNs = 1'000;
    EXPECT_EQ(ResolutionOf(trace), (Resolution{1'000, 1'000, false}));
    // 100000 samples per second is one in 10000 ns. The tick stays at 1000, since the two are kept
    // apart and either may be the coarser.
    trace.comments = {"requested rate 100000.000 samples per second"};
    EXPECT_EQ(ResolutionOf(trace), (Resolution{1'000, 10'000, true}));
    // A recording in memory keeps every nanosecond.
    trace.timescaleNs = 0;
    // Without this the interval would still be read from the header as 10000 ns, and the fall back
    // to a tick of 1 ns would not be seen.
    trace.comments.clear();
    EXPECT_EQ(ResolutionOf(trace), (Resolution{1, 1, false}));
}

// ----- the rules a recording cannot judge

struct NotJudgedCase {
    const char* behaviour;
    // Words of the form change@time in ns: d41@0 puts 0x41 on the data lines at 0, s0@1000 lets
    // nStrobe fall at 1000, s1@2000 lets it rise, and end@1400 ends the recording there.
    const char* script;
    Resolution resolution;
    // Each gap is the start and end, in ns, of a stretch without samples.
    std::vector<capture::Gap> gaps;
    // (rule, the byte's strobe or none for the whole recording)
    std::vector<std::pair<Limit, std::optional<uint64_t>>> notJudged;
};

class RulesNotJudgedHere : public testing::TestWithParam<NotJudgedCase> {};

// The faults CheckHandshake finds are passed on because a rule already found broken needs no entry
// for not being judged. The lists are compared in order, so the rows also fix the order of the
// entries: set-up, strobe width, hold.
TEST_P(RulesNotJudgedHere, AreThoseTheRecordingCannotSee) {
    capture::Trace trace = Handshake(GetParam().script);
    trace.gaps = GetParam().gaps;
    std::vector<std::pair<Limit, std::optional<uint64_t>>> found;
    for (const NotJudged& entry :
         RulesNotJudged(trace, GetParam().resolution, CheckHandshake(trace))) {
        found.emplace_back(entry.rule, entry.strobeNs);
        // The text is checked loosely here, as the rows differ in their reasons; the exact wording
        // has its own test below.
        EXPECT_TRUE(entry.text.find(" not judged here: ") != std::string::npos) << entry.text;
    }
    EXPECT_EQ(found, GetParam().notJudged);
}

// Tick and interval lie far below the 500 ns limits, so in rows that use this a rule can be hidden
// only by a gap or by the recording's start or end.
constexpr Resolution kFine{1, 10, true};
// Holds no value, which marks an entry that applies to the whole recording instead of one byte.
const std::optional<uint64_t> kWhole;

// For kGoodByte, with its fall at 1000 and rise at 2000, the set-up window is 500 to 1000, the low
// time 1000 to 2000 and the hold window 2000 to 2500. A gap must overlap a window to hide it: 100
// to 500 and 2500 to 2800 only touch an edge and hide nothing, while 300 to 1000 covers the set-up
// window. The limit itself still judges, so a tick of 500 passes. In the broken-rule row the
// strobe is 200 ns wide, a fault already found, so the gap inside it adds no entry.
INSTANTIATE_TEST_SUITE_P(
    Judging, RulesNotJudgedHere,
    testing::Values(
        NotJudgedCase{"a fine recording without gaps judges every rule", kGoodByte, kFine, {}, {}},
        NotJudgedCase{
            "a tick of 1 µs judges no timed rule",
            kGoodByte,
            {1'000, 1'000, false},
            {},
            {{Limit::Setup, kWhole}, {Limit::StrobeWidth, kWhole}, {Limit::Hold, kWhole}}},
        NotJudgedCase{
            "a sampling interval coarser than the limit on a fine tick",
            kGoodByte,
            {1, 2'000, true},
            {},
            {{Limit::Setup, kWhole}, {Limit::StrobeWidth, kWhole}, {Limit::Hold, kWhole}}},
        NotJudgedCase{
            "a tick of exactly the limit still judges", kGoodByte, {500, 500, false}, {}, {}},
        NotJudgedCase{
            "a gap in the set-up window", kGoodByte, kFine, {{700, 900}}, {{Limit::Setup, 1000}}},
        NotJudgedCase{"a gap that ends with the fall hides where it fell",
                      kGoodByte,
                      kFine,
                      {{300, 1000}},
                      {{Limit::Setup, 1000}}},
        NotJudgedCase{"a gap that ends where the set-up window starts hides nothing",
                      kGoodByte,
                      kFine,
                      {{100, 500}},
                      {}},
        NotJudgedCase{"a gap while nStrobe is low",
                      kGoodByte,
                      kFine,
                      {{1200, 1300}},
                      {{Limit::StrobeWidth, 1000}}},
        NotJudgedCase{
            "a gap in the hold window", kGoodByte, kFine, {{2100, 2200}}, {{Limit::Hold, 1000}}},
        NotJudgedCase{
            "a gap after the hold window hides nothing", kGoodByte, kFine, {{2500, 2800}}, {}},
        NotJudgedCase{"only the byte whose window holds the gap",
                      "d41@0 s0@1000 s1@2000 a0@3000 a1@3500 d42@5000 s0@6000 s1@7000 a0@8000 "
                      "a1@8500",
                      kFine,
                      {{7200, 7300}},
                      {{Limit::Hold, 6000}}},
        NotJudgedCase{"the recording starts within the set-up time",
                      "d41@0 s0@200 s1@1200 a0@2000 a1@2500",
                      kFine,
                      {},
                      {{Limit::Setup, 200}}},
        NotJudgedCase{"the recording ends while nStrobe is low",
                      "d41@0 s0@1000 end@1400",
                      kFine,
                      {},
                      {{Limit::StrobeWidth, 1000}, {Limit::Hold, 1000}}},
        NotJudgedCase{"the recording ends within the hold time",
                      "d41@0 s0@1000 s1@2000 end@2300",
                      kFine,
                      {},
                      {{Limit::Hold, 1000}}},
        NotJudgedCase{"a rule found broken was judged, gap or not",
                      "d41@0 s0@1000 s1@1200 a0@2000 a1@2500",
                      kFine,
                      {{1050, 1100}},
                      {}},
        NotJudgedCase{
            "a rule not judged for the whole recording is not repeated per byte",
            kGoodByte,
            {1'000, 1'000, false},
            {{700, 900}, {2100, 2200}},
            {{Limit::Setup, kWhole}, {Limit::StrobeWidth, kWhole}, {Limit::Hold, kWhole}}},
        NotJudgedCase{"a recording without strobes has no rule to judge",
                      "d41@0 d42@1000",
                      {1'000, 1'000, false},
                      {},
                      {}}),
    kittest::RowName{});

// The empty list of faults stands for a check that found nothing broken, so no rule is left out on
// that account.
TEST(Judging, TheReasonNamesTheRuleAndWhatHidIt) {
    capture::Trace trace = Handshake(kGoodByte);
    // The gap lies inside the hold window of 2000 to 2500; its length of 300 ns and its start at
    // 2.1 µs are what the reason must quote.
    trace.gaps = {{2100, 2400}};
    EXPECT_EQ(RulesNotJudged(trace, kFine, {}),
              (std::vector<NotJudged>{
                  {Limit::Hold, 1000, "hold not judged here: no samples for 300 ns from 2.1 µs"}}));
    // Tick and interval are both 1000 ns here, and the reason names the tick. Set-up comes first
    // in the list, so front() is its entry.
    EXPECT_EQ(RulesNotJudged(trace, {1'000, 1'000, false}, {}).front().text,
              "set-up not judged here: tick 1 µs is coarser than 500 ns");
    // With a tick of 1 ns the interval alone is too coarse, so the reason must name that instead.
    EXPECT_EQ(RulesNotJudged(trace, {1, 2'000, true}, {}).front().text,
              "set-up not judged here: sampling interval 2 µs is coarser than 500 ns");
}

// The summary has two forms: rules hidden for the whole recording are named together with their
// shared reason, while rules hidden for single bytes are reduced to a count. With nothing hidden
// it is empty.
TEST(Judging, TheSummaryGroupsTheRulesOfOneReasonAndCountsTheBytes) {
    capture::Trace trace =
        Handshake("d41@0 s0@1000 s1@2000 a0@3000 a1@3500 d42@5000 s0@6000 s1@7000 a0@8000 a1@8500");
    EXPECT_EQ(NotJudgedSummary(RulesNotJudged(trace, kFine, {})), "");
    EXPECT_EQ(NotJudgedSummary(RulesNotJudged(trace, {1'000, 1'000, false}, {})),
              "set-up, strobe width and hold not judged here: tick 1 µs is coarser than 500 ns");
    // Two rules of the first byte and one of the second: two bytes.
    trace.gaps = {{900, 1500}, {7100, 7200}};
    // The gap from 900 to 1500 crosses the fall at 1000 and so hides set-up and strobe width of
    // one byte; the gap from 7100 to 7200 hides the hold of the other. Those three entries must
    // count as two bytes, so entries are counted by strobe.
    EXPECT_EQ(NotJudgedSummary(RulesNotJudged(trace, kFine, {})),
              "2 bytes not judged in full (see the byte list)");
    // One entry is left, which also checks the singular "byte".
    trace.gaps = {{7100, 7200}};
    EXPECT_EQ(NotJudgedSummary(RulesNotJudged(trace, kFine, {})),
              "1 byte not judged in full (see the byte list)");
}

// The third strobe never rises, and its byte is still expected, so a byte is complete at the fall
// of nStrobe. A live reader can therefore take it without waiting for the rise.
TEST(Printer, ARecordingDecodedAsItGrowsGivesTheBytesOfOneDecoding) {
    const capture::Trace whole = Handshake(
        "d41@0 s0@1000 s1@2000 a0@3000 a1@3500 d42@5000 s0@6000 s1@7000 d43@8000 s0@9000");
    const std::vector<StrobedByte> once = DecodeBytes(whole);
    // Stops the test if the reference decoding is wrong, as two equally incomplete lists would
    // otherwise compare equal in the loop.
    ASSERT_EQ(once.size(), 3U);
    // Each part from where the last ended, as a live capture's samples come in.
    for (std::size_t cut = 1; cut < whole.samples.size(); ++cut) {
        capture::Trace part = whole;
        part.samples.resize(cut);
        std::vector<StrobedByte> bytes = DecodeBytes(part);
        // The second argument is the index of the first new sample. A fall in exactly that sample
        // must be found by this call, and a fall in the sample before it must not be reported
        // again; trying every cut covers both sides of each strobe.
        const std::vector<StrobedByte> more = DecodeBytes(whole, cut);
        bytes.insert(bytes.end(), more.begin(), more.end());
        EXPECT_EQ(bytes, once) << "cut after " << cut << " samples";
    }
}

// ----- bytes whose sample straddled a change of the data and nStrobe

struct StraddleCase {
    const char* behaviour;
    // Times in ns at which one sample caught a change of both the data and nStrobe.
    std::vector<uint64_t> straddles;
    // How far before the fall a mark still counts, in ns.
    uint64_t sampleNs;
    bool straddled;  // the strobe that fell at 1 µs
};

class StraddledFalls : public testing::TestWithParam<StraddleCase> {};

// A mark counts from one sample before the fall up to the fall, both ends included. With a fall at
// 1000 and a sample of 100 that is 900 to 1000, so 899 and 1001 are out.
TEST_P(StraddledFalls, AreThoseWithAMarkAtTheFallOrASampleBefore) {
    EXPECT_EQ(StraddledFall(GetParam().straddles, 1000, GetParam().sampleNs), GetParam().straddled);
}

// In the row with a sample of 5000 the span would start before time 0. The times are unsigned, so
// a plain 1000 - 5000 would wrap to a huge number and miss the mark at 0; the start has to stop at
// 0.
INSTANTIATE_TEST_SUITE_P(
    Printer, StraddledFalls,
    testing::Values(
        StraddleCase{
            "a mark at the fall, as one tick of a file holds both changes", {1000}, 100, true},
        StraddleCase{"a mark a nanosecond before, as a capture orders the two", {999}, 1, true},
        StraddleCase{"a mark one sample before", {900}, 100, true},
        StraddleCase{"a mark a little more than one sample before", {899}, 100, false},
        StraddleCase{"a mark just after the fall", {1001}, 100, false},
        StraddleCase{"marks far before and after", {10, 50'000}, 100, false},
        StraddleCase{"the one mark near among far ones", {10, 950, 50'000}, 100, true},
        StraddleCase{"a fall within the first sample", {0}, 5'000, true},
        StraddleCase{"no marks", {}, 100, false}),
    kittest::RowName{});

// Follows the marks from the trace through DecodeBytes, which must work out the length of a sample
// from the tick and the header before it can tell which falls a mark touches.
TEST(Printer, DecodingMarksTheByteWhoseSampleStraddledItsStrobe) {
    // The 'B' of the second strobe was ordered before its fall by the capture; the 'A' was not.
    capture::Trace trace =
        Handshake("d41@0 s0@1000 s1@2000 a0@3000 a1@3500 d42@5999 s0@6000 s1@7000 a0@8000");
    trace.straddles = {5999};
    EXPECT_EQ(DecodeBytes(trace),
              (std::vector<StrobedByte>{{1000, 0x41, false}, {6000, 0x42, true}}));
    EXPECT_EQ(StraddleSummary(DecodeBytes(trace)),
              "1 byte straddled a strobe's edge (~ in the list)");
    // On a file's tick of 1 µs, a mark on the tick before the fall still touches it.
    trace = Handshake("d41@0 s0@1000 s1@2000 d42@5000 s0@6000 s1@7000");
    // A sample of 1000 ns reaches from 5000 to 6000, so the mark at 5000 just counts for the
    // second fall. It lies after the fall at 1000 and leaves the first byte unmarked.
    trace.timescaleNs = 1000;
    trace.straddles = {5000};
    EXPECT_EQ(DecodeBytes(trace),
              (std::vector<StrobedByte>{{1000, 0x41, false}, {6000, 0x42, true}}));
    // The header's sampling interval widens the sample beyond a finer tick.
    trace.timescaleNs = 100;
    // The span is now 5900 to 6000, and the same mark at 5000 falls outside it.
    EXPECT_FALSE(DecodeBytes(trace).back().straddled);
    // One million samples per second is an interval of 1000 ns, which brings the start of the span
    // back to 5000 although the tick stays at 100.
    trace.comments = {"achieved rate 1000000 samples per second"};
    EXPECT_TRUE(DecodeBytes(trace).back().straddled);
    // A mark at a strobe's rise touches no byte.
    trace = Handshake("d41@0 s0@1000 s1@2000 d42@2001 s0@6000 s1@7000");
    // The assignment above replaced the whole trace, so the earlier tick, comments and marks no
    // longer apply. This mark is 1000 ns after the first fall and 4000 ns before the second.
    trace.straddles = {2000};
    EXPECT_EQ(StraddleSummary(DecodeBytes(trace)), "");
    EXPECT_EQ(DecodeBytes(trace),
              (std::vector<StrobedByte>{{1000, 0x41, false}, {6000, 0x42, false}}));
}

// The count goes by the flags in the list alone; no trace is involved. With no flag set the text
// is empty, not a count of zero.
TEST(Printer, StraddledBytesAreCounted) {
    std::vector<StrobedByte> bytes{{1000, 0x41, true}, {2000, 0x42, false}, {3000, 0x43, true}};
    EXPECT_EQ(StraddleSummary(bytes), "2 bytes straddled a strobe's edge (~ in the list)");
    bytes[0].straddled = false;
    bytes[2].straddled = false;
    EXPECT_EQ(StraddleSummary(bytes), "");
}

// ----- the strobes and the stretch a click shows

TEST(Strobes, PairEachFallWithItsRise) {
    // The last strobe is still low when the recording ends at 9500, so its rise stays empty rather
    // than taking the end's time.
    EXPECT_EQ(Strobes(Handshake("d41@0 s0@1000 s1@2000 s0@6000 s1@6500 s0@9000 end@9500")),
              (std::vector<Strobe>{{1000, 2000}, {6000, 6500}, {9000, std::nullopt}}));
    capture::Trace other = Handshake(kGoodByte);
    // Strobes finds its line by name, not by place: the changes are all still there, but under
    // another name they yield no strobes and no error.
    other.signals[0] = "clk";
    EXPECT_TRUE(Strobes(other).empty());
}

struct WindowCase {
    const char* behaviour;
    const char* script;
    // Picks the strobe by the time of its fall.
    uint64_t fallNs;
    TimeSpan window;
};

class StrobeWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(StrobeWindows, RunFromTheSetUpToTheEndOfTheHold) {
    EXPECT_EQ(StrobeWindow(Handshake(GetParam().script), GetParam().fallNs), GetParam().window);
}

// The window runs from 500 ns before the fall to 500 ns after the rise: 6000 and 6300 give 5500 to
// 6800. A fall at 200 would start before the recording, so that window starts at 0. A strobe that
// never rises has no hold to add, and its window stops at the recording's end, 1800.
INSTANTIATE_TEST_SUITE_P(
    Printer, StrobeWindows,
    testing::Values(
        WindowCase{"a strobe of 1 µs", kGoodByte, 1000, {500, 2500}},
        WindowCase{"the second of two strobes",
                   "d41@0 s0@1000 s1@2000 s0@6000 s1@6300",
                   6000,
                   {5500, 6800}},
        WindowCase{"a strobe at the recording's start", "s0@200 s1@700", 200, {0, 1200}},
        WindowCase{"a strobe still low at the end", "s0@1000 end@1800", 1000, {500, 1800}}),
    kittest::RowName{});

// ----- the bytes' times and texts

struct TimeCase {
    const char* behaviour;
    std::vector<uint64_t> strobes;
    std::vector<std::string> texts;
};

class ByteTimes : public testing::TestWithParam<TimeCase> {};

// The whole list is passed with an index because the digits a time needs depend on the bytes
// beside it. The values are all 0x41, so only the times can tell the texts apart.
TEST_P(ByteTimes, TellNeighboursApart) {
    std::vector<StrobedByte> bytes;
    for (const uint64_t t : GetParam().strobes) {
        bytes.push_back({t, 0x41});
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        texts.push_back(ByteTimeText(bytes, i));
    }
    EXPECT_EQ(texts, GetParam().texts);
}

// Bytes 58 µs apart need a digit finer than that, here 10 µs, so 1.340128 s rounds to 1.34013 s.
// In the last row the middle byte is 0.5 s from one neighbour and 900 ns from the other; the text
// of the last one needs seven decimals, while zeros at the end are dropped and leave "1.5 s".
INSTANTIATE_TEST_SUITE_P(
    Printer, ByteTimes,
    testing::Values(TimeCase{"one byte reads as a time does", {1'340'000'000}, {"1.34 s"}},
                    TimeCase{
                        "bytes far apart keep the short form", {1'000, 6'000}, {"1 µs", "6 µs"}},
                    TimeCase{"four bytes 58 µs apart late in a capture",
                             {1'340'012'000, 1'340'070'000, 1'340'128'000, 1'340'186'000},
                             {"1.34001 s", "1.34007 s", "1.34013 s", "1.34019 s"}},
                    TimeCase{"the nearer neighbour sets the precision",
                             {1'000'000'000, 1'500'000'000, 1'500'000'900},
                             {"1 s", "1.5 s", "1.5000009 s"}}),
    kittest::RowName{});

struct FitCase {
    const char* behaviour;
    uint8_t value;
    int room;  // in units of a narrow character
    std::string text;
};

class ByteFits : public testing::TestWithParam<FitCase> {};

// FittedByteText gets a test of whether a text fits, not a number of characters, so the choice
// follows the real width of the face.
TEST_P(ByteFits, ShowAsMuchAsTheBoxHoldsWhateverTheCharactersWidth) {
    // A face where capitals and a few small letters are twice as wide as the rest.
    const auto width = [](const std::string& text) {
        int units = 0;
        for (const char c : text) {
            // The conditional applies to the whole chain of alternatives, since || binds tighter
            // than ?:.
            units += (c >= 'A' && c <= 'Z') || c == 'e' || c == 'p' || c == 'm' ? 2 : 1;
        }
        return units;
    };
    const int room = GetParam().room;
    EXPECT_EQ(FittedByteText(GetParam().value,
                             [&](const std::string& text) { return width(text) <= room; }),
              GetParam().text);
}

// The text "0x69 'i'" is eight narrow characters and fits a room of 8 exactly. "0x48 'H'" takes 9
// because of the capital, so the character alone is shown, at 2 units. The byte 0x0a has no
// character to show, and "0x0a" would take 4 units in a room of 3, so the two digits remain. In a
// room of 1 even the lone H is too wide, and the result is empty rather than cut off.
INSTANTIATE_TEST_SUITE_P(
    Printer, ByteFits,
    testing::Values(FitCase{"a narrow character in a wide box", 'i', 20, "0x69 'i'"},
                    FitCase{"a wide character in a wide box", 'H', 20, "0x48 'H'"},
                    FitCase{"a narrow character's whole text just fits", 'i', 8, "0x69 'i'"},
                    FitCase{"a wide character there shows alone", 'H', 8, "H"},
                    FitCase{"a small wide letter there too", 'e', 8, "e"},
                    FitCase{"a byte that is no character shows its hex digits", 0x0a, 3, "0a"},
                    FitCase{"a box too narrow for the character shows nothing", 'H', 1, ""}),
    kittest::RowName{});

}  // namespace
}  // namespace scope
