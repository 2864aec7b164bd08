// The reader's signal-by-signal recording: the file's own ticks, vectors extended as IEEE 1364
// extends them, reals, any number of signals, and the faults of each refused with their line.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/vcd.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

using testing::HasSubstr;

std::string File(std::string_view timescale, std::string_view vars, std::string_view changes) {
    return "$timescale " + std::string(timescale) + " $end\n$scope module top $end\n" +
           std::string(vars) + "$upscope $end\n$enddefinitions $end\n" + std::string(changes);
}

// A one-bit wire A (!), an 8-bit bus (#) and a real r ($).
constexpr std::string_view kMixed =
    "$var wire 1 ! A $end\n$var wire 8 # bus [7:0] $end\n$var real 64 $ r $end\n";

struct TimescaleCase {
    const char* behaviour;
    std::string timescale;
    // Femtoseconds in one tick: 10 ps is 10 times 1,000 fs, so 10,000.
    uint64_t fsPerTick;
};

class ReadTimescale : public testing::TestWithParam<TimescaleCase> {};

TEST_P(ReadTimescale, KeepsTheFilesOwnTicksExactly) {
    const TimescaleCase& c = GetParam();
    // The last stamp has no change after it and moves just the end of the recording. Ticks must
    // stay unscaled: at 100 us a tick, 1,000,000,007 ticks would be about 1e20 fs, more than a
    // uint64_t holds.
    const Recording r = ParseRecording(File(c.timescale, "$var wire 1 ! A $end\n",
                                            "#0 0!\n#1 1!\n#3 0!\n#1000000007 1!\n#1000000009\n"),
                                       "t.vcd");
    EXPECT_EQ(r.fsPerTick, c.fsPerTick);
    EXPECT_TRUE(r.timescaleSet);
    ASSERT_EQ(r.signals.size(), 1U);
    EXPECT_EQ(r.signals[0].ticks, (std::vector<uint64_t>{0, 1, 3, 1'000'000'007}));
    EXPECT_EQ(r.signals[0].digits, "0101");
    EXPECT_EQ(r.endTick, 1'000'000'009U);
}

INSTANTIATE_TEST_SUITE_P(
    Recording, ReadTimescale,
    testing::Values(TimescaleCase{"one femtosecond", "1 fs", 1},
                    TimescaleCase{"ten picoseconds", "10 ps", 10'000},
                    TimescaleCase{"one nanosecond written as one word", "1ns", 1'000'000},
                    TimescaleCase{"a hundred microseconds", "100 us", 100'000'000'000},
                    TimescaleCase{"one second", "1 s", 1'000'000'000'000'000}),
    kittest::RowName());

TEST(ReadRecording, AFileWithoutTimescaleCountsNanoseconds) {
    const Recording r =
        ParseRecording("$var wire 1 ! A $end\n$enddefinitions $end\n#0 1!\n#5 0!\n", "t.vcd");
    // The tick falls back to 1 ns, and timescaleSet is what tells this apart from a file that
    // states 1 ns itself.
    EXPECT_FALSE(r.timescaleSet);
    EXPECT_EQ(r.fsPerTick, kFsPerNs);
}

struct VectorCase {
    const char* behaviour;
    // Includes the code of the bus, because a scalar is joined to its code ("x#") while a binary
    // value is set apart from it by a space ("b1010 #").
    std::string value;   // written to the 8-bit bus at tick 2
    std::string digits;  // what the bus holds from then on
};

class ReadVector : public testing::TestWithParam<VectorCase> {};

TEST_P(ReadVector, ExtendsTheDigitsToTheWidth) {
    const VectorCase& c = GetParam();
    const Recording r =
        ParseRecording(File("1 ns", kMixed, "#0 b0 #\n#2 " + c.value + "\n#4\n"), "t.vcd");
    // Signals keep the order of their declarations, so in kMixed the wire is 0, the bus 1 and the
    // real 2.
    const Track& bus = r.signals.at(1);
    EXPECT_EQ(bus.kind, SignalKind::Vector);
    EXPECT_EQ(bus.width, 8U);
    // The bus starts at zero on tick 0 and a repeated value is not kept as a change, so a row
    // whose value came to 00000000 would fail here.
    ASSERT_EQ(bus.Values(), 2U);
    EXPECT_EQ(bus.DigitsOf(0), "00000000");
    EXPECT_EQ(bus.DigitsOf(1), c.digits);
    EXPECT_EQ(bus.ticks[1], 2U);
}

// A leading 0 or 1 is extended with zeros, a leading x or z with itself. In "BXZhL" the digits
// read x, z, 1, 0, as h and l are taken for 1 and 0, and the leading x fills the four missing
// places, giving xxxxxz10.
INSTANTIATE_TEST_SUITE_P(
    Recording, ReadVector,
    testing::Values(VectorCase{"all eight digits", "b10100101 #", "10100101"},
                    VectorCase{"shorter is filled with zeros", "b1010 #", "00001010"},
                    VectorCase{"a leading x fills with x", "bx01 #", "xxxxxx01"},
                    VectorCase{"a leading z fills with z", "bz1 #", "zzzzzzz1"},
                    VectorCase{"x and z digits are kept", "bxz01 #", "xxxxxz01"},
                    VectorCase{"capitals and weak levels", "BXZhL #", "xxxxxz10"},
                    VectorCase{"leading zeros beyond the width are dropped", "b0000000011 #",
                               "00000011"},
                    VectorCase{"a scalar x makes every bit x", "x#", "xxxxxxxx"},
                    VectorCase{"a scalar 1 is the value 1", "1#", "00000001"}),
    kittest::RowName());

struct RealCase {
    const char* behaviour;
    // The value without its code, which the test adds after a space.
    std::string text;
    double value;
};

class ReadReal : public testing::TestWithParam<RealCase> {};

TEST_P(ReadReal, KeepsTheNumber) {
    const RealCase& c = GetParam();
    const Recording r =
        ParseRecording(File("1 ns", kMixed, "#0 r0 $\n#3 " + c.text + " $\n"), "t.vcd");
    const Track& real = r.signals.at(2);
    EXPECT_EQ(real.kind, SignalKind::Real);
    // The real is 0 from tick 0, so a row must hold another number for a second value to be kept.
    ASSERT_EQ(real.reals.size(), 2U);
    EXPECT_DOUBLE_EQ(real.reals[1], c.value);
    EXPECT_EQ(real.ticks[1], 3U);
}

INSTANTIATE_TEST_SUITE_P(Recording, ReadReal,
                         testing::Values(RealCase{"a decimal fraction", "r3.5", 3.5},
                                         RealCase{"an exponent", "r1e-3", 0.001},
                                         RealCase{"a negative whole number", "r-2", -2},
                                         RealCase{"a capital R", "R2.5E2", 250},
                                         RealCase{"a large exponent", "r1.5e300", 1.5e300}),
                         kittest::RowName());

// The whole model of a small file, compared at once: what each signal holds and when.
TEST(ReadRecording, KeepsEachSignalsChangesOnItsOwn) {
    // At tick 7 the bus is written twice and the later value stands, so b11 is kept and b1111
    // leaves no trace. Writing the value already in force, as r1.5 at tick 9 and 0! at tick 20 do,
    // adds no change. The bare #25 still sets the end.
    const Recording r = ParseRecording(
        File("1 ps", kMixed,
             "#0 $dumpvars 0! bx # r1.5 $ $end\n#7 1! b1111 #\n#7 b11 #\n#9 r1.5 $\n#12 0!\n"
             "#20 r-4 $ 0!\n#25\n"),
        "t.vcd");
    Track a{"A", SignalKind::Wire, 1, {0, 7, 12}, "010", {}, false};
    // The digits of a vector's values stand one after another, each as wide as the vector: value i
    // begins at i * 8 here, so the eight x belong to tick 0 and 00000011 to tick 7.
    Track bus{"bus[7:0]", SignalKind::Vector, 8, {0, 7}, "xxxxxxxx00000011", {}, false};
    Track real{"r", SignalKind::Real, 1, {0, 20}, "", {1.5, -4}, false};
    EXPECT_EQ(r.signals, (std::vector<Track>{a, bus, real}));
    EXPECT_EQ(r.startTick, 0U);
    EXPECT_EQ(r.endTick, 25U);
    EXPECT_EQ(r.fsPerTick, 1'000U);
}

TEST(ReadRecording, ASignalGivenNoValueStartsAsZeroXOrZero) {
    const Recording r = ParseRecording(File("1 ns", kMixed, "#4 1!\n#6\n"), "t.vcd");
    // The recording starts at the first stamp, not at 0. A is written on that very tick, so it
    // holds one value and no assumed one before it, while the bus and the real keep their assumed
    // start.
    EXPECT_EQ(r.startTick, 4U);
    EXPECT_EQ(r.signals[0].digits, "1");
    EXPECT_EQ(r.signals[1].digits, "xxxxxxxx");
    EXPECT_EQ(r.signals[2].reals, std::vector<double>{0.0});
}

TEST(ReadRecording, TakesAThousandSignals) {
    std::string vars;
    std::string changes = "#0";
    for (std::size_t i = 0; i < 1000; ++i) {
        vars += "$var wire 1 " + VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
        // Signal 999 is a multiple of three and starts at 1, so its 0 at tick 10 gives "10".
        // Signal 998 starts at 0 and rises, giving "01". The others, such as 500, keep the single
        // value of tick 0.
        changes += (i % 3 == 0 ? " 1" : " 0") + VcdIdentifier(i);
    }
    changes += "\n#10 0" + VcdIdentifier(999) + " 1" + VcdIdentifier(998) + "\n";
    const Recording r = ParseRecording(File("1 ns", vars, changes), "many.vcd");
    ASSERT_EQ(r.signals.size(), 1000U);
    EXPECT_EQ(r.signals[999].name, "s999");
    EXPECT_EQ(r.signals[999].digits, "10");
    EXPECT_EQ(r.signals[998].digits, "01");
    EXPECT_EQ(r.signals[500].ticks, std::vector<uint64_t>{0});
}

struct BadCase {
    const char* behaviour;
    std::string text;
    // A part of the expected error text. The rows that begin it with "line" also pin down where
    // the reader stopped.
    std::string message;
};

// A wire outside every scope, then 256 scopes of the longest names nested as deep as allowed
// (lines 2 to 257) and wires inside the deepest (from line 258), as many as it takes to pass the
// bound of all names: with no level shared, each wire's name holds the whole path, 256 KiB.
std::string NamesOverTheBound() {
    // This wire has no scope, so the wires below share no level with it and their long paths
    // cannot be shortened.
    std::string text = "$var wire 1 ! outside $end\n";
    for (std::size_t level = 0; level < kMaxVcdScopeDepth; ++level) {
        text += "$scope module " + std::string(kMaxVcdScopeNameBytes, 's') + " $end\n";
    }
    // The 1 is for the dot that joins a level to what follows it.
    const std::size_t path = kMaxVcdScopeDepth * (kMaxVcdScopeNameBytes + 1);
    for (std::size_t i = 0; i * path < kMaxVcdNameBytes; ++i) {
        text += "$var wire 1 " + VcdIdentifier(i + 1) + " w $end\n";
    }
    return text;
}

class ReadBadValue : public testing::TestWithParam<BadCase> {};

TEST_P(ReadBadValue, IsRefusedWithTheLineAndTheReason) {
    const BadCase& c = GetParam();
    try {
        ParseRecording(c.text, "bad.vcd");
        // ADD_FAILURE records the failure without throwing, so the handler below sees nothing but
        // errors from the parser.
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read bad.vcd, line "));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
}

// The changes begin on line 8 of File(kMixed).
INSTANTIATE_TEST_SUITE_P(
    Recording, ReadBadValue,
    testing::Values(
        BadCase{"a digit that is no binary digit", File("1 ns", kMixed, "#0 0!\nb12 #\n"),
                "line 9: the value \"b12\" is no binary value"},
        BadCase{"a binary value without digits", File("1 ns", kMixed, "#0\nb #\n"),
                "line 9: the value \"b\" has no digits"},
        BadCase{"more digits than the width", File("1 ns", kMixed, "#0\nb100000000 #\n"),
                "line 9: the value \"b100000000\" has more digits than the 8 bits of "
                "\"bus[7:0]\""},
        BadCase{"a real that is no number", File("1 ns", kMixed, "#0\nrabc $\n"),
                "line 9: the value \"rabc\" is no real number"},
        BadCase{"a real with text after it", File("1 ns", kMixed, "#0\nr1.5x $\n"),
                "the value \"r1.5x\" is no real number"},
        BadCase{"a real without digits", File("1 ns", kMixed, "#0\nr $\n"),
                "the value \"r\" is no real number"},
        BadCase{"a real written to a vector", File("1 ns", kMixed, "#0\nr1 #\n"),
                "line 9: the real value \"r1\" is written to \"bus[7:0]\", which is no real"},
        BadCase{"a binary value written to a real", File("1 ns", kMixed, "#0\nb1 $\n"),
                "line 9: the value \"b1\" is written to the real \"r\""},
        BadCase{"a level written to a real", File("1 ns", kMixed, "#0\n1$\n"),
                "the value \"1$\" is written to the real \"r\""},
        BadCase{"a vector wider than the bound",
                "$var wire 4097 # wide $end\n$enddefinitions $end\n",
                "line 1: the vector \"wide\" is \"4097\" bits wide, wider than the 4096 bits"},
        BadCase{"a width that does not fit 64 bits", "$var wire 18446744073709551615 # big $end\n",
                "bits wide, wider than the 4096 bits"},
        BadCase{"only strings", "$var string 1 ! s $end\n$enddefinitions $end\n",
                "declares no signal"},
        BadCase{"a code declared again with another width",
                File("1 ns", "$var wire 8 # bus $end\n$var wire 4 # nibble $end\n", ""),
                "line 4: \"nibble\" is declared as a vector of 4 bits with the code of \"bus\", "
                "which is a vector of 8 bits"},
        BadCase{"a code declared again as a real",
                File("1 ns", std::string(kMixed) + "$var real 64 ! v $end\n", ""),
                "line 6: \"v\" is declared as a real with the code of \"A\", which is a one-bit "
                "wire"},
        BadCase{"names over their bound in all", NamesOverTheBound(),
                "line 512: the signals' names with their scope paths take more than 64 MiB"}),
    kittest::RowName());

// One code in several scopes: each signal of it reads every value, kept once per change.
TEST(ReadRecording, SignalsOfOneCodeTakeEachValueTogether) {
    // At tick 4 the bus goes to xxx0 and back to 0001. Its last value there equals the one already
    // in force, so tick 4 leaves no change, and the next one is b10 at tick 5. The repeated -1 at
    // tick 6 is dropped in the same way.
    const Recording r = ParseRecording(
        "$scope module a $end\n$var wire 4 # bus $end\n$var real 64 $ v $end\n$upscope $end\n"
        "$scope module b $end\n$var wire 4 # bus_in $end\n$var real 64 $ v $end\n"
        "$upscope $end\n$enddefinitions $end\n"
        "#0 b1 # r2 $\n#3 b1 # r2 $\n#4 bx0 # b1 #\n#5 b10 # r-1 $\n#6 r-1 $\n#9\n",
        "shared.vcd");
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"a.bus", "a.v", "b.bus_in", "b.v"}));
    // Declaration order puts the two buses at 0 and 2 and the two reals at 1 and 3. Both signals
    // of a code must hold the same track, 0001 followed by 0010 for the buses.
    for (const std::size_t bus : {0, 2}) {
        EXPECT_EQ(r.signals[bus].ticks, (std::vector<uint64_t>{0, 5})) << bus;
        EXPECT_EQ(r.signals[bus].digits, "00010010") << bus;
    }
    for (const std::size_t real : {1, 3}) {
        EXPECT_EQ(r.signals[real].ticks, (std::vector<uint64_t>{0, 5})) << real;
        EXPECT_EQ(r.signals[real].reals, (std::vector<double>{2, -1})) << real;
    }
}

struct NamingCase {
    const char* behaviour;
    std::string declarations;
    // In the order of the declarations.
    std::vector<std::string> names;
};

class ReadNames : public testing::TestWithParam<NamingCase> {};

TEST_P(ReadNames, NamesEachSignalByItsScopesBelowTheSharedOnes) {
    const NamingCase& c = GetParam();
    // One stamp without changes is enough, as the names follow from the declarations alone.
    const Recording r = ParseRecording(c.declarations + "$enddefinitions $end\n#0\n", "n.vcd");
    EXPECT_EQ(r.Names(), c.names);
}

// A leading level is dropped when it holds every signal: with x.A and B both under top, top goes
// and x stays. Scopes holding no signal have no say in this. B outside every scope leaves nothing
// shared, so A keeps its "top". A nameless scope still leaves its dot, as in ".A".
INSTANTIATE_TEST_SUITE_P(
    Recording, ReadNames,
    testing::Values(
        NamingCase{"scopes without signals leave no level",
                   "$scope module empty $end\n$scope module deeper $end\n$upscope $end\n"
                   "$upscope $end\n$scope module top $end\n$var wire 1 ! A $end\n"
                   "$scope module unused $end\n$upscope $end\n$var wire 1 \" B $end\n"
                   "$upscope $end\n",
                   {"A", "B"}},
        NamingCase{"two scopes of one name are one level",
                   "$scope module top $end\n$scope module x $end\n$var wire 1 ! A $end\n"
                   "$upscope $end\n$upscope $end\n$scope module top $end\n"
                   "$var wire 1 \" B $end\n$upscope $end\n",
                   {"x.A", "B"}},
        NamingCase{"scopes of one name under different parents differ",
                   "$scope module p $end\n$scope module x $end\n$var wire 1 ! A $end\n"
                   "$upscope $end\n$upscope $end\n$scope module q $end\n"
                   "$scope module x $end\n$var wire 1 \" B $end\n$upscope $end\n$upscope $end\n",
                   {"p.x.A", "q.x.B"}},
        NamingCase{"a signal outside every scope shares none",
                   "$scope module top $end\n$var wire 1 ! A $end\n$upscope $end\n"
                   "$var wire 1 \" B $end\n",
                   {"top.A", "B"}},
        NamingCase{"a scope without a name still nests",
                   "$scope module top $end\n$scope module $end\n$var wire 1 ! A $end\n"
                   "$upscope $end\n$var wire 1 \" B $end\n$upscope $end\n",
                   {".A", "B"}}),
    kittest::RowName());

// Many signals changing together: the changes are counted signal by signal, not by time stamp.
TEST(ReadRecording, ChangesOfManySignalsAtFewTimesCountAgainstTheBound) {
    constexpr std::size_t kSignals = 1000;
    std::string vars;
    for (std::size_t i = 0; i < kSignals; ++i) {
        vars += "$var wire 1 " + VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
    }
    std::string changes;
    // 8,388,608 / 1,000 rounds down to 8,388, which alone would stay within the bound. Two more
    // stamps make 8,390,000 changes, safely past it.
    const std::size_t stamps = kMaxVcdChanges / kSignals + 2;
    // Five bytes a change are an estimate that spares the growing text, some 40 MB, from being
    // copied again and again. A wrong estimate costs speed, not correctness.
    changes.reserve(stamps * kSignals * 5);
    for (std::size_t t = 0; t < stamps; ++t) {
        changes += "#" + std::to_string(t) + "\n";
        for (std::size_t i = 0; i < kSignals; ++i) {
            // The level flips from stamp to stamp, since a repeated level is no change and would
            // not be kept.
            changes += (t % 2 == 0 ? "1" : "0") + VcdIdentifier(i) + "\n";
        }
    }
    try {
        ParseRecording(File("1 ns", vars, changes), "wide.vcd");
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("more than 8388608 changes"));
    }
}

// Declarations alone can ask for more digits than the bound: refused before any change is read.
TEST(ReadRecording, WideVectorsOverTheDigitBoundAreRefused) {
    std::string vars;
    // The smallest number of vectors that passes the bound when two values of full width are
    // reckoned for each: 256 MiB / 8,192 is 32,768, and one more goes over. One value each would
    // fill just half of it.
    const std::size_t count = kMaxVcdDigitBytes / (2 * kMaxVcdVectorBits) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        vars += "$var wire 4096 v" + std::to_string(i) + " v $end\n";
    }
    try {
        ParseRecording(File("1 ns", vars, "#0\n"), "wide.vcd");
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("vector values take more than 256 MiB"));
    }
}

struct TraceCase {
    const char* behaviour;
    std::string text;
    std::string message;
};

class TraceOfRefuses : public testing::TestWithParam<TraceCase> {};

// What a Trace cannot hold: the recording reads, the levels of its wires do not.
TEST_P(TraceOfRefuses, WhatLevelsCannotHold) {
    const TraceCase& c = GetParam();
    // Shows that the text itself is good, so the refusal below must come from turning the
    // recording into levels. That is also why the message expected there names the file but no
    // line.
    EXPECT_NO_THROW(ParseRecording(c.text, "big.vcd"));
    try {
        ParseVcd(c.text, "big.vcd");
        ADD_FAILURE() << "accepted";
    } catch (const VcdError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read big.vcd: "));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
}

// Ends with a stamp and no values, so the text is well formed however many wires it declares.
std::string Wires(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "$var wire 1 " + VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
    }
    return text + "$enddefinitions $end\n#0\n";
}

INSTANTIATE_TEST_SUITE_P(
    Recording, TraceOfRefuses,
    testing::Values(TraceCase{"more wires than levels hold", Wires(kMaxSignals + 1),
                              "more than 64 one-bit signals"},
                    TraceCase{"only vectors", "$var wire 4 ! bus $end\n$enddefinitions $end\n",
                              "declares no one-bit signal"}),
    kittest::RowName());

// A capture's Trace made into a recording: each line's values where it changed.
TEST(RecordingOf, EachLineChangesWhereItsBitDoes) {
    Trace trace;
    trace.signals = {"A", "B"};
    // A sample is its time, the levels and the unknown bits, with A in bit 0 and B in bit 1. A is
    // 1 at 5 and 8, 0 at 9 and unknown at 12, so it changes at 5, 9 and 12 and reads "10x". B
    // rises at 8 and then stays.
    trace.samples = {{5, 0b01, 0}, {8, 0b11, 0}, {9, 0b10, 0}, {12, 0b10, 0b01}};
    trace.endNs = 20;
    // Ticks are nanoseconds here, so times and endNs carry over unchanged.
    const Recording r = RecordingOf(trace);
    EXPECT_EQ(r.signals[0].ticks, (std::vector<uint64_t>{5, 9, 12}));
    EXPECT_EQ(r.signals[0].digits, "10x");
    EXPECT_EQ(r.signals[1].ticks, (std::vector<uint64_t>{5, 8}));
    EXPECT_EQ(r.signals[1].digits, "01");
    EXPECT_EQ(r.startTick, 5U);
    EXPECT_EQ(r.endTick, 20U);
    EXPECT_EQ(r.fsPerTick, kFsPerNs);
    // And back: the same samples.
    EXPECT_EQ(TraceOf(r, "t").samples, trace.samples);
}

}  // namespace
}  // namespace capture

namespace capture {
namespace {

// Read, written back, read again: the same recording, whatever the file held.
TEST(WriteRecording, AForeignFileReadsBackTheSame) {
    kittest::TempDir dir{"recording-round-trip"};
    const std::string path = (dir.path() / "again.vcd").string();
    // Holds what a writer could easily lose: a tick of 10 fs, a start at tick 3, z next to x,
    // fractions and exponents, an integer without a first value, and an end after the last change.
    // The closing comment is read as a gap, while the opening one is passed over.
    const std::string text =
        "$comment made by a simulator $end\n$timescale 10 fs $end\n"
        "$scope module top $end\n$scope module cpu $end\n$var wire 1 ! clk $end\n"
        "$var wire 12 # addr [11:0] $end\n$upscope $end\n$scope module dac $end\n"
        "$var real 64 $ out $end\n$var wire 1 % en $end\n$var integer 32 & n $end\n"
        "$upscope $end\n$upscope $end\n"
        "$enddefinitions $end\n#3 $dumpvars 0! bz # r0.1 $ x% $end\n"
        "#5 1! bx01 #\n#7 0! r1e-3 $ 1%\n#8 b101010101010 # r-2.5e+300 $\n#9 z% b101010 &\n#40\n"
        "$comment gap 10 20 $end\n";
    const Recording read = ParseRecording(text, "first.vcd");
    WriteRecording(read, path);
    const Recording again = ReadRecording(path);
    EXPECT_TRUE(again == read);
    EXPECT_EQ(again.Names(), (std::vector<std::string>{"cpu.clk", "cpu.addr[11:0]", "dac.out",
                                                       "dac.en", "dac.n"}));
    EXPECT_EQ(again.fsPerTick, 10U);
    EXPECT_EQ(again.startTick, 3U);
    EXPECT_EQ(again.endTick, 40U);
    // The numbers in the gap comment are ticks of the file, not nanoseconds, and must not be
    // scaled on the way out or in.
    EXPECT_EQ(again.gaps, (std::vector<TickSpan>{{10, 20}}));
    EXPECT_EQ(again.signals[1].DigitsOf(1), "xxxxxxxxxx01");
    // 0.1 and 1e-3 have no exact binary form, so this equality needs the written text to carry
    // enough digits to give back the same double.
    EXPECT_EQ(again.signals[2].reals, (std::vector<double>{0.1, 1e-3, -2.5e300}));
    // A wire keeps z apart from x, and an integer stays one.
    EXPECT_EQ(again.signals[3].digits, "x1z");
    EXPECT_FALSE(again.signals[3].integer);
    EXPECT_TRUE(again.signals[4].integer);
    // n has no value before tick 9, so value 0 is the assumed x from tick 3 and value 1 is
    // b101010, filled with 26 zeros.
    EXPECT_EQ(again.signals[4].DigitsOf(1), "00000000000000000000000000101010");
}

struct TickTextCase {
    const char* behaviour;
    std::string timescale;  // as the file that is read gives it
    std::string written;    // as WriteRecording writes it again
};

class WriteTimescale : public testing::TestWithParam<TickTextCase> {};

TEST_P(WriteTimescale, NamesTheTickByTheLargestUnitThatFits) {
    const TickTextCase& c = GetParam();
    kittest::TempDir dir{"recording-timescale"};
    const std::string path = (dir.path() / "again.vcd").string();
    // The recording holds the tick as a number of femtoseconds and not as the text it was read
    // from, so the writer has to find the unit again: 10,000,000 fs becomes "10 ns".
    WriteRecording(ParseRecording(File(c.timescale, "$var wire 1 ! A $end\n", "#0 1!\n"), "t.vcd"),
                   path);
    EXPECT_THAT(kittest::ReadWholeFile(path), HasSubstr("$timescale " + c.written + " $end\n"));
}

INSTANTIATE_TEST_SUITE_P(Recording, WriteTimescale,
                         testing::Values(TickTextCase{"one femtosecond", "1 fs", "1 fs"},
                                         TickTextCase{"a hundred picoseconds", "100ps", "100 ps"},
                                         TickTextCase{"ten nanoseconds", "10 ns", "10 ns"},
                                         TickTextCase{"a hundred milliseconds", "100 ms", "100 ms"},
                                         TickTextCase{"a hundred seconds", "100 s", "100 s"}),
                         kittest::RowName());

// The descriptors this process holds now.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    // On Linux this directory has an entry for each open descriptor. Reading it opens one more,
    // which is counted too, but equally in both counts that are compared.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Each save leaves no descriptor behind: in a child whose descriptor limit is far below the saves
// made, every save succeeds and the count after them is what it was before.
TEST(WriteRecording, SavingMoreTimesThanTheDescriptorLimitKeepsNoneOpen) {
    kittest::TempDir dir{"recording-saves"};
    const std::string path = (dir.path() / "saved.vcd").string();
    const Recording recording =
        ParseRecording(File("1 ns", "$var wire 1 ! A $end\n", "#0 0!\n#5 1!\n"), "first.vcd");
    constexpr rlim_t kLimit = 64;
    // Must stay well above kLimit. If each save left one descriptor open, the limit would be
    // reached before the 64th save and that save would fail. A smaller leak that stays below the
    // limit shows in the final count instead.
    constexpr int kSaves = 200;
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // could be written twice.
    std::fflush(nullptr);
    // The limit belongs to the whole process, and a lowered hard limit cannot be raised again
    // without privilege. A child keeps it away from the tests that follow.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status and leaves by _exit, which skips destructors and
    // exit handlers. Those of dir and of the test program are the parent's to run, and it still
    // reads the saved file.
    if (pid == 0) {
        const rlimit limit{kLimit, kLimit};
        // Status 125 means that the limit could not be set, so the saves were not tried at all.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(125);
        }
        // Counted after the limit is set and before the first save, so descriptors inherited from
        // the parent do not matter.
        const std::size_t before = OpenDescriptors();
        for (int i = 0; i < kSaves; ++i) {
            try {
                WriteRecording(recording, path);
            } catch (const VcdError& e) {
                std::fprintf(stderr, "save %d: %s\n", i + 1, e.what());
                ::_exit(2);
            }
        }
        ::_exit(OpenDescriptors() == before ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only for a child that exited by itself, hence the assertion before
    // it.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal, status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: a save failed (see its message above); 3: descriptors were left open";
    // The parent reads what the last of the saves left, so writing over the same path must also
    // keep the content whole.
    EXPECT_TRUE(ReadRecording(path) == recording);
}

}  // namespace
}  // namespace capture

namespace capture {
namespace {

struct LevelsCase {
    const char* behaviour;
    std::string vars;
    std::string changes;
    bool holds;
};

class HoldsLevels : public testing::TestWithParam<LevelsCase> {};

TEST_P(HoldsLevels, OnlyWhenATraceLosesNothing) {
    const Recording r = ParseRecording(File("1 ns", GetParam().vars, GetParam().changes), "t.vcd");
    EXPECT_EQ(HoldsAsLevels(r), GetParam().holds);
}

// A Trace has a bit for unknown but none for z, so z would come back as x. A single z is enough to
// refuse, even when a level follows it, as at tick 3 in the second row. The integer fails although
// its value is just 1.
INSTANTIATE_TEST_SUITE_P(
    Recording, HoldsLevels,
    testing::Values(LevelsCase{"wires with levels and x", "$var wire 1 ! A $end\n",
                               "#0 0!\n#2 x!\n#3 1!\n", true},
                    LevelsCase{"a wire that is ever z keeps it apart from x",
                               "$var wire 1 ! A $end\n", "#0 0!\n#2 z!\n#3 1!\n", false},
                    LevelsCase{"a vector", "$var wire 4 ! bus $end\n", "#0 b1010 !\n", false},
                    LevelsCase{"an integer", "$var integer 32 ! n $end\n", "#0 b1 !\n", false}),
    kittest::RowName());

// A file of several reading pieces: the progress callback sees every byte once, in order, and
// stopping it ends the read with its own error, not a refusal of the file.
std::string LongFile(std::size_t changes) {
    std::string changesText;
    for (std::size_t i = 0; i < changes; ++i) {
        // The wire starts at 0 and the first step writes 1, so the levels alternate and no step
        // repeats the one before. The signal thus holds changes + 1 values, the first at tick 0.
        changesText += "#" + std::to_string(i + 1) + (i % 2 == 0 ? " 1!\n" : " 0!\n");
    }
    return File("1 ns", "$var wire 1 ! A $end\n", "#0 0!\n" + changesText);
}

void WriteFileForTest(const std::string& path, const std::string& text) {
    // Binary mode keeps newlines as they are, so the file is as long as the text. The stream is a
    // temporary, closed at the end of this statement, and the file is complete when the caller
    // reads it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadRecordingProgress, CountsEveryByteUpToTheSize) {
    kittest::TempDir dir{"read-progress"};
    const std::string path = (dir.path() / "long.vcd").string();
    const std::string text = LongFile(40'000);
    WriteFileForTest(path, text);
    std::vector<uint64_t> seen;
    uint64_t totalSeen = 0;
    // Returning true lets the read go on. The text is about 389 KB, long enough for the callback
    // to be called more than once.
    const Recording r = ReadRecording(path, [&](uint64_t done, uint64_t total) {
        seen.push_back(done);
        totalSeen = total;
        return true;
    });
    EXPECT_EQ(r.signals.at(0).Values(), 40'001U);
    EXPECT_EQ(totalSeen, text.size());
    ASSERT_GE(seen.size(), 2U);  // more than one piece, so the progress moves
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The last call must report the whole size, or a progress display would stop short of its end.
    EXPECT_EQ(seen.back(), text.size());
}

TEST(ReadRecordingProgress, StoppingThrowsCancelledAfterTheFirstPiece) {
    kittest::TempDir dir{"read-cancel"};
    const std::string path = (dir.path() / "long.vcd").string();
    WriteFileForTest(path, LongFile(40'000));
    int calls = 0;
    EXPECT_THROW(ReadRecording(path,
                               [&](uint64_t, uint64_t) {
                                   ++calls;
                                   return false;
                               }),
                 VcdCancelled);
    // The same length of file gives at least two calls when it is read to the end, so a single
    // call shows that the read stopped at once.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace capture
