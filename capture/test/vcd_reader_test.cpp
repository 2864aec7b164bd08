/*
 * Feeds VCD text to ParseVcd and files to ReadVcd, and compares the Trace that comes back, or the
 * words of the VcdError thrown. Tables of rows carry most cases: small helpers put a header before
 * the changes under test or build text just past a bound. The round trips go the other way,
 * writing a file with WriteVcd or VcdWriter and reading it back. In a Trace, bit i of a sample
 * belongs to signal i, and times are in nanoseconds whatever the file's tick.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/vcd.h"
#include "kittest/memory_bound.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

using testing::HasSubstr;

}  // namespace

// gtest prints samples readably instead of as bytes.
void PrintTo(const Gap& gap, std::ostream* out) {
    *out << "gap " << gap.startNs << ".." << gap.endNs;
}

// gtest finds this by the type of its argument, so it must stand in the namespace of Sample
// itself; inside the unnamed namespace it would not be found. std::hex stays set on a stream,
// hence the std::dec at the end: without it the numbers printed next would be hexadecimal.
void PrintTo(const Sample& sample, std::ostream* out) {
    *out << "{" << sample.timeNs << " ns, 0x" << std::hex << sample.levels << ", unknown 0x"
         << sample.unknown << std::dec << "}";
}

namespace {

// A header of two one-bit wires A (!) and B ("), in nanoseconds, for rows that test the changes.
constexpr std::string_view kTwoWires =
    "$timescale 1 ns $end\n$scope module m $end\n"
    "$var wire 1 ! A $end\n$var wire 1 \" B $end\n$upscope $end\n$enddefinitions $end\n";

std::string TwoWires(std::string_view changes) {
    return std::string(kTwoWires) + std::string(changes);
}

// behaviour becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores. Samples are {time, levels, unknown}; a row that leaves out the
// third number expects no unknown signal.
struct GoodCase {
    const char* behaviour;
    std::string text;
    std::vector<std::string> signals;
    std::vector<Sample> samples;
    uint64_t endNs;
};

class ParseGood : public testing::TestWithParam<GoodCase> {};

TEST_P(ParseGood, ReadsSignalsSamplesAndEnd) {
    const GoodCase& c = GetParam();
    const Trace trace = ParseVcd(c.text, "t.vcd");
    EXPECT_EQ(trace.signals, c.signals);
    EXPECT_EQ(trace.samples, c.samples);
    EXPECT_EQ(trace.endNs, c.endNs);
}

// What a logic-analyser tool writes: date, version and a comment over several lines, a
// microsecond timescale, and all levels of a time stamp on its line.
const std::string kSigrokStyle =
    "$date Wed Dec 16 12:00:00 2026 $end\n"
    "$version some analyser 0.5 $end\n"
    "$comment\n  Acquisition with 3/8 channels at 1 MHz\n$end\n"
    "$timescale 1 us $end\n"
    "$scope module libsigrok $end\n"
    "$var wire 1 ! D0 $end\n$var wire 1 \" D1 $end\n$var wire 1 # D2 $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0 1! 0\" 1#\n#3 0! 1\"\n#7 1#\n#10 0#\n#12\n";

// In the first row, #0 sets D0 and D2: 0b101. #3 swaps D0 for D1: 0b110. #7 repeats D2's level and
// adds no sample, #10 clears D2: 0b010. Ticks of 1 us make these 0, 3000 and 10000 ns. With 100
// ps, tick 19 is 1.9 ns and falls to 1; ticks 25 and 29 both fall to 2, where A goes low and high
// again, so nothing has changed there and no sample is kept.
INSTANTIATE_TEST_SUITE_P(
    Vcd, ParseGood,
    testing::Values(
        GoodCase{"sigrok_style_levels_on_one_line_in_microseconds",
                 kSigrokStyle,
                 {"D0", "D1", "D2"},
                 {{0, 0b101}, {3000, 0b110}, {10000, 0b010}},
                 12000},
        GoodCase{"one_change_per_line_with_dumpvars",
                 TwoWires("#0\n$dumpvars\n1!\n0\"\n$end\n#5\n1\"\n#9\n0!\n#20\n"),
                 {"A", "B"},
                 {{0, 0b01}, {5, 0b11}, {9, 0b10}},
                 20},
        // {time, levels, unknown}: an unknown wire's level bit is 0.
        GoodCase{"x_and_z_are_unknown_weak_levels_are_levels",
                 TwoWires("#0 x! z\"\n#1 h! Z\"\n#2 1! L\"\n#3 H\"\n"),
                 {"A", "B"},
                 {{0, 0b00, 0b11}, {1, 0b01, 0b10}, {2, 0b01, 0b00}, {3, 0b11, 0b00}},
                 3},
        GoodCase{"a_wire_unknown_from_the_start_until_its_first_level",
                 TwoWires("#0 x! 0\"\n#4 1!\n#6\n"),
                 {"A", "B"},
                 {{0, 0b00, 0b01}, {4, 0b01, 0b00}},
                 6},
        GoodCase{"a_level_going_unknown_is_a_change",
                 TwoWires("#0 0! 1\"\n#2 x!\n#3 X\"\n#4 l!\n"),
                 {"A", "B"},
                 {{0, 0b10, 0b00}, {2, 0b10, 0b01}, {3, 0b00, 0b11}, {4, 0b00, 0b10}},
                 4},
        // x and z are both shown as unknown, so going from one to the other is no change.
        GoodCase{"z_x_u_w_and_dash_are_one_unknown_state",
                 TwoWires("#0 1! z\"\n#3 x\"\n#5 u\" W\" -\"\n#7 0\"\n"),
                 {"A", "B"},
                 {{0, 0b01, 0b10}, {7, 0b01, 0b00}},
                 7},
        GoodCase{"vectors_and_reals_are_skipped",
                 "$timescale 1 ns $end\n$var wire 8 # bus [7:0] $end\n$var real 1 $ r $end\n"
                 "$var wire 1 ! A $end\n$enddefinitions $end\n"
                 "#0 b1010 # r1.5 $ 0!\n#4 b1 # 1!\n#6 r2 $\n",
                 {"A"},
                 {{0, 0}, {4, 1}},
                 6},
        GoodCase{"timescale_written_as_one_word_and_scaled",
                 "$timescale 10ms $end\n$var wire 1 ! A $end\n$enddefinitions $end\n#0 0!\n"
                 "#3 1!\n",
                 {"A"},
                 {{0, 0}, {30'000'000, 1}},
                 30'000'000},
        GoodCase{"seconds_are_scaled_to_nanoseconds",
                 "$timescale 100 s $end\n$var wire 1 ! A $end\n$enddefinitions $end\n#2 1!\n",
                 {"A"},
                 {{200'000'000'000, 1}},
                 200'000'000'000},
        GoodCase{"picoseconds_round_down_and_steps_in_one_nanosecond_merge",
                 "$timescale 100 ps $end\n$var wire 1 ! A $end\n$enddefinitions $end\n"
                 "#0 0!\n#19 1!\n#25 0!\n#29 1!\n#31\n",
                 {"A"},
                 {{0, 0}, {1, 1}},
                 3},
        GoodCase{"femtoseconds_round_down",
                 "$timescale 1 fs $end\n$var wire 1 ! A $end\n$enddefinitions $end\n"
                 "#0 0!\n#2999999 1!\n",
                 {"A"},
                 {{0, 0}, {2, 1}},
                 2},
        GoodCase{"one_code_declared_in_two_scopes_drives_both",
                 "$scope module a $end\n$var wire 1 ! clk $end\n$upscope $end\n"
                 "$scope module b $end\n$var wire 1 ! clk_in $end\n$var wire 1 % q $end\n"
                 "$upscope $end\n$enddefinitions $end\n#0 1! 0%\n#2 0!\n",
                 {"a.clk", "b.clk_in", "b.q"},
                 {{0, 0b011}, {2, 0b000}},
                 2},
        GoodCase{"scopes_all_signals_share_are_left_out_of_the_names",
                 "$scope module top $end\n$scope module cpu $end\n$var wire 1 ! clk $end\n"
                 "$upscope $end\n$scope module bus $end\n$var wire 1 # clk $end\n"
                 "$scope task t.x $end\n$var wire 1 % a.b $end\n$upscope $end\n$upscope $end\n"
                 "$var wire 1 & rst $end\n$upscope $end\n$enddefinitions $end\n#0 1! 1% 1&\n",
                 {"cpu.clk", "bus.clk", "bus.t.x.a.b", "rst"},
                 {{0, 0b1101}},
                 0},
        GoodCase{"a_binary_value_sets_a_one_bit_wire_by_its_last_digit",
                 TwoWires("#0 b1 ! B0 \"\n#2 b0 ! b01 \"\n#3 bx !\n#4 b1 !\n#5 b1z \"\n"),
                 {"A", "B"},
                 {{0, 0b01}, {2, 0b10}, {3, 0b10, 0b01}, {4, 0b11}, {5, 0b01, 0b10}},
                 5},
        GoodCase{"bit_select_joins_the_name",
                 "$var wire 1 ! data [3] $end\n$enddefinitions $end\n#0 1!\n",
                 {"data[3]"},
                 {{0, 1}},
                 0},
        GoodCase{"repeated_time_stamps_and_unchanged_levels_add_no_sample",
                 TwoWires("#0 0! 0\"\n#5 0!\n#5 0\"\n#8 1!\n#8\n"),
                 {"A", "B"},
                 {{0, 0}, {8, 1}},
                 8},
        GoodCase{"changes_before_the_first_time_stamp_are_at_zero",
                 TwoWires("1! 1\"\n#0 0\"\n#4 0!\n"),
                 {"A", "B"},
                 {{0, 0b01}, {4, 0b00}},
                 4},
        GoodCase{"a_recording_that_starts_late_keeps_its_first_time",
                 TwoWires("#50 1!\n#60 1\"\n"),
                 {"A", "B"},
                 {{50, 0b01}, {60, 0b11}},
                 60},
        GoodCase{"comments_in_the_changes_and_dump_sections_are_skipped",
                 TwoWires("#0 $dumpvars 1! 0\" $end\n$comment 0! is no change $end\n"
                          "#2 $dumpoff x! x\" $end\n#3 $dumpon 1! 1\" $end\n"),
                 {"A", "B"},
                 {{0, 0b01}, {2, 0b00, 0b11}, {3, 0b11}},
                 3},
        GoodCase{"carriage_returns_and_tabs_are_blanks",
                 "$var\twire 1 ! A $end\r\n$enddefinitions $end\r\n#0\t1!\r\n#2 0!\r\n",
                 {"A"},
                 {{0, 1}, {2, 0}},
                 2},
        GoodCase{"unknown_header_sections_are_skipped",
                 "$attrbegin misc 07 clk 1 $end\n$var wire 1 ! A $end\n$enddefinitions $end\n"
                 "#1 1!\n",
                 {"A"},
                 {{1, 1}},
                 1}),
    [](const testing::TestParamInfo<GoodCase>& row) { return row.param.behaviour; });

struct BadCase {
    const char* behaviour;
    std::string text;
    std::string message;  // a part of what() that says what is wrong and where
};

class ParseBad : public testing::TestWithParam<BadCase> {};

// Each row must name a line, even the empty text. An accepted text is reported by ADD_FAILURE, and
// an exception other than VcdError is not caught and fails the test.
TEST_P(ParseBad, IsRefusedWithTheLineAndTheReason) {
    const BadCase& c = GetParam();
    try {
        ParseVcd(c.text, "bad.vcd");
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read bad.vcd, line "));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
}

// VcdIdentifier gives each index a code of its own, so the wires stay separate signals. The one
// time stamp ends a file without any level.
std::string ManySignals(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "$var wire 1 " + VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
    }
    return text + "$enddefinitions $end\n#0\n";
}

// `count` vector codes, declared with no one-bit signal among them.
std::string ManyCodes(std::size_t count) {
    // No $enddefinitions follows, so the refusal has to come while the declarations are still
    // being read. The codes must differ, as it is codes that are counted; the name bus may repeat.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "$var wire 4 c" + std::to_string(i) + " bus $end\n";
    }
    return text;
}

// `depth` scopes, each inside the one before.
std::string Nested(std::size_t depth) {
    // The scopes are never closed: what is tested is the depth reached, and an $upscope would
    // lower it again.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "$scope module s" + std::to_string(i) + " $end\n";
    }
    return text;
}

// A comment of `lines` lines of 1000 bytes each.
std::string LongComment(std::size_t lines) {
    // The line ends keep each line far below the line bound, so that only the length of the whole
    // section can be refused. With the bound of 1 MiB, 1048576 / 1000 + 1 = 1049 lines are
    // 1'049'000 bytes, just over it. Two comments of 525 lines each pass on their own and exceed
    // it together, which is the row for the comments in all.
    std::string text = "$comment\n";
    for (std::size_t i = 0; i < lines; ++i) {
        text += std::string(999, 'c') + "\n";
    }
    return text + "$end\n";
}

INSTANTIATE_TEST_SUITE_P(
    Vcd, ParseBad,
    testing::Values(
        BadCase{"time_going_backwards_names_its_line", TwoWires("#0 1!\n#10 0!\n#9 1!\n"),
                "line 9: the time 9 comes before the time 10"},
        BadCase{"empty_text", "", "ends before $enddefinitions"},
        BadCase{"no_enddefinitions", "$var wire 1 ! A $end\n#0 1!\n",
                "line 2: expected a declaration such as $var, found \"#0\""},
        BadCase{"a_comment_without_end_names_where_it_began",
                "$timescale 1 ns $end\n$comment\nopen\nforever\n", "line 2: $comment has no $end"},
        BadCase{"a_var_without_end", "$var wire 1 ! A\n$var wire 1 \" B $end\n",
                "$var has no $end"},
        BadCase{"a_width_that_is_no_number", "$var wire one ! A $end\n", "width \"one\""},
        BadCase{"a_width_of_zero", "$var wire 0 ! A $end\n",
                "the width \"0\" of \"A\" is no positive number"},
        BadCase{"a_var_missing_its_name", "$var wire 1 ! $end\n", "needs a type, a width"},
        BadCase{"a_timescale_of_7_ns", "$timescale 7 ns $end\n", "the timescale \"7 ns\""},
        BadCase{"a_timescale_in_minutes", "$timescale 1 min $end\n", "the timescale \"1 min\""},
        BadCase{"a_change_of_an_undeclared_code", TwoWires("#0 1!\n1?\n"),
                "line 8: the code \"?\" is declared by no $var"},
        BadCase{"a_vector_value_without_code", TwoWires("#0 b101\n"), "names no signal code"},
        BadCase{"a_level_without_code", TwoWires("#0 1\n"), "names no signal code"},
        BadCase{"a_time_beyond_64_bits", TwoWires("#18446744073709551616\n"), "fits 64 bits"},
        BadCase{"a_time_beyond_584_years_in_seconds",
                "$timescale 1 s $end\n$var wire 1 ! A $end\n$enddefinitions $end\n"
                "#18446744074\n",
                "later than 584 years"},
        BadCase{"a_time_stamp_that_is_no_number", TwoWires("#1e3\n"), "\"#1e3\""},
        BadCase{"stray_text_in_the_changes", TwoWires("#0 1!\ngremlin\n"), "found \"gremlin\""},
        BadCase{"upscope_without_scope", "$upscope $end\n", "$upscope without a $scope"},
        BadCase{"control_bytes_are_shown_escaped", TwoWires("#0 \x01\x02\n"),
                "found \"\\x01\\x02\""},
        BadCase{"a_line_over_the_line_bound",
                TwoWires("#0 1!\n$comment " + std::string(kMaxVcdLineBytes, 'c') + " $end\n"),
                "line 8: the line is longer than 1 MiB"},
        BadCase{"a_section_over_the_section_bound",
                "$timescale 1 ns $end\n" + LongComment(kMaxVcdSectionBytes / 1000 + 1),
                "line 2: $comment has no $end within 1 MiB"},
        BadCase{"comments_over_the_bound_in_all",
                LongComment(kMaxVcdSectionBytes / 2000 + 1) +
                    LongComment(kMaxVcdSectionBytes / 2000 + 1) + std::string(kTwoWires),
                "the comments are longer than 1 MiB in all"},
        BadCase{"more_codes_than_a_recording_holds", ManyCodes(kMaxVcdCodes + 1),
                "more than 100000 signal codes"},
        BadCase{"scopes_nested_deeper_than_the_bound", Nested(kMaxVcdScopeDepth + 1),
                "the scopes nest deeper than 256 levels"},
        BadCase{"a_scope_name_over_the_bound",
                "$scope module " + std::string(kMaxVcdScopeNameBytes + 1, 's') + " $end\n",
                "is longer than 1024 bytes"}),
    [](const testing::TestParamInfo<BadCase>& row) { return row.param.behaviour; });

// `count` samples: A toggles every nanosecond.
std::string Toggles(std::size_t count) {
    // A starts high at 0 and flips at each later stamp, so no line repeats a level and count lines
    // make exactly count samples.
    std::string text(kTwoWires);
    // The longest line here has a #, seven digits and four more characters, 12 bytes, so 16 a line
    // is enough to avoid growing the string.
    text.reserve(text.size() + count * 16);
    for (std::size_t i = 0; i < count; ++i) {
        text += "#" + std::to_string(i) + (i % 2 == 0 ? " 1!\n" : " 0!\n");
    }
    return text;
}

TEST(ParseVcd, ChangesUpToTheBoundAreKeptAndOneMoreIsRefused) {
    std::string text = Toggles(kMaxVcdChanges);
    EXPECT_EQ(ParseVcd(text, "t.vcd").samples.size(), kMaxVcdChanges);
    // Adds a single change, one nanosecond after the last and of the other wire, to the text just
    // accepted. The two calls together fix the bound exactly: a reader off by one in either
    // direction fails one of them.
    text += "#" + std::to_string(kMaxVcdChanges) + " 1\"\n";
    try {
        ParseVcd(text, "big.vcd");
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("more than 8388608 changes"));
        EXPECT_THAT(e.what(), HasSubstr("open a shorter recording"));
    }
}

// The file is read in pieces: with memory for little more than the bounds, a 1 GiB file is
// refused with the message, not taken in whole.
TEST(ReadVcd, BoundCheckHugeFileIsRefusedNotAborted) {
    kittest::TempDir dir{"vcd-bound"};
    const std::string path = (dir.path() / "huge.vcd").string();
    {
        // The block closes the stream, so the header has reached the file before it is lengthened
        // and read.
        std::ofstream out(path);
        out << TwoWires("#0 1!\n");
    }
    // truncate makes the file longer here. The hole takes next to no disk space but reads as zeros
    // without a line end, so after the header the reader meets a single line of nearly 1 GiB.
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);  // the rest is a hole of zero bytes
    // A check that failed in the child would not reach this process, so the outcome travels as the
    // exit status: 0 for the expected refusal, 2 for a refusal with other words, 1 for a file that
    // was accepted. 64 MiB of room is a sixteenth of the file, so taking it in whole must fail.
    const int status = kittest::RunWithAddressHeadroom(size_t{64} << 20, [&path] {
        try {
            ReadVcd(path);
        } catch (const VcdError& e) {
            return std::string(e.what()).find("the line is longer than 1 MiB") == std::string::npos
                       ? 2
                       : 0;
        }
        return 1;
    });
    // Comes before WEXITSTATUS, which has a meaning only for a child that exited. A child ended by
    // a signal, such as the abort after an uncaught std::bad_alloc, stops here.
    ASSERT_TRUE(WIFEXITED(status)) << "the reader aborted (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ParseVcd, KeepsTheHeaderCommentsTrimmed) {
    const Trace trace = ParseVcd(kSigrokStyle, "t.vcd");
    // The comment stands on a line of its own between $comment and $end, with two blanks before
    // it; the blanks and line ends go. The $date and $version sections are not listed.
    EXPECT_EQ(trace.comments, std::vector<std::string>{"Acquisition with 3/8 channels at 1 MHz"});
}

// Recorded by sigrok-cli's demo device (4 channels, 1 MHz, 64 samples): its own header, a
// timescale of 1 us, an identifier "$" and all changes of a time stamp on one line.
TEST(ReadVcd, ReadsWhatSigrokRecorded) {
    // The macro must be a string literal, since it is joined to the file name at compile time.
    const Trace trace = ReadVcd(CAPTURE_TEST_DATA "/sigrok-demo.vcd");
    EXPECT_EQ(trace.signals, (std::vector<std::string>{"D0", "D1", "D2", "D3"}));
    EXPECT_EQ(trace.comments, std::vector<std::string>{"Acquisition with 4/13 channels at 1 MHz"});
    ASSERT_GE(trace.samples.size(), 3U);
    EXPECT_EQ(trace.samples[0], (Sample{0, 0b1001}));
    EXPECT_EQ(trace.samples[1], (Sample{1000, 0b0110}));
    EXPECT_EQ(trace.samples[2], (Sample{4000, 0b1101}));
    // The last change is at tick 58 and the last stamp at tick 64, both scaled by 1000, so the end
    // lies after the last sample.
    EXPECT_EQ(trace.samples.back(), (Sample{58000, 0b1111}));
    EXPECT_EQ(trace.endNs, 64000U);
}

// Another tool may rewrite a capture with its lines in another order, or in scopes of its own.
TEST(ParseVcd, PortLinesInAnyOrderAreReadInTheCapturesOrder) {
    const std::vector<std::string> port = PortSignalNames();
    std::string text = "$scope module rewritten $end\n";
    // i is unsigned, so it is tested before it is lowered; a test for i >= 0 would never end the
    // loop. The names are declared from last to first, but each keeps the code of its own index,
    // so code i still means port[i].
    for (std::size_t i = port.size(); i-- > 0;) {
        text += "$var wire 1 " + VcdIdentifier(i) + " " + port[i] + " $end\n";
    }
    // The line declared first (the last of the capture's order) and one in the middle are high.
    text += "$upscope $end\n$enddefinitions $end\n#0 1" + VcdIdentifier(port.size() - 1) + " 1" +
            VcdIdentifier(5) + "\n";
    const Trace trace = ParseVcd(text, "rewritten.vcd");
    EXPECT_EQ(trace.signals, port);
    ASSERT_EQ(trace.samples.size(), 1U);
    // The levels must move with the names. Of 17 signals, the file's order would put the two high
    // ones in bits 0 and 11; the capture's order puts them in bits 16 and 5. Sorting just the
    // names would pass the check above and fail here.
    EXPECT_EQ(trace.samples[0].levels,
              (SignalLevels{1} << (port.size() - 1)) | (SignalLevels{1} << 5));
}

TEST(ParseVcd, SeventeenNamesThatAreNotThePortsKeepTheFilesOrder) {
    std::vector<std::string> names = PortSignalNames();
    // Swapping two names alone would leave the port's full set, which is read in the capture's
    // order. The repeated name in the next step breaks the set while the count stays 17, so a
    // reader that went by the count alone would reorder these names.
    std::swap(names[0], names[1]);
    names[2] = names[3];  // one line twice, another missing
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += "$var wire 1 " + VcdIdentifier(i) + " " + names[i] + " $end\n";
    }
    EXPECT_EQ(ParseVcd(text + "$enddefinitions $end\n#0\n", "other.vcd").signals, names);
}

// The counterpart of the refusal of kMaxSignals + 1 wires: the bound itself is still allowed, with
// the last signal in the top bit of the levels.
TEST(ParseVcd, TakesExactlyKMaxSignals) {
    EXPECT_EQ(ParseVcd(ManySignals(kMaxSignals), "t.vcd").signals.size(), kMaxSignals);
}

// The recording of a port capture, written by the writer and read back: every sample, the end,
// the names and the comments come back as they went in.
TEST(VcdRoundTrip, WhatTheWriterWritesReadsBackTheSame) {
    kittest::TempDir dir{"vcd-round-trip"};
    const auto file = dir.path() / "capture.vcd";
    Trace written;
    written.signals = PortSignalNames();
    written.comments = {"port 888", "access sim"};
    // Bits 16 and 0 are set, the last and the first of the 17 signals, so both ends of the range
    // are high in the first levels.
    SignalLevels levels = 0b1'0000'0000'0000'0001;
    written.samples.push_back({0, levels});
    uint64_t time = 0;
    for (int i = 0; i < 200; ++i) {
        // The step is between 1 and 1000, never 0, so the times strictly rise and no two samples
        // fall together.
        time += 1 + static_cast<uint64_t>(i * 37 % 1000);
        // 7 and 17 share no factor, so any 17 rounds in a row flip every signal once.
        levels ^= SignalLevels{1} << (i * 7 % 17);
        if (i % 5 == 0) {
            levels ^= SignalLevels{1} << 3;
        }
        // The two flips can hit the same bit and cancel: at i = 15, 15 * 7 % 17 is 3, and 15
        // divides by 5. The levels are then as before, and a sample pushed here would be missing
        // after reading, because the reader keeps changes only.
        if (levels != written.samples.back().levels) {
            written.samples.push_back({time, levels});
        }
    }
    // Well after the last sample, so the end must be written as a time stamp of its own.
    written.endNs = time + 12345;
    WriteVcd(written, file);

    const Trace read = ReadVcd(file);
    EXPECT_EQ(read.signals, written.signals);
    EXPECT_EQ(read.comments, written.comments);
    EXPECT_EQ(read.samples, written.samples);
    EXPECT_EQ(read.endNs, written.endNs);
}

TEST(VcdRoundTrip, AWholeTraceIsWrittenOnItsOwnTick) {
    kittest::TempDir dir{"vcd-round-trip"};
    const auto file = dir.path() / "tick.vcd";
    Trace written;
    written.signals = {"A"};
    // All times below are multiples of this tick, so nothing is lost by counting in it: 40'000 ns
    // is written as tick 4. With a time between two ticks the samples could not come back equal.
    written.timescaleNs = 10'000;
    written.samples = {{0, 0}, {40'000, 1}, {90'000, 0}};
    written.endNs = 200'000;
    WriteVcd(written, file);
    const Trace read = ReadVcd(file);
    EXPECT_EQ(read.timescaleNs, 10'000U);
    EXPECT_EQ(read.samples, written.samples);
    EXPECT_EQ(read.endNs, written.endNs);
}

// A recording opened from another tool's file keeps its unknown stretches when saved again.
TEST(VcdRoundTrip, UnknownSignalsAreWrittenAsXAndReadBackUnknown) {
    kittest::TempDir dir{"vcd-round-trip"};
    const auto file = dir.path() / "unknown.vcd";
    Trace written;
    written.signals = {"A", "B"};
    // {time, levels, unknown}: B unknown at the start, A going unknown, then B as well, then B
    // low while A stays unknown.
    written.samples = {
        {0, 0b01, 0b10}, {5, 0b11, 0b00}, {9, 0b10, 0b01}, {12, 0b00, 0b11}, {20, 0b00, 0b01}};
    written.endNs = 30;
    WriteVcd(written, file);
    std::ifstream in(file);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named text.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file's text is checked as well as what is read back, since a writer and a reader with
    // the same mistake would agree with each other. A is ! and B is ".
    EXPECT_THAT(text, HasSubstr("$dumpvars\n1!\nx\"\n$end\n"));
    // At 9 only A changes, so its x must be followed at once by the next time stamp; B, still
    // high, is not written again.
    EXPECT_THAT(text, HasSubstr("#9\nx!\n#"));

    const Trace read = ReadVcd(file);
    EXPECT_EQ(read.samples, written.samples);
    EXPECT_EQ(read.endNs, written.endNs);
}

TEST(VcdRoundTrip, TheLateCommentReadsBackWithoutItsPadding) {
    kittest::TempDir dir{"vcd-round-trip"};
    const auto file = dir.path() / "late.vcd";
    {
        // The block ends the writer's life before the file is read. The text given to Finish
        // arrives after the changes were written, yet it must be listed behind "first" like any
        // other comment and without the blanks that fill its place.
        VcdWriter writer(CreateOutputFile(file), file, {"A"}, {"first"}, 30);
        writer.Start(1);
        writer.Change(4, 0);
        writer.Finish(9, "rate 1000 per second");
    }
    const Trace read = ReadVcd(file);
    EXPECT_EQ(read.comments, (std::vector<std::string>{"first", "rate 1000 per second"}));
    EXPECT_EQ(read.samples, (std::vector<Sample>{{0, 1}, {4, 0}}));
    EXPECT_EQ(read.endNs, 9U);
}

// Gap comments among the changes: listed in the trace; every other comment there, and a gap
// comment that is not well formed, are skipped. Either way the samples are those of the file
// without the comments.
struct GapCommentCase {
    const char* behaviour;
    std::string timescale;
    std::string changes;  // with the comments
    // In nanoseconds and ordered by time, whatever the tick and the order in the file.
    std::vector<Gap> gaps;
};

class ParseGapComments : public testing::TestWithParam<GapCommentCase> {};

// Cuts from each $comment through the four characters of the next $end, then searches again from
// the front until none is left. Each comment in the text must have its $end. The line end behind a
// comment stays as an empty line, which is only a blank to the reader.
std::string WithoutComments(std::string text) {
    for (std::size_t at = text.find("$comment"); at != std::string::npos;
         at = text.find("$comment")) {
        text.erase(at, text.find("$end", at) + 4 - at);
    }
    return text;
}

TEST_P(ParseGapComments, ListsTheGapsAndReadsTheSameSamples) {
    const GapCommentCase& c = GetParam();
    const std::string header = "$timescale " + c.timescale +
                               " $end\n$scope module m $end\n$var wire 1 ! A $end\n"
                               "$upscope $end\n$enddefinitions $end\n";
    // Both texts go through the same reader, so no samples need to be written down in the rows:
    // the plain file tells what the one with comments should give.
    const Trace with = ParseVcd(header + c.changes, "gaps.vcd");
    const Trace without = ParseVcd(header + WithoutComments(c.changes), "plain.vcd");
    EXPECT_EQ(with.gaps, c.gaps);
    EXPECT_TRUE(without.gaps.empty());
    EXPECT_EQ(with.samples, without.samples);
    EXPECT_EQ(with.endNs, without.endNs);
    // A badly formed gap comment is skipped without a warning too, as it may just be someone's
    // note.
    EXPECT_EQ(with.warning, "");
}

// In the row for microseconds, gap 4 9 becomes 4'000 to 9'000 ns, scaled like the time stamps. A
// gap may lie before the stamp it follows: 30 to 45 comes after #50 and is accepted, though a time
// stamp of 30 there would be refused as going backwards. Skipping is all or nothing: gap 1 3 ns
// has two good numbers and still gives no gap.
INSTANTIATE_TEST_SUITE_P(
    Vcd, ParseGapComments,
    testing::Values(
        GapCommentCase{"two_gaps_in_nanoseconds",
                       "1 ns",
                       "#0 0!\n#10 1!\n$comment gap 12 40 $end\n#50 0!\n"
                       "$comment gap 60 90 $end\n#100\n",
                       {{12, 40}, {60, 90}}},
        GapCommentCase{"ticks_of_microseconds_become_nanoseconds",
                       "1 us",
                       "#0 0!\n#3 1!\n$comment gap 4 9 $end\n#12\n",
                       {{4'000, 9'000}}},
        GapCommentCase{"listed_in_order_of_time_as_they_come",
                       "1 ns",
                       "#0 0!\n#50 1!\n$comment gap 30 45 $end\n$comment gap 5 20 $end\n#60\n",
                       {{5, 20}, {30, 45}}},
        GapCommentCase{
            "over_several_lines", "1 ns", "#0 0!\n$comment\n gap 1\n 2\n$end\n#3 1!\n", {{1, 2}}},
        GapCommentCase{"a_note_among_the_changes_is_skipped",
                       "1 ns",
                       "#0 0!\n$comment trigger here $end\n#5 1!\n",
                       {}},
        GapCommentCase{"an_end_before_the_start_is_skipped",
                       "1 ns",
                       "#0 0!\n$comment gap 9 3 $end\n#5 1!\n",
                       {}},
        GapCommentCase{
            "a_word_too_many_is_skipped", "1 ns", "#0 0!\n$comment gap 1 3 ns $end\n#5 1!\n", {}},
        GapCommentCase{"a_number_that_is_none_is_skipped",
                       "1 ns",
                       "#0 0!\n$comment gap 1 -3 $end\n#5 1!\n",
                       {}}),
    kittest::RowName{});

TEST(ParseVcd, GapsUpToTheBoundAreListedAndTheRestCountedInTheWarning) {
    std::string text(kTwoWires);
    text += "#0 0!\n";
    // Three gaps more than the bound, the i-th from 2i to 2i + 1, so they neither touch nor
    // overlap and are already in order.
    for (std::size_t i = 0; i < kMaxVcdGaps + 3; ++i) {
        text +=
            "$comment gap " + std::to_string(2 * i) + " " + std::to_string(2 * i + 1) + " $end\n";
    }
    text += "#" + std::to_string(2 * kMaxVcdGaps + 9) + " 1!\n";
    const Trace trace = ParseVcd(text, "many.vcd");
    ASSERT_EQ(trace.gaps.size(), kMaxVcdGaps);
    // The first gaps are kept and the later ones left out: with a bound of 100000 the last one
    // listed has i = 99999 and runs from 199998 to 199999.
    EXPECT_EQ(trace.gaps.back(), (Gap{2 * (kMaxVcdGaps - 1), 2 * kMaxVcdGaps - 1}));
    EXPECT_THAT(trace.warning, HasSubstr("more than 100000 gaps"));
    EXPECT_THAT(trace.warning, HasSubstr("the rest (3) are not"));
    EXPECT_EQ(trace.gapsLeftOut, 3U);
    // The warning is shared with files that end in a cut line; cut tells the two apart.
    EXPECT_FALSE(trace.cut);
    // Reaching the bound stops the listing, not the reading: the change of A after all the gaps is
    // still there.
    EXPECT_EQ(trace.samples.size(), 2U);
}

// The writer's gap comments come at the end of the file and read back as the gaps, on the file's
// tick, with the changes as without them.
TEST(VcdRoundTrip, GapsReadBackOnTheTick) {
    kittest::TempDir dir{"vcd-round-trip"};
    const auto file = dir.path() / "gaps.vcd";
    {
        // The last argument sets a tick of 1'000 ns. The first gap lies between ticks, from 5.4 to
        // 20.6, and is written as 5 to 21, so the span in the file covers all of it. The changes
        // given here are on whole ticks and come back unaltered.
        VcdWriter writer(CreateOutputFile(file), file, {"A"}, {}, 0, 1'000);
        writer.Start(0);
        writer.Change(4'000, 1);
        writer.Gap(5'400, 20'600);
        writer.Change(21'000, 0);
        writer.Gap(22'000, 30'000);
        writer.Finish(40'000);
    }
    std::ifstream in(file);
    // The empty braces make the iterator that marks the end of the stream.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(text.ends_with("#40\n$comment gap 5 21 $end\n$comment gap 22 30 $end\n"))
        << "after the last time stamp, where a reader that stops at them has read every change:\n"
        << text;
    const Trace read = ReadVcd(file);
    EXPECT_EQ(read.gaps, (std::vector<Gap>{{5'000, 21'000}, {22'000, 30'000}}));
    EXPECT_EQ(read.samples, (std::vector<Sample>{{0, 0}, {4'000, 1}, {21'000, 0}}));
    EXPECT_EQ(read.endNs, 40'000U);

    // The gaps read are already on whole ticks, so writing them a second time must not widen them
    // further. This also takes the other way to the file, WriteVcd with a whole Trace instead of
    // VcdWriter step by step.
    Trace whole = read;
    const auto again = dir.path() / "again.vcd";
    WriteVcd(whole, again);
    EXPECT_EQ(ReadVcd(again).gaps, read.gaps);
}

TEST(ReadVcd, AMissingFileOrAFolderIsAnErrorNamingIt) {
    kittest::TempDir dir{"vcd-read"};
    const std::string missing = (dir.path() / "missing.vcd").string();
    try {
        ReadVcd(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr(missing));
        // The system's reason is part of the message, so a missing file can be told from one that
        // is there but is no regular file.
        EXPECT_THAT(e.what(), HasSubstr("No such file"));
    }
    try {
        ReadVcd(dir.path().string());
        ADD_FAILURE() << "a folder was read";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not a regular file"));
    }
    const auto fifo = dir.path() / "fifo";
    // An ordinary open of a FIFO for reading waits until some process opens it for writing. None
    // does here, so a reader that opened it that way before looking at its kind would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ReadVcd(fifo), VcdError);  // refused at once, not waiting for a writer
}

struct CutCase {
    const char* behaviour;
    std::string text;
    std::vector<Sample> samples;  // what is kept
    uint64_t endNs;
    const char* where;  // the line the warning names
};

class ParseCut : public testing::TestWithParam<CutCase> {};

// A capture killed while writing leaves a last line without its end. What comes before it is kept;
// the cut line is not read (a cut time stamp would be a wrong, earlier one) and a warning says so.
TEST_P(ParseCut, KeepsWhatComesBeforeTheCutLineAndSaysItWasCut) {
    const CutCase& c = GetParam();
    const Trace trace = ParseVcd(c.text, "cut.vcd");
    EXPECT_EQ(trace.samples, c.samples);
    EXPECT_EQ(trace.endNs, c.endNs);
    // A cut file is no error: the Trace is returned with what was kept, and the warning is the
    // only sign, so both the file and the line have to be in it.
    EXPECT_THAT(trace.warning, HasSubstr("cut.vcd ends in a cut line"));
    EXPECT_THAT(trace.warning, HasSubstr(c.where));
}

INSTANTIATE_TEST_SUITE_P(Vcd, ParseCut,
                         testing::Values(CutCase{"a_time_stamp_cut_short",
                                                 TwoWires("#0\n1!\n#20\n0!\n#123"),
                                                 {{0, 1}, {20, 0}},
                                                 20,
                                                 "line 11"},
                                         CutCase{"a_level_cut_from_its_code",
                                                 TwoWires("#0\n1!\n#20\n0!\n1\"\n#30\n1"),
                                                 {{0, 1}, {20, 2}},
                                                 30,
                                                 "line 13"},
                                         CutCase{"inside_the_first_levels",
                                                 TwoWires("#0\n$dumpvars\n1!\n0"),
                                                 {{0, 1}},
                                                 0,
                                                 "line 10"}),
                         [](const testing::TestParamInfo<CutCase>& row) {
                             return row.param.behaviour;
                         });

TEST(ParseVcd, AWholeFileHasNoWarning) {
    EXPECT_EQ(ParseVcd(TwoWires("#0\n1!\n#5\n"), "t.vcd").warning, "");
    // Blanks without a line end are not taken for a cut line, since nothing can have been lost
    // from them.
    EXPECT_EQ(ParseVcd(TwoWires("#0\n1!\n#5\n  "), "t.vcd").warning, "") << "blanks after it";
}

// The loop runs from the empty text to the whole one, both included. At any offset either outcome
// is allowed, but not a mixture: a Trace must have all three signals and at least one sample, so a
// header read in part cannot pass for a file with fewer signals, and a refusal must name a line.
// An exception of another type is not caught and fails the test.
TEST(ParseVcd, CutAtEveryOffsetIsReadOrRefusedButNeverCrashes) {
    for (std::size_t cut = 0; cut <= kSigrokStyle.size(); ++cut) {
        try {
            const Trace trace = ParseVcd(std::string_view(kSigrokStyle).substr(0, cut), "cut.vcd");
            EXPECT_EQ(trace.signals.size(), 3U) << "cut at " << cut;
            EXPECT_FALSE(trace.samples.empty()) << "cut at " << cut;
        } catch (const VcdError& e) {
            EXPECT_THAT(e.what(), HasSubstr("cut.vcd, line ")) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace capture
