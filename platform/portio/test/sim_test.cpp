#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "portio/portio.h"

namespace portio {
namespace {

using ::testing::HasSubstr;
using testing::PortErrorOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::unique_ptr<PortAccess> OpenSimAt(const std::filesystem::path& file) {
    return Open(Choice{"sim", file.string()});
}

TEST(SimPortSpace, CreatedZeroFilledPrivateAndOfTheWholePortSpace) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    auto ports = OpenSimAt(file);
    EXPECT_EQ(ports->Name(), "sim");

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(file), std::string(65536, '\0'));
    // The private name it was built under must not stay behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SimPortSpace, ByteNIsPortNAndWordsAreLittleEndian) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    auto ports = OpenSimAt(file);
    ports->WriteByte(0, 0x11);
    ports->WriteByte(65535, 0x22);
    ports->WriteWord(0x378, 0xA55A);
    ports->WriteByte(0x37A, 0x0C);

    const std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x11);
    EXPECT_EQ(static_cast<uint8_t>(bytes[65535]), 0x22);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x378]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x379]), 0xA5);

    EXPECT_EQ(ports->ReadByte(0x379), 0xA5);
    EXPECT_EQ(ports->ReadWord(0x379), 0x0CA5);
    EXPECT_EQ(ports->ReadWord(65534), 0x2200);
}

TEST(SimPortSpace, WordAtTheLastPortIsRefusedAndChangesNothing) {
    TempDir dir;
    auto ports = OpenSimAt(dir / "ports.sim");
    ports->WriteByte(65535, 7);
    const std::string message = PortErrorOf([&] { ports->WriteWord(65535, 0x1234); });
    EXPECT_THAT(message, HasSubstr("65535"));
    EXPECT_THAT(message, HasSubstr("8-bit"));
    EXPECT_THAT(PortErrorOf([&] { ports->ReadWord(65535); }), HasSubstr("65536"));
    EXPECT_EQ(ports->ReadByte(65535), 7);
    EXPECT_EQ(ports->ReadByte(0), 0);
}

TEST(SimPortSpace, OpenedTwiceInOneProcessSharesTheBytes) {
    TempDir dir;
    auto a = OpenSimAt(dir / "ports.sim");
    auto b = OpenSimAt(dir / "ports.sim");
    a->WriteByte(888, 165);
    EXPECT_EQ(b->ReadByte(888), 165);
    b->WriteWord(889, 0xBEEF);
    EXPECT_EQ(a->ReadWord(889), 0xBEEF);
}

TEST(SimPortSpace, SharedBetweenProcesses) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    auto parent = OpenSimAt(file);
    parent->WriteByte(889, 0x78);

    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens the space on its own, reports what it saw and writes back.
        int status = 0;
        try {
            auto child = OpenSimAt(file);
            status = child->ReadByte(889) == 0x78 ? 0 : 2;
            child->WriteByte(888, 165);
            char go = 0;
            // Wait until the parent has written its second value, then read it.
            if (::read(toChild[0], &go, 1) != 1 || child->ReadWord(890) != 0x1234) {
                status = 3;
            }
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    parent->WriteWord(890, 0x1234);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: child missed the parent's byte, 3: its word, 4: threw";
    EXPECT_EQ(parent->ReadByte(888), 165);
}

TEST(SimPortSpace, ProcessesCreatingItAtOnceAllGetTheSameSpace) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const auto file = dir / "ports.sim";
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                // All children start opening when the gate closes, to meet in the creation.
                while (::read(gate[0], &c, 1) > 0) {
                }
                int status = 0;
                try {
                    OpenSimAt(file)->WriteByte(static_cast<uint16_t>(100 + i),
                                               static_cast<uint8_t>(i + 1));
                } catch (...) {
                    status = 1;
                }
                ::_exit(status);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "a process could not open the space";
        }
        const std::string bytes = ReadFile(file);
        ASSERT_EQ(bytes.size(), 65536u);
        for (int i = 0; i < kProcesses; ++i) {
            EXPECT_EQ(bytes[100 + i], static_cast<char>(i + 1))
                << "write of process " << i << " lost";
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "a scratch file of the creation stayed behind";
    }
}

struct WrongSize {
    const char* name;
    std::size_t size;
};

class SimWrongSize : public ::testing::TestWithParam<WrongSize> {};

TEST_P(SimWrongSize, IsRefusedAndLeftUntouched) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    std::string content(GetParam().size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + i % 26);
    }
    WriteFile(file, content);

    const std::string message = PortErrorOf([&] { OpenSimAt(file); });
    EXPECT_THAT(message, HasSubstr(file.string()));
    EXPECT_THAT(message, HasSubstr("has " + std::to_string(GetParam().size) + " bytes"));
    EXPECT_THAT(message, HasSubstr("VESKO_SIM_FILE"));
    EXPECT_EQ(ReadFile(file), content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SimWrongSize,
                         ::testing::Values(WrongSize{"EmptyFile", 0}, WrongSize{"OneByte", 1},
                                           WrongSize{"OneByteShort", 65535},
                                           WrongSize{"OneByteLong", 65537},
                                           WrongSize{"TwiceTheSpace", 131072}),
                         testing::RowName());

TEST(SimPortSpace, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.sim");
    ASSERT_EQ(::mkfifo((dir / "fifo.sim").c_str(), 0600), 0);
    for (const char* name : {"folder.sim", "fifo.sim"}) {
        EXPECT_THAT(PortErrorOf([&] { OpenSimAt(dir / name); }), HasSubstr("not a regular file"))
            << name;
    }
}

TEST(SimPortSpace, RefusesAFileOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    TempDir dir;
    const auto file = dir / "ports.sim";
    WriteFile(file, std::string(65536, '\x5a'));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_THAT(PortErrorOf([&] { OpenSimAt(file); }), HasSubstr("another user"));
    EXPECT_EQ(ReadFile(file), std::string(65536, '\x5a'));
}

TEST(SimPortSpace, MissingFolderOrNoPathSaysWhatToDo) {
    TempDir dir;
    EXPECT_THAT(PortErrorOf([&] { OpenSimAt(dir / "no-such-folder" / "ports.sim"); }),
                HasSubstr("Create the folder"));
    EXPECT_THAT(PortErrorOf([&] { OpenSimAt(""); }), HasSubstr("VESKO_SIM_FILE"));
}

TEST(SimPortSpace, KeepsTheContentOfAnExistingSpace) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    std::string content(65536, '\0');
    content[888] = '\x42';
    WriteFile(file, content);
    EXPECT_EQ(OpenSimAt(file)->ReadByte(888), 0x42);
}

}  // namespace
}  // namespace portio
