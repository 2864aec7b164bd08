// Any file's signals read as the printer port's lines: the guess from their names, the checks of
// an assignment, the comment a file keeps it in, and the bytes and faults at the file's own tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/vcd.h"
#include "kittest/row_name.h"
#include "printerassign.h"

namespace scope {
namespace {

using Lines = std::array<std::optional<std::size_t>, kPrinterLines>;

// A file of one-bit wires (and vectors, given as "name:width") under one scope, no changes.
capture::Recording Declared(const std::vector<std::string>& names,
                            const std::string& scope = "top") {
    std::string text = "$timescale 1 ns $end\n$scope module " + scope + " $end\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t colon = names[i].find(':');
        const std::string width = colon == std::string::npos ? "1" : names[i].substr(colon + 1);
        text += "$var wire " + width + " s" + std::to_string(i) + " " + names[i].substr(0, colon) +
                " $end\n";
    }
    text += "$upscope $end\n$enddefinitions $end\n#0\n";
    return capture::ParseRecording(text, "declared.vcd");
}

// The eleven lines on signals 0 to 10 in order.
Lines InOrder() {
    Lines lines;
    for (std::size_t i = 0; i < kPrinterLines; ++i) {
        lines[i] = i;
    }
    return lines;
}

struct GuessCase {
    const char* behaviour;
    std::vector<std::string> names;
    Lines lines;
    std::optional<std::size_t> bus;
};

class Guess : public testing::TestWithParam<GuessCase> {};

TEST_P(Guess, TakesTheLinesFromCommonNames) {
    const GuessCase& c = GetParam();
    const PrinterAssignment guessed = GuessAssignment(Declared(c.names));
    EXPECT_EQ(guessed.lines, c.lines);
    EXPECT_EQ(guessed.dataBus, c.bus);
}

// The lines of `from` with some given other signals.
Lines With(std::initializer_list<std::pair<std::size_t, std::size_t>> given, Lines from = {}) {
    Lines lines = from;
    for (const auto& [line, signal] : given) {
        lines.at(line) = signal;
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    PrinterAssign, Guess,
    testing::Values(GuessCase{"a logic analyser's channel names",
                              {"STROBE", "DATA0", "DATA1", "DATA2", "DATA3", "DATA4", "DATA5",
                               "DATA6", "DATA7", "BUSY", "ACK"},
                              InOrder(),
                              std::nullopt},
                    GuessCase{"the kit's own line names among the other port lines",
                              {"nStrobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "nAck",
                               "Busy", "PaperEnd", "Select"},
                              With({{kBusyLine, 10}, {kAckLine, 9}}, InOrder()),
                              std::nullopt},
                    GuessCase{"lower case, bit selects and underscores",
                              {"busy", "n_ack", "strobe_n", "data[0]", "data[1]", "data[2]",
                               "data[3]", "data[4]", "data[5]", "data[6]", "data[7]"},
                              With({{kStrobeLine, 2},
                                    {1, 3},
                                    {2, 4},
                                    {3, 5},
                                    {4, 6},
                                    {5, 7},
                                    {6, 8},
                                    {7, 9},
                                    {8, 10},
                                    {kBusyLine, 0},
                                    {kAckLine, 1}}),
                              std::nullopt},
                    GuessCase{"an 8-bit vector as the data bus",
                              {"stb", "data:8", "BUSY", "nACK"},
                              With({{kStrobeLine, 0}, {kBusyLine, 2}, {kAckLine, 3}}),
                              std::size_t{1}},
                    GuessCase{"a vector of another width is no bus, a vector is no strobe",
                              {"strobe:2", "data:16", "clk"},
                              Lines{},
                              std::nullopt},
                    GuessCase{"the first of two names for one line",
                              {"STROBE", "nStrobe"},
                              With({{kStrobeLine, 0}}),
                              std::nullopt},
                    GuessCase{"names that are no line",
                              {"clk", "reset", "address:8", "dataready"},
                              Lines{},
                              std::nullopt}),
    kittest::RowName());

TEST(PrinterAssign, TheScopesAboveAName) {
    // Two scopes: the names keep the one below the shared top ("io.strobe").
    const capture::Recording r = capture::ParseRecording(
        "$scope module top $end\n$scope module io $end\n$var wire 1 ! strobe $end\n"
        "$upscope $end\n$scope module cpu $end\n$var wire 1 # Busy $end\n$upscope $end\n"
        "$upscope $end\n$enddefinitions $end\n#0\n",
        "scopes.vcd");
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"io.strobe", "cpu.Busy"}));
    const PrinterAssignment guessed = GuessAssignment(r);
    EXPECT_EQ(guessed.lines[kStrobeLine], std::size_t{0});
    EXPECT_EQ(guessed.lines[kBusyLine], std::size_t{1});
}

struct CheckCase {
    const char* behaviour;
    std::vector<std::string> names;
    Lines lines;
    std::optional<std::size_t> bus;
    std::string fault;  // empty: ok
};

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, RefusesWhatCannotBeDecodedSayingWhich) {
    const CheckCase& c = GetParam();
    const base::Status s = CheckAssignment(Declared(c.names), {c.lines, c.bus});
    if (c.fault.empty()) {
        EXPECT_TRUE(s.IsOk()) << s.Message();
    } else {
        ASSERT_FALSE(s.IsOk());
        EXPECT_NE(s.Message().find(c.fault), std::string::npos) << s.Message();
    }
}

const std::vector<std::string> kEleven{"s",  "d0", "d1", "d2", "d3", "d4",
                                       "d5", "d6", "d7", "b",  "a"};

Lines Without(std::size_t line) {
    Lines lines = InOrder();
    lines.at(line).reset();
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    PrinterAssign, Check,
    testing::Values(
        CheckCase{"every line", kEleven, InOrder(), std::nullopt, ""},
        CheckCase{"Busy and nAck may be left out", kEleven,
                  With({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}),
                  std::nullopt, ""},
        CheckCase{"no strobe", kEleven, Without(kStrobeLine), std::nullopt,
                  "No signal is given to nStrobe"},
        CheckCase{"a data line missing", kEleven, Without(4), std::nullopt,
                  "No signal is given to D3"},
        CheckCase{"one signal on two lines", kEleven, With({{kBusyLine, 8}}, InOrder()),
                  std::nullopt, "\"d7\" is given to D7 and to Busy"},
        CheckCase{"a vector on a line",
                  {"s:2", "bus:8"},
                  With({{kStrobeLine, 0}}),
                  std::size_t{1},
                  "nStrobe must be a one-bit wire; \"s\" is none"},
        CheckCase{"a bus of four bits",
                  {"s", "bus:4"},
                  With({{kStrobeLine, 0}}),
                  std::size_t{1},
                  "The data bus must be a vector of 8 bits; \"bus\" is none"},
        CheckCase{"the bus stands for the data lines",
                  {"s", "bus:8"},
                  With({{kStrobeLine, 0}}),
                  std::size_t{1},
                  ""}),
    kittest::RowName());

TEST(PrinterAssign, TheCommentReadsBackAsTheAssignment) {
    const capture::Recording wires = Declared(kEleven);
    const PrinterAssignment all{InOrder(), std::nullopt};
    const std::string comment = AssignmentComment(wires, all);
    EXPECT_EQ(comment,
              "printer nStrobe=s D0=d0 D1=d1 D2=d2 D3=d3 D4=d4 D5=d5 D6=d6 D7=d7 Busy=b nAck=a");
    const base::Result<PrinterAssignment> back = ParseAssignmentComment(wires, comment);
    ASSERT_TRUE(back.IsOk()) << back.Message();
    EXPECT_EQ(back.Value(), all);

    const capture::Recording bus = Declared({"stb", "data:8", "busy"});
    const PrinterAssignment onBus{With({{kStrobeLine, 0}, {kBusyLine, 2}}), std::size_t{1}};
    EXPECT_EQ(AssignmentComment(bus, onBus), "printer nStrobe=stb D0-D7=data Busy=busy");
    const base::Result<PrinterAssignment> busBack =
        ParseAssignmentComment(bus, "printer  D0-D7=data\tnStrobe=stb Busy=busy ");
    ASSERT_TRUE(busBack.IsOk()) << busBack.Message();
    EXPECT_EQ(busBack.Value(), onBus);
}

struct CommentCase {
    const char* behaviour;
    std::string comment;
    std::string fault;
};

class BadComment : public testing::TestWithParam<CommentCase> {};

TEST_P(BadComment, IsRefusedSayingWhy) {
    const base::Result<PrinterAssignment> r =
        ParseAssignmentComment(Declared(kEleven), GetParam().comment);
    ASSERT_FALSE(r.IsOk());
    EXPECT_NE(r.Message().find(GetParam().fault), std::string::npos) << r.Message();
}

const std::string kDataPart = " D0=d0 D1=d1 D2=d2 D3=d3 D4=d4 D5=d5 D6=d6 D7=d7";

INSTANTIATE_TEST_SUITE_P(
    PrinterAssign, BadComment,
    testing::Values(
        CommentCase{"a signal the file does not declare", "printer nStrobe=stb" + kDataPart,
                    "gives \"nStrobe\" the signal \"stb\", which the file does not declare"},
        CommentCase{"a word that is no line", "printer nStrobe=s Paper=b" + kDataPart,
                    "names \"Paper\", which is none of"},
        CommentCase{"a line given twice", "printer nStrobe=s nStrobe=b" + kDataPart,
                    "gives \"nStrobe\" twice"},
        CommentCase{"a word without =", "printer nStrobe" + kDataPart, "is no LINE=SIGNAL"},
        CommentCase{"lines missing", "printer nStrobe=s", "No signal is given to D0"},
        CommentCase{"no printer comment", "printers nStrobe=s", "no printer assignment"}),
    kittest::RowName());

TEST(PrinterAssign, ANameTwoSignalsShareIsTheOneOfTheLinesKind) {
    // "s" is a 2-bit vector and a wire; "d" an 8-bit vector and a wire.
    const capture::Recording r = Declared({"s:2", "s", "d:8", "d", "x", "x"});
    const base::Result<PrinterAssignment> taken =
        ParseAssignmentComment(r, "printer nStrobe=s D0-D7=d Busy=d");
    ASSERT_TRUE(taken.IsOk()) << taken.Message();
    EXPECT_EQ(taken.Value(), (PrinterAssignment{With({{kStrobeLine, 1}, {kBusyLine, 3}}), 2}));
    const base::Result<PrinterAssignment> open =
        ParseAssignmentComment(r, "printer nStrobe=x D0-D7=d");
    ASSERT_FALSE(open.IsOk());
    EXPECT_NE(open.Message().find("\"x\", a name that more than one signal of the file has"),
              std::string::npos)
        << open.Message();
}

TEST(PrinterAssign, OnlyTheWordBeginsAnAssignment) {
    EXPECT_TRUE(IsAssignmentComment("printer nStrobe=a"));
    EXPECT_TRUE(IsAssignmentComment("printer"));
    EXPECT_FALSE(IsAssignmentComment("printers of the lab"));
    EXPECT_FALSE(IsAssignmentComment("the printer"));
}

// A logic analyser's file of a printer port: two bytes, 'H' at 10 and 'i' at 30 ticks, the first
// acknowledged, the second strobed while Busy and never acknowledged; the data of 'i' change
// during its strobe. The file ends 20000 ticks in. Channels STROBE, DATA0-DATA7 (or one vector),
// BUSY, ACK.
std::string SigrokNamed(const std::string& timescale, bool asBus) {
    std::string text = "$timescale " + timescale +
                       " $end\n$scope module libsigrok $end\n$var wire 1 ! STROBE $end\n";
    if (asBus) {
        text += "$var wire 8 # DATA $end\n";
    } else {
        for (int bit = 0; bit < 8; ++bit) {
            text += "$var wire 1 " + std::string(1, static_cast<char>('0' + bit)) + " DATA" +
                    std::to_string(bit) + " $end\n";
        }
    }
    text +=
        "$var wire 1 b BUSY $end\n$var wire 1 a ACK $end\n$upscope $end\n$enddefinitions $end\n";
    const auto data = [asBus](uint8_t value) {
        std::string out;
        if (asBus) {
            out = "b";
            for (int bit = 7; bit >= 0; --bit) {
                out += ((value >> bit) & 1) != 0 ? '1' : '0';
            }
            return out + " #\n";
        }
        for (int bit = 0; bit < 8; ++bit) {
            out += std::string(((value >> bit) & 1) != 0 ? "1" : "0") +
                   static_cast<char>('0' + bit) + "\n";
        }
        return out;
    };
    text += "#0\n1!\n0b\n1a\n" + data(0);
    text += "#5\n" + data('H');
    text += "#10\n0!\n#11\n1!\n1b\n#14\n0a\n#15\n1a\n0b\n";
    text += "#25\n" + data('i') + "1b\n";
    text += "#30\n0!\n#31\n" + data('j') + "#32\n1!\n#20000\n";
    return text;
}

struct DecodeCase {
    const char* behaviour;
    std::string timescale;
    bool asBus;
    std::vector<Fault> faults;  // in order of time
};

class DecodeFile : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFile, BytesAndFaultsLandOnTheFilesTicks) {
    const DecodeCase& c = GetParam();
    const capture::Recording r = capture::ParseRecording(SigrokNamed(c.timescale, c.asBus), "la");
    const PrinterAssignment guessed = GuessAssignment(r);
    ASSERT_TRUE(CheckAssignment(r, guessed).IsOk());
    const PrinterDecoding decoded = DecodeAssigned(r, guessed);
    EXPECT_EQ(decoded.bytes, (std::vector<StrobedByte>{{10, 'H'}, {30, 'i'}}));
    std::vector<Fault> faults;
    for (const HandshakeMark& mark : decoded.marks) {
        faults.push_back(mark.fault);
        // Every mark on an edge of the file, its strobe on the byte's.
        EXPECT_TRUE(mark.timeNs == 5 || mark.timeNs == 10 || mark.timeNs == 25 ||
                    mark.timeNs == 30 || mark.timeNs == 31)
            << mark.timeNs << ": " << mark.text;
        EXPECT_TRUE(mark.strobeNs == 10 || mark.strobeNs == 30) << mark.strobeNs;
    }
    EXPECT_EQ(faults, c.faults);
}

// At 1 us a tick the rules' 500 ns hold and the file runs 20 ms, past the wait for nAck; at 1 ns
// a tick the strobes (1 and 2 ns) are short, every data change lies within some byte's set-up or
// hold, and the file ends before the wait for the last nAck is over.
INSTANTIATE_TEST_SUITE_P(
    PrinterAssign, DecodeFile,
    testing::Values(DecodeCase{"microsecond wires",
                               "1 us",
                               false,
                               {Fault::StrobeWhenBusy, Fault::NoAck, Fault::DataInStrobe}},
                    DecodeCase{"microsecond vector",
                               "1 us",
                               true,
                               {Fault::StrobeWhenBusy, Fault::NoAck, Fault::DataInStrobe}},
                    DecodeCase{"nanosecond wires",
                               "1 ns",
                               false,
                               {Fault::DataInSetup, Fault::DataInSetup, Fault::ShortStrobe,
                                Fault::DataInHold, Fault::DataInSetup, Fault::ShortStrobe,
                                Fault::StrobeWhenBusy, Fault::DataInHold, Fault::DataInStrobe}}),
    kittest::RowName());

TEST(PrinterAssign, WithoutNAckNoByteWaitsForIt) {
    const capture::Recording r = capture::ParseRecording(SigrokNamed("1 us", false), "la");
    PrinterAssignment assignment = GuessAssignment(r);
    assignment.lines[kAckLine].reset();
    const PrinterDecoding decoded = DecodeAssigned(r, assignment);
    EXPECT_EQ(decoded.bytes.size(), 2U);
    for (const HandshakeMark& mark : decoded.marks) {
        EXPECT_NE(mark.fault, Fault::NoAck) << mark.text;
    }
    EXPECT_EQ(decoded.marks.size(), 2U);  // the busy strobe and the data in it stay
}

TEST(PrinterAssign, APicosecondFileKeepsItsTicks) {
    // A strobe at 4000.5 ns (tick 4'000'500 of 1 ps) and one at 8000.9 ns whose data changed
    // 0.4 ns before it, in the same nanosecond: for the rules that is no set-up at all, and the
    // byte and the mark land on the nanosecond's first tick.
    const capture::Recording r = capture::ParseRecording(
        "$timescale 1 ps $end\n$scope module t $end\n$var wire 1 ! STROBE $end\n"
        "$var wire 8 # DATA $end\n$upscope $end\n$enddefinitions $end\n#0 1! b0 #\n"
        "#1000000 b1000001 #\n#4000500 0!\n#5000000 1!\n#8000500 b1000010 #\n#8000900 0!\n"
        "#9000000 1!\n#12000000\n",
        "ps.vcd");
    const PrinterAssignment guessed = GuessAssignment(r);
    ASSERT_TRUE(CheckAssignment(r, guessed).IsOk());
    const PrinterDecoding decoded = DecodeAssigned(r, guessed);
    EXPECT_EQ(decoded.bytes, (std::vector<StrobedByte>{{4'000'500, 'A'}, {8'000'500, 'B'}}));
    ASSERT_EQ(decoded.marks.size(), 1U);
    EXPECT_EQ(decoded.marks[0].fault, Fault::DataInSetup);
    EXPECT_EQ(decoded.marks[0].timeNs, 8'000'500U);
}

// A change the file marks as a straddle at a strobe's fall marks that byte, on the file's ticks.
TEST(PrinterAssign, AStraddleAtAFallMarksThatByteOnly) {
    capture::Recording r = capture::ParseRecording(SigrokNamed("1 us", false), "la");
    r.straddleTicks = {10};
    const PrinterDecoding decoded = DecodeAssigned(r, GuessAssignment(r));
    ASSERT_EQ(decoded.bytes.size(), 2U);
    EXPECT_TRUE(decoded.bytes[0].straddled);
    EXPECT_FALSE(decoded.bytes[1].straddled);
}

// The rules a decoded file cannot judge: by default its own tick (its sampling interval too),
// else the resolution given for a recording on nanoseconds made from a coarser file.
TEST(PrinterAssign, ATickCoarserThanTheRulesJudgesNoneOfThem) {
    const std::vector<Limit> kShortRules{Limit::Setup, Limit::StrobeWidth, Limit::Hold};
    const auto wholeRules = [](const PrinterDecoding& decoded, const std::string& reason) {
        std::vector<Limit> rules;
        for (const NotJudged& entry : decoded.notJudged) {
            EXPECT_FALSE(entry.strobeNs) << entry.text;
            EXPECT_NE(entry.text.find(reason), std::string::npos) << entry.text;
            rules.push_back(entry.rule);
        }
        return rules;
    };
    const capture::Recording micro = capture::ParseRecording(SigrokNamed("1 us", false), "la");
    EXPECT_EQ(wholeRules(DecodeAssigned(micro, GuessAssignment(micro)),
                         "tick 1 µs is coarser than 500 ns"),
              kShortRules);

    const capture::Recording nano = capture::ParseRecording(SigrokNamed("1 ns", false), "la");
    const PrinterDecoding own = DecodeAssigned(nano, GuessAssignment(nano));
    for (const NotJudged& entry : own.notJudged) {
        EXPECT_TRUE(entry.strobeNs) << "a 1 ns tick judges every rule somewhere: " << entry.text;
    }
    EXPECT_EQ(wholeRules(DecodeAssigned(nano, GuessAssignment(nano), Resolution{1, 2000, true}),
                         "sampling interval 2 µs is coarser than 500 ns"),
              kShortRules);
}

// A gap in one byte's hold time leaves that rule of that byte not judged, named by the byte's
// tick; the strobes' windows, which a click on a byte zooms to, are on the file's ticks too.
TEST(PrinterAssign, AGapHidesOneRuleOfOneByteOnTheFilesTicks) {
    capture::Recording r = capture::ParseRecording(
        "$timescale 1 ps $end\n$scope module t $end\n$var wire 1 ! STROBE $end\n"
        "$var wire 8 # DATA $end\n$upscope $end\n$enddefinitions $end\n#0 1! b0 #\n"
        "#1000000 b1000001 #\n#4000500 0!\n#5000000 1!\n#8000500 b1000010 #\n#8000900 0!\n"
        "#9000000 1!\n#12000000\n",
        "ps.vcd");
    r.gaps.push_back({9'100'000, 9'200'000});
    const PrinterDecoding decoded = DecodeAssigned(r, GuessAssignment(r));
    ASSERT_EQ(decoded.notJudged.size(), 1U);
    EXPECT_EQ(decoded.notJudged[0].rule, Limit::Hold);
    EXPECT_EQ(decoded.notJudged[0].strobeNs, std::optional<uint64_t>(8'000'500));
    EXPECT_NE(decoded.notJudged[0].text.find("hold not judged here"), std::string::npos)
        << decoded.notJudged[0].text;
    EXPECT_EQ(decoded.windows,
              (std::vector<TimeSpan>{{3'500'000, 5'500'000}, {7'500'000, 9'500'000}}));
}

}  // namespace
}  // namespace scope
