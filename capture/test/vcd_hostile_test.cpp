// Files made to exhaust the reader through what it builds from declarations: deep scope paths of
// long names under many wires, and many wires on one code with lines that change nothing. Each is
// made here and read in a child whose address space may grow by 300 MiB only, so a reader that
// keeps a path per signal, or builds names past their bound, aborts there instead of passing.
// Each must be read, or refused with the line that passes a bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "capture/vcd.h"
#include "kittest/memory_bound.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

constexpr std::size_t kHeadroom = std::size_t{300} << 20;

// Every scope as deep and as long as the bounds allow: the path's bytes as a name begins, dots
// included.
constexpr std::size_t kDeepPathBytes = kMaxVcdScopeDepth * (kMaxVcdScopeNameBytes + 1);

// A wire's own name, all of one length: "w000123".
std::string WireName(std::size_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "w%06zu", i);
    return text;
}
constexpr std::size_t kWireNameBytes = 7;

struct Deep {
    std::string text;
    std::size_t firstDeepWireLine = 0;  // the line of the first wire inside the deepest scope
    std::size_t outsideWireLine = 0;    // the line of the wire outside every scope, 0 for none
};

// `wires` wires inside the deepest of the most deeply nested scopes of the longest names, each
// its own code; with `outside`, one more wire outside every scope, before them (`first`) or after
// them. Then a value of each at time 0.
Deep DeepScopes(std::size_t wires, bool outside, bool first) {
    Deep deep;
    std::size_t line = 1;
    const auto put = [&deep, &line](const std::string& text) {
        deep.text += text;
        ++line;
    };
    put("$timescale 1 ns $end\n");
    if (outside && first) {
        deep.outsideWireLine = line;
        put("$var wire 1 top t $end\n");
    }
    for (std::size_t level = 0; level < kMaxVcdScopeDepth; ++level) {
        std::string name(kMaxVcdScopeNameBytes, 's');
        name.replace(0, std::to_string(level).size(), std::to_string(level));
        put("$scope module " + name + " $end\n");
    }
    deep.firstDeepWireLine = line;
    for (std::size_t i = 0; i < wires; ++i) {
        put("$var wire 1 " + VcdIdentifier(i) + " " + WireName(i) + " $end\n");
    }
    for (std::size_t level = 0; level < kMaxVcdScopeDepth; ++level) {
        put("$upscope $end\n");
    }
    if (outside && !first) {
        deep.outsideWireLine = line;
        put("$var wire 1 top t $end\n");
    }
    put("$enddefinitions $end\n");
    put("#0\n");
    for (std::size_t i = 0; i < wires; ++i) {
        put("1" + VcdIdentifier(i) + "\n");
    }
    put("#10\n");
    return deep;
}

std::string Write(const kittest::TempDir& dir, const std::string& name, const std::string& text) {
    std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The child's verdict: 0 when it saw what the test expects, else a code the message explains.
void ExpectVerdict(int status, const std::string& what) {
    ASSERT_TRUE(WIFEXITED(status)) << "the reader aborted (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << what;
}

// The refusal's message, or "" when the file was read.
std::string RefusalOf(const std::string& path) {
    try {
        ReadRecording(path);
    } catch (const VcdError& e) {
        return e.what();
    }
    return "";
}

TEST(HostileVcd, ManyWiresUnderOneDeepPathAreReadWithTheirPlainNames) {
    kittest::TempDir dir{"vcd-hostile"};
    constexpr std::size_t kWires = 20'000;
    const std::string path = Write(dir, "deep.vcd", DeepScopes(kWires, false, false).text);
    ExpectVerdict(
        kittest::RunWithAddressHeadroom(kHeadroom,
                                        [&path] {
                                            const Recording r = ReadRecording(path);
                                            if (r.signals.size() != kWires) {
                                                return 2;
                                            }
                                            // The path all share is left out.
                                            if (r.signals.back().name != WireName(kWires - 1)) {
                                                return 3;
                                            }
                                            return r.signals.back().digits == "1" ? 0 : 4;
                                        }),
        "2: signals lost; 3: a name kept its shared path; 4: a value lost");
}

struct OverCase {
    const char* behaviour;
    bool outsideFirst;
};

class HostileVcdOverTheNameBound : public testing::TestWithParam<OverCase> {};

// With a wire outside every scope, no level is shared, so each deep wire's name would carry the
// whole path: 99,999 of them about 25 GiB. The file keeps every other bound and is refused at the
// first $var whose name passes the bound of all names.
TEST_P(HostileVcdOverTheNameBound, IsRefusedAtTheLineThatPassesIt) {
    const OverCase& c = GetParam();
    kittest::TempDir dir{"vcd-hostile"};
    // As many as the bound of signals allows, the outside one included.
    constexpr std::size_t kWires = kMaxVcdCodes - 1;
    const Deep deep = DeepScopes(kWires, true, c.outsideFirst);
    const std::string path = Write(dir, "names.vcd", deep.text);
    // Each deep wire's name: the whole path, then its own; the outside wire's "t"; and the table
    // keeps the deep scopes' names once.
    const std::size_t perWire = kDeepPathBytes + kWireNameBytes;
    std::size_t line = 0;
    if (c.outsideFirst) {
        const std::size_t over = (kMaxVcdNameBytes - 1 - kDeepPathBytes) / perWire + 1;
        line = deep.firstDeepWireLine + over - 1;
    } else {
        line = deep.outsideWireLine;
    }
    const std::string expected = "line " + std::to_string(line) + ": the signals' names";
    ExpectVerdict(
        kittest::RunWithAddressHeadroom(kHeadroom,
                                        [&path, &expected] {
                                            const std::string what = RefusalOf(path);
                                            std::fprintf(stderr, "%s\n", what.c_str());
                                            if (what.find(expected) == std::string::npos) {
                                                return 2;
                                            }
                                            return what.find("64 MiB") != std::string::npos ? 0 : 3;
                                        }),
        "2: not refused at " + expected + " (the message is above); 3: no bound named");
}

INSTANTIATE_TEST_SUITE_P(Vcd, HostileVcdOverTheNameBound,
                         testing::Values(OverCase{"a_wire_outside_the_scopes_first", true},
                                         OverCase{"a_wire_outside_the_scopes_last", false}),
                         [](const testing::TestParamInfo<OverCase>& row) {
                             return row.param.behaviour;
                         });

// 100,000 wires on one code, then 20,000 time stamps whose lines set the level in force again, or
// set it and back, and one change at the end: each line that changes nothing costs its bytes, not
// a visit of every wire.
TEST(HostileVcd, ManyWiresOnOneCodeWithLinesThatChangeNothingAreRead) {
    kittest::TempDir dir{"vcd-hostile"};
    constexpr std::size_t kWires = 100'000;
    constexpr std::size_t kStamps = 20'000;
    std::string text = "$timescale 1 ns $end\n$scope module m $end\n";
    for (std::size_t i = 0; i < kWires; ++i) {
        text += "$var wire 1 ! " + WireName(i) + " $end\n";
    }
    text += "$upscope $end\n$enddefinitions $end\n#0\n0!\n";
    for (std::size_t t = 1; t <= kStamps; ++t) {
        text += "#" + std::to_string(t) + (t % 2 == 0 ? "\n0!\n" : "\n1!\n0!\n");
    }
    text += "#" + std::to_string(kStamps + 1) + "\n1!\n";
    const std::string path = Write(dir, "one-code.vcd", text);
    ExpectVerdict(kittest::RunWithAddressHeadroom(
                      kHeadroom,
                      [&path] {
                          const Recording r = ReadRecording(path);
                          if (r.signals.size() != kWires) {
                              return 2;
                          }
                          for (const Track& track : r.signals) {
                              if (track.ticks != std::vector<uint64_t>{0, kStamps + 1} ||
                                  track.digits != "01") {
                                  return 3;
                              }
                          }
                          return 0;
                      }),
                  "2: signals lost; 3: a wire's values are not its first and its one change");
}

}  // namespace
}  // namespace capture
