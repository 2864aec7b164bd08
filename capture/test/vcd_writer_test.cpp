/*
 * Drives a VcdWriter through Start, Change and Finish on a file in a temporary directory, then
 * compares what the file holds. The writer gets an open descriptor, usually from CreateOutputFile,
 * and a path beside it. Where a test reads the file back, an inner block ends the writer's life
 * first. Change needs a Start before it and rising times after it, while Finish also works on a
 * writer that was not started.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "capture/vcd.h"
#include "kittest/temp_dir.h"

namespace capture {
namespace {

class VcdWriterTest : public testing::Test {
protected:
    kittest::TempDir dir_{"vcd"};
    std::filesystem::path file_ = dir_.path() / "out.vcd";
};

TEST_F(VcdWriterTest, WritesAllLevelsAtZeroThenOnlyTheBitsThatChanged) {
    {
        VcdWriter writer(CreateOutputFile(file_), file_, {"A", "B b", "C"}, {"port 888"});
        // Bit 0 belongs to the first name, so 0b101 sets A and C and clears the middle line: 1!,
        // 0", 1#.
        writer.Start(0b101);
        writer.Change(10, 0b101);  // nothing changed: nothing written
        writer.Change(20, 0b100);
        // From 0b100 to 0b010 bits 1 and 2 differ and bit 0 stays, so two value lines follow #35,
        // lowest bit first.
        writer.Change(35, 0b010);
        writer.Finish(50);
    }
    // The blank in "B b" comes out as an underscore, because blanks separate the fields of a $var
    // line. The closing #50 has no values: it only tells how long the last levels held.
    EXPECT_EQ(kittest::ReadWholeFile(file_),
              "$comment port 888 $end\n"
              "$timescale 1 ns $end\n"
              "$scope module port $end\n"
              "$var wire 1 ! A $end\n"
              "$var wire 1 \" B_b $end\n"
              "$var wire 1 # C $end\n"
              "$upscope $end\n"
              "$enddefinitions $end\n"
              "#0\n$dumpvars\n1!\n0\"\n1#\n$end\n"
              "#20\n0!\n"
              "#35\n1\"\n0#\n"
              "#50\n");
}

TEST_F(VcdWriterTest, FillsTheLateCommentInPlaceCutToItsWidth) {
    {
        // The 12 reserves room at the head of the file for text known only at Finish. "rate
        // 1234567" fills it exactly and the rest is cut: 9 + 12 + 6 characters make the 27
        // compared below.
        VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {}, 12);
        writer.Start(1);
        writer.Finish(7, "rate 1234567 per second");
    }
    const std::string text = kittest::ReadWholeFile(file_);
    EXPECT_EQ(text.substr(0, 27), "$comment rate 1234567 $end\n");
    EXPECT_NE(text.find("#0\n$dumpvars\n1!\n$end\n#7\n"), std::string::npos) << text;

    {
        VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {}, 12);
        // Six characters of text are padded with six blanks, so $end stays at the same offset.
        writer.Finish(0, "rate 5");
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_).substr(0, 27), "$comment rate 5       $end\n");
}

TEST_F(VcdWriterTest, CommentsCannotCloseThemselvesEarly) {
    {
        // A $end inside the text would end the comment early, so its dollar sign becomes an
        // underscore; the line break becomes a blank.
        VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {"odd $end text\nsecond line"});
        writer.Finish(0);
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_).substr(0, 45),
              "$comment odd _end text second line $end\n$time");
}

TEST_F(VcdWriterTest, RefusesChangesOutOfOrderAndCallsAfterFinish) {
    VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {});
    EXPECT_THROW(writer.Change(5, 1), VcdError);  // before Start
    writer.Start(0);
    EXPECT_THROW(writer.Change(0, 1), VcdError);  // time 0 holds the start levels
    writer.Change(5, 1);
    EXPECT_THROW(writer.Change(5, 0), VcdError);
    // Finish may share the time of the last change, while a second Change at 5 is refused.
    writer.Finish(5);
    EXPECT_THROW(writer.Change(9, 0), VcdError);
    EXPECT_THROW(writer.Finish(9), VcdError);
}

TEST(VcdIdentifier, UsesPrintableCodesThenTwoCharacters) {
    EXPECT_EQ(VcdIdentifier(0), "!");
    EXPECT_EQ(VcdIdentifier(93), "~");
    // The 94 codes from ! to ~ cover 0 to 93. The next number takes two, low digit first: 94 is 0
    // + 1 * 94, hence ! and then ".
    EXPECT_EQ(VcdIdentifier(94), "!\"");
}

TEST_F(VcdWriterTest, OutputRefusesLinksAndFilesThatAreNotRegular) {
    const auto victim = dir_.path() / "victim";
    std::ofstream(victim) << "keep";
    const auto link = dir_.path() / "link.vcd";
    std::filesystem::create_symlink(victim, link);
    try {
        CreateOutputFile(link);
        ADD_FAILURE() << "a link was followed";
    } catch (const VcdError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    // The unchanged text shows that the link's target was not truncated before the refusal.
    EXPECT_EQ(kittest::ReadWholeFile(victim), "keep");

    const auto fifo = dir_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO for writing waits for a reader, so this must fail rather than hang.
    EXPECT_THROW(CreateOutputFile(fifo), VcdError);
    EXPECT_THROW(CreateOutputFile(dir_.path().string()), VcdError);
}

TEST_F(VcdWriterTest, ReplacesAnExistingFileWhole) {
    // Far longer than the new output, so a file overwritten without being truncated would keep a
    // tail of x.
    std::ofstream(file_) << std::string(10000, 'x');
    {
        VcdWriter writer(CreateOutputFile(file_), file_, {"A"}, {});
        writer.Finish(0);
    }
    EXPECT_EQ(kittest::ReadWholeFile(file_).find('x'), std::string::npos);
}

TEST(VcdWriterErrors, AFullDeviceIsAnErrorNamingTheFile) {
    // This device opens normally but fails each write with ENOSPC. Start stands outside the try
    // block, so its few bytes must still be buffered and the error has to surface in Finish.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    VcdWriter writer(fd, "capture.vcd", {"A"}, {});
    writer.Start(0);
    try {
        writer.Finish(1);
        ADD_FAILURE() << "a failed write was reported as success";
    } catch (const VcdError& e) {
        EXPECT_NE(std::string(e.what()).find("capture.vcd"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace capture
