/*
 * Checks that StrobedBytes gives one byte, with its tick, for each fall of the strobe from 1 to 0.
 * PortFile writes a VCD text with the strobe high and the data low at tick 0, and a row appends
 * its own changes. The parsed recording must then yield exactly the row's bytes.
 */
#include "capture/strobed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/vcd.h"
#include "kittest/row_name.h"

namespace capture {
namespace {

// A file with nStrobe (code s) and D0 to D7 (codes 0 to 7), one scope, 1 ns ticks.
std::string PortFile(const std::string& changes, bool withD7 = true) {
    std::string text =
        "$timescale 1 ns $end\n$scope module port $end\n$var wire 1 s nStrobe $end\n";
    for (int bit = 0; bit < (withD7 ? 8 : 7); ++bit) {
        text += "$var wire 1 " + std::to_string(bit) + " D" + std::to_string(bit) + " $end\n";
    }
    text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n1s\n";
    for (int bit = 0; bit < (withD7 ? 8 : 7); ++bit) {
        text += "0" + std::to_string(bit) + "\n";
    }
    return text + "$end\n" + changes;
}

struct StrobeCase {
    const char* name;
    std::string file;
    std::vector<TickByte> bytes;
};

class StrobedBytesOf : public ::testing::TestWithParam<StrobeCase> {};

TEST_P(StrobedBytesOf, ReadsTheDataAtEachFall) {
    const Recording recording = ParseRecording(GetParam().file, "port.vcd");
    EXPECT_EQ(StrobedBytes(recording), GetParam().bytes);
}

// In the first row D0 and D6 rise at 10, so the fall at 20 reads 0x01 + 0x40 = 0x41. D0 is low
// again by 40, which leaves 0x40. Data written after the strobe on the same tick still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, StrobedBytesOf,
    ::testing::Values(
        StrobeCase{"FallTakesTheDataInForceAtTheEdge",
                   PortFile("#10\n10\n16\n#20\n0s\n#30\n1s\n00\n#40\n0s\n"),
                   {{20, 0x41}, {40, 0x40}}},
        StrobeCase{"DataChangedAtTheEdgeItselfCounts", PortFile("#10\n0s\n17\n"), {{10, 0x80}}},
        StrobeCase{"RiseIsNoByte", PortFile("#10\n0s\n#20\n1s\n"), {{10, 0}}},
        StrobeCase{"EdgeFromNoLevelIsNoFall", PortFile("#10\nxs\n#20\n0s\n"), {}},
        StrobeCase{"UnknownDataLineReadsLow", PortFile("#5\n11\nx2\n#10\n0s\n"), {{10, 0x02}}},
        StrobeCase{
            "WithoutEveryDataLineThereAreNoBytes", PortFile("#10\n0s\n", /*withD7=*/false), {}}),
    kittest::RowName());

}  // namespace
}  // namespace capture
