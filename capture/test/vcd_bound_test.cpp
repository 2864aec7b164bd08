// What reading a big file costs: memory follows the changes kept, not the file's size, and a file
// whose changes do not fit is refused with the message, not aborted. Each read runs in a child
// whose address space may grow by little more than what it is meant to keep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "capture/vcd.h"
#include "kittest/memory_bound.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Writes a file of two wires that holds `stamps` time stamps, one a line; A is set at each, but
// changes only at every `changeEvery`-th (the rest repeat its level, as a tool that writes every
// signal at every stamp does).
void WriteStamps(const std::string& path, uint64_t stamps, uint64_t changeEvery) {
    std::ofstream out(path, std::ios::binary);
    out << "$timescale 1 ns $end\n$scope module m $end\n$var wire 1 ! A $end\n"
           "$var wire 1 \" B $end\n$upscope $end\n$enddefinitions $end\n#0\n0!\n0\"\n";
    std::string piece;
    bool high = false;
    for (uint64_t t = 1; t <= stamps; ++t) {
        if (t % changeEvery == 0) {
            high = !high;
        }
        piece += '#';
        piece += std::to_string(t);
        piece += high ? "\n1!\n" : "\n0!\n";
        if (piece.size() > kMiB) {
            out << piece;
            piece.clear();
        }
    }
    out << piece;
}

// The child's exit: 0 when body saw what it expected, 1 when it did not; the message for a
// refusal is checked by the caller's body.
void ExpectExitsWell(int status) {
    ASSERT_TRUE(WIFEXITED(status)) << "the reader aborted (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReadVcdBound, ABigFileWithFewChangesIsReadInLittleMemory) {
    kittest::TempDir dir{"vcd-few"};
    const std::string path = (dir.path() / "few.vcd").string();
    // About 145 MB of text with 12 changes of A.
    constexpr uint64_t kStamps = 12'000'000;
    WriteStamps(path, kStamps, 1'000'000);
    ASSERT_GT(std::filesystem::file_size(path), 4 * 32 * kMiB);
    // The text is dropped once read: a quarter of the file's size is plenty.
    ExpectExitsWell(kittest::RunWithAddressHeadroom(32 * kMiB, [&path] {
        const Trace trace = ReadVcd(path);
        // The first levels, then one sample per change of A.
        return trace.samples.size() == 13 && trace.samples[1] == Sample{1'000'000, 1} &&
                       trace.endNs == kStamps
                   ? 0
                   : 1;
    }));
}

TEST(ReadVcdBound, AFileOverTheChangeBoundIsRefusedWithinTheBoundsMemory) {
    kittest::TempDir dir{"vcd-many"};
    const std::string path = (dir.path() / "many.vcd").string();
    WriteStamps(path, kMaxVcdChanges + 1, 1);
    // The kept samples (24 bytes each), and as much again while their array grows.
    const std::size_t bound = 2 * kMaxVcdChanges * sizeof(Sample) + 32 * kMiB;
    ExpectExitsWell(kittest::RunWithAddressHeadroom(bound, [&path] {
        try {
            ReadVcd(path);
        } catch (const VcdError& e) {
            const std::string what = e.what();
            return what.find("more than " + std::to_string(kMaxVcdChanges) + " changes") !=
                               std::string::npos &&
                           what.find("open a shorter recording") != std::string::npos &&
                           what.find(path) != std::string::npos
                       ? 0
                       : 1;
        }
        return 1;
    }));
}

}  // namespace
}  // namespace capture
