/*
 * Exercises the port space that Open gives for the "sim" back end: a file of 65536 bytes, one for
 * each port, shared by whoever opens it. The tests run from creation, layout and sharing over
 * files that must be refused to a file cut short while mapped and the SIGBUS handling that turns
 * this into an error. A further group, run as root, lets another user plant links, files and
 * folders before root opens the space. The last tests cover the simulated printer ports: data
 * lines as inputs, a plug and interrupt counting. The usual pattern is to open a space, change the
 * file from outside or through a second access object, and then check the error text or the raw
 * bytes.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "fixtures.h"
#include "portio/portio.h"

namespace portio {
namespace {

using ::testing::HasSubstr;
using testing::PortErrorOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Goes to Open directly, without Resolve, so the environment does not choose the file. The other
// members of Choice keep their defaults. The caller owns the result; a test that drops it at once
// closes the space in the same statement.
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
    // The mask keeps the permission, set-id and sticky bits and drops the file type, so the
    // comparison also shows that none of the special bits is set.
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
    // The low byte goes to the port named and the high byte to the next one: 0x5A to 0x378 and
    // 0xA5 to 0x379.
    ports->WriteWord(0x378, 0xA55A);
    ports->WriteByte(0x37A, 0x0C);

    const std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x11);
    EXPECT_EQ(static_cast<uint8_t>(bytes[65535]), 0x22);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x378]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x379]), 0xA5);

    EXPECT_EQ(ports->ReadByte(0x379), 0xA5);
    // Reads across two earlier writes: 0xA5 at 0x379 is the low byte and 0x0C at 0x37A the high
    // one, giving 0x0CA5. In the next check port 65534 was never written and 65535 holds 0x22,
    // giving 0x2200.
    EXPECT_EQ(ports->ReadWord(0x379), 0x0CA5);
    EXPECT_EQ(ports->ReadWord(65534), 0x2200);
}

// A word takes two ports, and the one after 65535 does not exist. Port 65535 keeping its 7 shows
// that the low byte 0x34 was not written before the refusal, and port 0 staying 0 shows that the
// high byte did not wrap round to the start.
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

// Each object writes and the other reads without being opened again, in both directions, so
// neither may work on a private copy. The word at 889 covers ports 889 and 890.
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
    // Made before the fork so that both processes hold its ends. It carries a single byte that
    // tells the child when the second value is there.
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens the space on its own, reports what it saw and writes back.
        int status = 0;
        // No exception may leave the child: it would unwind into the test runner and go on there
        // as a second copy of the parent. Each outcome becomes an exit status instead, and the
        // child ends with _exit, which skips the exit handlers and buffers inherited from the
        // parent. Status 3 replaces an earlier 2.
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
    // The word has to be written before the byte is sent. The child's read blocks until that byte
    // arrives, so it cannot look at port 890 too early.
    parent->WriteWord(890, 0x1234);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    // Only after the child has ended is its write to port 888 certain to have happened, so the
    // check of that port comes after the wait.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: child missed the parent's byte, 3: its word, 4: threw";
    EXPECT_EQ(parent->ReadByte(888), 165);
}

TEST(SimPortSpace, ProcessesCreatingItAtOnceAllGetTheSameSpace) {
    constexpr int kProcesses = 6;
    // Whether the processes really meet in the creation is a matter of timing, so it is tried ten
    // times, each round in a new folder where the file does not exist yet.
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
                // Nothing is ever written to the pipe, so read blocks until the last write end is
                // closed and then returns 0. That is why each child has just closed its own copy:
                // one left open would keep the children waiting for ever.
                char c;
                // All children start opening when the gate closes, to meet in the creation.
                while (::read(gate[0], &c, 1) > 0) {
                }
                int status = 0;
                try {
                    // Each process has its own port and a value that is not 0, so the order of the
                    // writes does not matter and a lost one shows against the zero fill. Process
                    // 2, for example, writes 3 to port 102. A process that had built a file of its
                    // own and put it over the shared one would make the others' bytes disappear.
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
        // All children are waited for before the file is read, since a write still under way would
        // look like a lost one.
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

// An existing file of another size is taken for somebody else's data: it must be neither filled
// up, cut, nor overwritten. The empty file is in the table because it could easily be mistaken for
// a space still to be made.
TEST_P(SimWrongSize, IsRefusedAndLeftUntouched) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    std::string content(GetParam().size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Letters in a repeating pattern hold no zero byte, so zero filling, shifting or
        // overwriting would all show in the final comparison.
        content[i] = static_cast<char>('a' + i % 26);
    }
    WriteFile(file, content);

    const std::string message = PortErrorOf([&] { OpenSimAt(file); });
    EXPECT_THAT(message, HasSubstr(file.string()));
    EXPECT_THAT(message, HasSubstr("has " + std::to_string(GetParam().size) + " bytes"));
    EXPECT_THAT(message, HasSubstr("VESKO_SIM_FILE"));
    EXPECT_EQ(ReadFile(file), content);
}

// 65535 and 65537 are the nearest sizes on either side of the right one and catch a check that
// allows one byte too few or too many. 131072 catches one that only asks for enough bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, SimWrongSize,
                         ::testing::Values(WrongSize{"EmptyFile", 0}, WrongSize{"OneByte", 1},
                                           WrongSize{"OneByteShort", 65535},
                                           WrongSize{"OneByteLong", 65537},
                                           WrongSize{"TwiceTheSpace", 131072}),
                         testing::RowName());

TEST(SimPortSpace, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.sim");
    // Nobody holds the other end of this FIFO. An open that waited for one would hang the test
    // rather than fail it.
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
    // The size is right and the file is a regular one, so the owner is left as the reason for the
    // refusal. The fill shows afterwards whether anything was written.
    WriteFile(file, std::string(65536, '\x5a'));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_THAT(PortErrorOf([&] { OpenSimAt(file); }), HasSubstr("another user"));
    EXPECT_EQ(ReadFile(file), std::string(65536, '\x5a'));
}

// Two ways of having no place for the file, each with the hint that helps: a missing parent folder
// is not made but asked for, and a missing path leads to the variable that can name one.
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
    // A byte other than 0 in an otherwise empty space: if opening cleared an existing file, port
    // 888 would read 0.
    content[888] = '\x42';
    WriteFile(file, content);
    EXPECT_EQ(OpenSimAt(file)->ReadByte(888), 0x42);
}

// --- A file cut short by another program while mapped -------------------------------------------

struct CutAccess {
    const char* name;
    // Takes the port as an argument so that the test can run the same access twice, first on the
    // lost part of the file and then on the restored one.
    std::function<void(PortAccess&, uint16_t)> access;
};

class SimCutShort : public ::testing::TestWithParam<CutAccess> {};

TEST_P(SimCutShort, IsAPortErrorUntilTheFileIsWholeAgain) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    auto ports = OpenSimAt(file);
    // Port 0x378 is 888 and lies within the first 4096 bytes, which survive the cut; port 0x2000
    // is 8192 and lies beyond them.
    ports->WriteByte(0x378, 0x5A);
    ports->WriteByte(0x2000, 0x33);

    // Another program keeps the first page and drops the rest.
    ASSERT_EQ(::truncate(file.c_str(), 4096), 0);
    const std::string message = PortErrorOf([&] { GetParam().access(*ports, 0x2000); });
    EXPECT_THAT(message, HasSubstr("8192 (0x2000)"));
    EXPECT_THAT(message, HasSubstr("cut short"));
    EXPECT_THAT(message, HasSubstr(file.string()));
    EXPECT_EQ(ports->ReadByte(0x378), 0x5A) << "what the file still holds stays usable";

    // Growing the file again fills the lost part with zeros, so the 0x33 is gone, but the same
    // object must work on without being opened anew. The access in the next line has no check of
    // its own: an exception from it fails the test. The word at 0xFFFE then tries the very end of
    // the space.
    ASSERT_EQ(::truncate(file.c_str(), 65536), 0);
    GetParam().access(*ports, 0x2000);
    ports->WriteWord(0xFFFE, 0xBEEF);
    EXPECT_EQ(ports->ReadWord(0xFFFE), 0xBEEF);
}

// The read rows drop the value, since it only matters whether the access throws. Both bytes of a
// word at 0x2000 lie in the lost part, so the message names port 8192 for the word rows as well as
// for the byte rows.
INSTANTIATE_TEST_SUITE_P(
    Accesses, SimCutShort,
    ::testing::Values(
        CutAccess{"ReadByte", [](PortAccess& p, uint16_t port) { p.ReadByte(port); }},
        CutAccess{"WriteByte", [](PortAccess& p, uint16_t port) { p.WriteByte(port, 1); }},
        CutAccess{"ReadWord", [](PortAccess& p, uint16_t port) { p.ReadWord(port); }},
        CutAccess{"WriteWord", [](PortAccess& p, uint16_t port) { p.WriteWord(port, 0x0101); }}),
    testing::RowName());

// With many spaces mapped at once, a fault has to be traced to the one it happened in. The last of
// the 70 is cut to nothing and must be named with its own file, while the first and the one next
// to it stay usable.
TEST(SimCutShortAmongMany, EachSpaceKnowsItsOwnFile) {
    TempDir dir;
    std::vector<std::unique_ptr<PortAccess>> spaces;
    spaces.reserve(70);
    for (int i = 0; i < 70; ++i) {
        spaces.push_back(OpenSimAt(dir / ("p" + std::to_string(i) + ".sim")));
    }
    ASSERT_EQ(::truncate((dir / "p69.sim").c_str(), 0), 0);
    EXPECT_THAT(PortErrorOf([&] { spaces[69]->ReadByte(888); }), HasSubstr("p69.sim"));
    spaces[0]->WriteByte(888, 1);
    spaces[68]->WriteByte(888, 2);
    // Read from the file and not through the object, to show that the write reached the file of
    // space 68 itself.
    EXPECT_EQ(ReadFile(dir / "p68.sim")[888], 2);
}

// A register read made of several bytes (the data register looks at the control byte first, a
// wired status at data and control too) fails as the register the caller read.
struct CutPort {
    const char* name;
    // Copied to Choice::simPlug before the space is opened.
    const char* plug;
    std::function<void(PortAccess&)> prepare;  // before the file is cut; may be empty
    std::function<void(PortAccess&)> access;
    const char* port;  // as the refusal must name it
};

class SimCutToNothing : public ::testing::TestWithParam<CutPort> {};

// The file is cut to no bytes at all, so unlike in SimCutShort even the first page is gone and
// whichever byte an access touches first fails. The test is about the port in the message: it must
// be the one the caller asked for, not the control or data byte that was looked at on the way.
TEST_P(SimCutToNothing, NamesThePortWhoseAccessFailed) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    Choice choice{"sim", file.string()};
    choice.simPlug = GetParam().plug;
    auto ports = Open(choice);
    // Most rows give nullptr, which makes an empty std::function; calling it would throw
    // std::bad_function_call. The preparation writes ports, so it has to come before the cut.
    if (GetParam().prepare) {
        GetParam().prepare(*ports);
    }
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    const std::string message = PortErrorOf([&] { GetParam().access(*ports); });
    EXPECT_THAT(message,
                ::testing::StartsWith("Port " + std::string(GetParam().port) + " through sim: "));
    EXPECT_THAT(message, HasSubstr("cut short"));
}

// 888, 632 and 956 are the data registers of the three printer ports; status is one higher and
// control two higher, hence 889 and 890 for the first port. The rows pick accesses that look at
// more than their own byte, along with plain ones for comparison: a write, the control register
// itself and a port that belongs to no printer port.
INSTANTIATE_TEST_SUITE_P(
    Registers, SimCutToNothing,
    ::testing::Values(CutPort{"DataOfTheFirstPrinterPort", "", nullptr,
                              [](PortAccess& p) { p.ReadByte(888); }, "888 (0x378)"},
                      CutPort{"DataOfTheSecondPrinterPort", "", nullptr,
                              [](PortAccess& p) { p.ReadByte(632); }, "632 (0x278)"},
                      CutPort{"DataOfTheThirdPrinterPort", "", nullptr,
                              [](PortAccess& p) { p.ReadByte(956); }, "956 (0x3bc)"},
                      CutPort{"DataWhileItsLinesAreInputs", "",
                              [](PortAccess& p) {
                                  // Both writes are needed to turn the data lines into inputs:
                                  // this one sets the mode and the next one direction bit 5 of the
                                  // control register. Reading 888 then takes the device's byte
                                  // into account as well, and the refusal must still name 888.
                                  p.WriteByte(888 + kSimDeviceOffset + 2, 0x20);
                                  p.WriteByte(890, 0x20);
                              },
                              [](PortAccess& p) { p.ReadByte(888); }, "888 (0x378)"},
                      CutPort{"DataAsTheFirstByteOfAWord", "", nullptr,
                              [](PortAccess& p) { p.ReadWord(888); }, "888 (0x378)"},
                      CutPort{"ControlItself", "", nullptr, [](PortAccess& p) { p.ReadByte(890); },
                              "890 (0x37a)"},
                      CutPort{"DataWritten", "", nullptr,
                              [](PortAccess& p) { p.WriteByte(888, 1); }, "888 (0x378)"},
                      CutPort{"DataWithAPlug", "A", nullptr, [](PortAccess& p) { p.ReadByte(888); },
                              "888 (0x378)"},
                      CutPort{"StatusThroughAPlug", "A", nullptr,
                              [](PortAccess& p) { p.ReadByte(889); }, "889 (0x379)"},
                      CutPort{"APortOfNoPrinterPort", "A", nullptr,
                              [](PortAccess& p) { p.ReadByte(0x2000); }, "8192 (0x2000)"}),
    testing::RowName());

TEST(SimPortSpace, AFileWithASecondNameIsRefusedAndNotWrittenThrough) {
    TempDir dir;
    const auto kept = dir / "kept";
    const std::string content(65536, '\x3c');
    WriteFile(kept, content);
    const auto file = dir / "ports.sim";
    // A hard link, so the file is regular, of the right size and the caller's own. What gives it
    // away is its link count of 2, which is the number in the message.
    ASSERT_EQ(::link(kept.c_str(), file.c_str()), 0);
    const std::string message = PortErrorOf([&] { OpenSimAt(file); });
    EXPECT_THAT(message, HasSubstr(file.string()));
    EXPECT_THAT(message, HasSubstr("has 2 names"));
    EXPECT_THAT(message, HasSubstr("VESKO_SIM_FILE"));
    EXPECT_EQ(ReadFile(kept), content);
}

// volatile sig_atomic_t is a type that a signal handler may write and the interrupted code may
// read afterwards.
volatile sig_atomic_t g_busSignals = 0;
void CountBusSignal(int) {
    g_busSignals = g_busSignals + 1;
}

TEST(SimFaultGuard, PassesOtherBusSignalsOnAndIsGoneWithTheLastSpace) {
    struct sigaction mine {};
    mine.sa_handler = CountBusSignal;
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    // Installed before the first space is opened, so that this is the handler the library finds
    // and has to hand foreign signals on to. The handler from before the test is kept to be put
    // back at the end.
    ASSERT_EQ(::sigaction(SIGBUS, &mine, &before), 0);
    g_busSignals = 0;
    {
        TempDir dir;
        auto a = OpenSimAt(dir / "a.sim");
        auto b = OpenSimAt(dir / "b.sim");
        // One of the two spaces is closed first, so the signal arrives while the other is still
        // mapped. It is raised by hand and does not come from an access to a space, so it has to
        // reach CountBusSignal, and exactly once.
        a.reset();
        ::raise(SIGBUS);
        EXPECT_EQ(g_busSignals, 1) << "a SIGBUS that is not ours reaches the handler before us";
    }
    struct sigaction now {};
    // One call does both jobs: it restores the handler from before the test and returns the one
    // installed until now. Both spaces are closed at the end of the block above, so that must be
    // the test's own handler again.
    ASSERT_EQ(::sigaction(SIGBUS, &before, &now), 0);
    EXPECT_EQ(now.sa_handler, &CountBusSignal)
        << "the handler of the library must be gone once no space is mapped";
}

TEST(SimFaultGuard, AFaultOutsideThePortSpaceStillKills) {
    TempDir dir;
    const auto other = dir / "other";
    WriteFile(other, std::string(4096, 'x'));
    // The fault is expected to end the process, so it happens in a child whose exit status the
    // parent can examine.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Open only for the fault guard it installs, which the fault below must pass by.
        [[maybe_unused]] auto ports = OpenSimAt(dir / "ports.sim");
        const int fd = ::open(other.c_str(), O_RDWR);
        // volatile keeps the compiler from dropping the write below, whose result nobody reads.
        // The file is mapped while it still has its 4096 bytes and cut to 0 afterwards, which
        // leaves a valid mapping with nothing behind it; touching that raises SIGBUS. Should the
        // setup fail, the child exits with 2. If the fault were swallowed, it would go on and exit
        // with 0.
        auto* bytes = static_cast<volatile char*>(
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (fd < 0 || bytes == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
            ::_exit(2);
        }
        bytes[0] = 'y';  // beyond the end of a file that is none of the library's business
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own handler, which was there before ours, reports the fault and exits.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the fault was swallowed";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not set up the fault";
#else
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
#endif
}

// --- As another user of the machine would act ---------------------------------------------------

using testing::kOtherUid;
using testing::RunAsOtherUser;
using testing::ScopedEnv;

// A folder of root's that the other user can reach, with a shared sticky folder in it as /tmp
// is, and a folder of root's holding what a planted link would aim at.
class SimAgainstAnotherUser : public ::testing::Test {
protected:
    // A skip or a failed assertion ends the setup early, and the test body is then not run. The
    // bodies can rely on being root and on both folders being there.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        const char* tmp = std::getenv("TMPDIR");
        // The six X are required by mkdtemp, which replaces them within the string itself, so the
        // pattern has to be a modifiable string. TMPDIR is used only if it is an absolute path.
        std::string pattern =
            std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/sim-users.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists. Until then root_ is empty, which tells TearDown that
        // there is nothing to remove.
        root_ = pattern;
        // mkdtemp makes the folder with mode 0700, and the other user could not reach anything in
        // it.
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        std::filesystem::create_directory(Shared());
        // In a sticky folder everyone may add entries, but an entry can be renamed or removed only
        // by its owner, the folder's owner or root. The mode is set by chmod because the umask
        // would narrow the one given at creation.
        ASSERT_EQ(::chmod(Shared().c_str(), 01777), 0);
        std::filesystem::create_directory(Victim());
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, where root_ may still be empty.
        if (!root_.empty()) {
            std::filesystem::remove_all(root_);
        }
    }
    std::filesystem::path Shared() const { return root_ / "shared"; }
    std::filesystem::path Victim() const { return root_ / "victim"; }

    // Returns the names sorted, because a directory iterator gives them in no fixed order and the
    // tests compare whole lists.
    std::vector<std::string> Entries(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root_;
};

struct PlantedLink {
    const char* name;
    std::optional<std::string> targetContent;  // nullopt: the target does not exist
};

// The base class is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SimPlantedLink : public SimAgainstAnotherUser,
                       public ::testing::WithParamInterface<PlantedLink> {};

// The other user puts a symbolic link where root's simulation file would be. The row without a
// target checks that root does not create a file through the link. The other row's target is
// root's own and has the right size, so that the link itself must be the reason for the refusal.
TEST_P(SimPlantedLink, IsNotWrittenThrough) {
    const auto link = Shared() / "vesko-ports.sim";
    const auto target = Victim() / "target";
    if (GetParam().targetContent) {
        WriteFile(target, *GetParam().targetContent);
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    // The lambda's result comes back as a status. Asserting 0 makes certain that the link was
    // really planted; without it the test could pass for the wrong reason.
    ASSERT_EQ(RunAsOtherUser([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }),
              0);

    const std::string message = PortErrorOf([&] { OpenSimAt(link); });
    EXPECT_THAT(message, HasSubstr("symbolic link"));
    EXPECT_THAT(message, HasSubstr("VESKO_SIM_FILE"));
    if (GetParam().targetContent) {
        EXPECT_EQ(ReadFile(target), *GetParam().targetContent);
    } else {
        EXPECT_FALSE(std::filesystem::exists(target)) << "the link's target was created";
    }
    EXPECT_EQ(Entries(Shared()), std::vector<std::string>{"vesko-ports.sim"})
        << "nothing may be left beside the link";
}

INSTANTIATE_TEST_SUITE_P(Targets, SimPlantedLink,
                         ::testing::Values(PlantedLink{"ToAFileRootDoesNotHaveYet", std::nullopt},
                                           PlantedLink{"ToRootsFileOfThePortSpaceSize",
                                                       std::string(65536, '\x7f')}),
                         testing::RowName());

struct ForeignFolder {
    const char* name;
    // Gets two paths: `folder` is where root's fallback would be and must be filled by each row,
    // `theirs` is a place for a link to lead to and is used by one row alone.
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& theirs)>
        plant;  // run as the other user
    // The part of the message that must give the reason for the refusal.
    const char* reason;
};

class SimFallbackFolderTaken : public SimAgainstAnotherUser,
                               public ::testing::WithParamInterface<ForeignFolder> {};

// With the runtime folder and the simulation file unset and TMPDIR at the shared folder, root's
// fallback is shared/vesko-0, and the other user has already put something there. Root must
// neither use it nor repair it, so names, mode and owner are recorded after the planting and
// compared after the attempt.
TEST_P(SimFallbackFolderTaken, IsRefusedAndLeftAlone) {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv noSim("VESKO_SIM_FILE", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", Shared().string());
    const auto folder = Shared() / ("vesko-" + std::to_string(::geteuid()));
    const auto theirs = Shared() / "theirs";
    ASSERT_EQ(RunAsOtherUser([&] {
                  GetParam().plant(folder, theirs);
                  return 0;
              }),
              0);
    const auto before = Entries(Shared());
    struct stat was {};
    // lstat describes the entry itself, so in the row with a link it is the link that is compared
    // and not the folder it leads to.
    ASSERT_EQ(::lstat(folder.c_str(), &was), 0);

    const Choice choice = Resolve(Settings{});
    // Resolve still names the taken folder and does not move elsewhere by itself. The refusal
    // comes from Open in the next step.
    ASSERT_EQ(choice.simFile, (folder / "vesko-ports.sim").string());
    const std::string message = PortErrorOf([&] { Open(Choice{"sim", choice.simFile}); });
    EXPECT_THAT(message, HasSubstr(GetParam().reason));
    EXPECT_THAT(message, HasSubstr("XDG_RUNTIME_DIR"));
    EXPECT_THAT(message, HasSubstr("VESKO_SIM_FILE"));

    EXPECT_EQ(Entries(Shared()), before);
    struct stat is {};
    ASSERT_EQ(::lstat(folder.c_str(), &is), 0);
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_EQ(is.st_uid, was.st_uid);
    // True only in the row that makes this folder. What root might have created through the link
    // would turn up here; the check on `folder` below goes by the recorded mode and so leaves the
    // link out.
    if (std::filesystem::is_directory(theirs)) {
        EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "something was made in their folder";
    }
    if (S_ISDIR(was.st_mode)) {
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something was made in their folder";
    }
}

// Where a folder is to be open to all, chmod follows mkdir because the umask would take write
// permission away again. The folders of the first two rows have the same reason: a foreign owner
// is refused whether the mode is private or open.
INSTANTIATE_TEST_SUITE_P(
    Plants, SimFallbackFolderTaken,
    ::testing::Values(ForeignFolder{"PrivateFolderOfTheirs",
                                    [](const auto& folder, const auto&) {
                                        ::mkdir(folder.c_str(), 0700);
                                    },
                                    "belongs to another user (uid 65534)"},
                      ForeignFolder{"FolderOfTheirsOpenToAll",
                                    [](const auto& folder, const auto&) {
                                        ::mkdir(folder.c_str(), 0777);
                                        ::chmod(folder.c_str(), 0777);
                                    },
                                    "belongs to another user (uid 65534)"},
                      ForeignFolder{"LinkToAFolderOfTheirs",
                                    [](const auto& folder, const auto& theirs) {
                                        ::mkdir(theirs.c_str(), 0777);
                                        ::chmod(theirs.c_str(), 0777);
                                        ::symlink(theirs.c_str(), folder.c_str());
                                    },
                                    "is not a folder but a link"},
                      ForeignFolder{"FileInItsPlace",
                                    [](const auto& folder, const auto&) {
                                        ::close(::open(folder.c_str(), O_CREAT | O_WRONLY, 0644));
                                    },
                                    "is not a folder but a link or a file"}),
    testing::RowName());

// Here the folder belongs to root and only the mode is wrong. It is refused rather than tightened
// to 0700, and no file is made in it.
TEST_F(SimAgainstAnotherUser, OwnFallbackFolderOthersCouldEnterIsRefused) {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", Shared().string());
    const auto folder = Shared() / ("vesko-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_THAT(PortErrorOf([&] {
                    Open(Choice{"sim", (folder / "vesko-ports.sim").string()});
                }),
                HasSubstr("has mode 0755 instead of 0700"));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A link the other user planted on the way to the file, or to the temporary folder the private
// fallback folder is made in: root must not make anything where it leads.
struct LinkOnTheWay {
    const char* name;
    // The two parts are joined: VESKO_SIM_FILE with "/sub/vesko-ports.sim" gives
    // shared/theirs/sub/vesko-ports.sim, while TMPDIR with nothing added gives the link itself.
    const char* variable;  // set to the planted link, followed by `below`
    const char* below;
};

class SimLinkOnTheWay : public SimAgainstAnotherUser,
                        public ::testing::WithParamInterface<LinkOnTheWay> {};

TEST_P(SimLinkOnTheWay, IsNotFollowedAndNothingIsMadeWhereItLeads) {
    ASSERT_EQ(::chmod(Victim().c_str(), 0700), 0);
    // Makes the path complete for the row that goes through "sub", so that a missing folder cannot
    // be the reason for the refusal.
    std::filesystem::create_directory(Victim() / "sub");
    const auto link = Shared() / "theirs";
    ASSERT_EQ(
        RunAsOtherUser([&] { return ::symlink(Victim().c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv noSim("VESKO_SIM_FILE", std::nullopt);
    // Must come after the two that unset variables: in two of the rows it sets VESKO_SIM_FILE,
    // which noSim has just removed.
    ScopedEnv given(GetParam().variable, link.string() + GetParam().below);

    const std::string message = PortErrorOf([&] {
        Open(Choice{"sim", Resolve(Settings{}).simFile});
    });
    // The message has to name the planted link, "theirs", even when it is not the last folder on
    // the way. The two checks below look where it leads, which must be as it was before.
    EXPECT_THAT(message, HasSubstr("theirs is a symbolic link"));
    EXPECT_EQ(Entries(Victim()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(Victim() / "sub"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SimLinkOnTheWay,
    ::testing::Values(LinkOnTheWay{"TheFilesFolder", "VESKO_SIM_FILE", "/vesko-ports.sim"},
                      LinkOnTheWay{"AFolderAboveTheFiles", "VESKO_SIM_FILE",
                                   "/sub/vesko-ports.sim"},
                      LinkOnTheWay{"TheTemporaryFolderOfTheFallback", "TMPDIR", ""}),
    testing::RowName());

// A folder whose owner is neither root nor the caller gets no file and no folder of root's: its
// owner could rename what root made and put their own in its place.
struct ForeignOwner {
    const char* name;
    // If this is kOtherUid, that user makes the folder; for another owner root makes it and gives
    // it away.
    uid_t owner;
    mode_t mode;
    const char* variable;  // VESKO_SIM_FILE names a file in the folder, TMPDIR the folder
};

class SimFolderOfAnotherOwner : public SimAgainstAnotherUser,
                                public ::testing::WithParamInterface<ForeignOwner> {};

// The folder is real, without any link, and in some rows open to everyone, so root would be able
// to write there. Its owner alone must lead to the refusal, both for a file named directly and for
// the fallback folder made under TMPDIR.
TEST_P(SimFolderOfAnotherOwner, GetsNothingMadeInIt) {
    const auto folder = Shared() / "folder";
    const ForeignOwner& row = GetParam();
    if (row.owner == kOtherUid) {
        ASSERT_EQ(RunAsOtherUser([&] {
                      return ::mkdir(folder.c_str(), row.mode) == 0 &&
                                     ::chmod(folder.c_str(), row.mode) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
    } else {
        ASSERT_EQ(::mkdir(folder.c_str(), row.mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), row.owner, row.owner), 0);
        // Comes last, so that neither the umask nor the change of owner alters the mode the row
        // asks for.
        ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
    }
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv noSim("VESKO_SIM_FILE", std::nullopt);
    // Compared as a string_view because == on two char pointers would compare addresses, not text.
    const bool file = std::string_view(row.variable) == "VESKO_SIM_FILE";
    // The file's path goes into VESKO_SIM_FILE but the folder itself into TMPDIR. Declared after
    // noSim, which would otherwise unset the value again.
    ScopedEnv given(row.variable, (file ? folder / "vesko-ports.sim" : folder).string());

    const std::string message = PortErrorOf([&] {
        Open(Choice{"sim", Resolve(Settings{}).simFile});
    });
    EXPECT_THAT(message, HasSubstr("cannot be made there"));
    EXPECT_THAT(message, HasSubstr(folder.string()));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "root made something in their folder";
}

// The third row's owner is neither root nor the user who acts in the other rows, which shows that
// the rule is about foreign owners in general.
INSTANTIATE_TEST_SUITE_P(
    Owners, SimFolderOfAnotherOwner,
    ::testing::Values(
        ForeignOwner{"TheOtherUsersFolder", kOtherUid, 0755, "VESKO_SIM_FILE"},
        ForeignOwner{"TheOtherUsersFolderOpenToAll", kOtherUid, 0777, "VESKO_SIM_FILE"},
        ForeignOwner{"AThirdUsersFolderOpenToAll", kOtherUid - 1, 0777, "VESKO_SIM_FILE"},
        ForeignOwner{"TheOtherUsersFolderAsTheTemporaryFolder", kOtherUid, 0777, "TMPDIR"}),
    testing::RowName());

// The other user links a file of root's that they may write into the shared folder under the
// name root's simulation uses: root's file then has two names, and the simulation must not write
// root's file through the second.
TEST_F(SimAgainstAnotherUser, RootsFileLinkedUnderTheSimNameIsNotWrittenThrough) {
    const auto roots = Victim() / "data";
    const std::string content(65536, '\x11');
    WriteFile(roots, content);
    // Read and write permission for all is what makes the planting possible: where Linux protects
    // hard links, a user may link a file of someone else only if they can both read and write it.
    ASSERT_EQ(::chmod(roots.c_str(), 0666), 0);
    const auto planted = Shared() / "vesko-ports.sim";
    ASSERT_EQ(RunAsOtherUser([&] { return ::link(roots.c_str(), planted.c_str()) == 0 ? 0 : 1; }),
              0);
    ScopedEnv given("VESKO_SIM_FILE", planted.string());

    const std::string message = PortErrorOf([&] {
        // The write is part of the attempt, so if Open ever let the file through, the comparison
        // of the content below would show the changed first byte.
        Open(Choice{"sim", Resolve(Settings{}).simFile})->WriteByte(0, 1);
    });
    EXPECT_THAT(message, HasSubstr("has 2 names"));
    EXPECT_EQ(ReadFile(roots), content);
}

// The ordinary case in a machine's shared temporary folder: root's own file is made there and
// used again.
TEST_F(SimAgainstAnotherUser, RootsFileInTheSharedStickyFolderIsMadeAndUsedAgain) {
    const auto file = Shared() / "vesko-ports.sim";
    ScopedEnv given("VESKO_SIM_FILE", file.string());
    // The access object is a temporary and is closed at the end of this statement. The value found
    // by the second Open below therefore comes from the file and not from a mapping still in use.
    Open(Choice{"sim", Resolve(Settings{}).simFile})->WriteByte(888, 0x42);
    struct stat st {};
    // lstat, so that a symbolic link under this name could not pass for the file. The folder
    // belongs to root, unlike those in SimFolderOfAnotherOwner, which is why the file may be made
    // although everyone can write there.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 65536);
    EXPECT_EQ(Open(Choice{"sim", file.string()})->ReadByte(888), 0x42);
    EXPECT_EQ(Entries(Shared()), std::vector<std::string>{"vesko-ports.sim"});
}

TEST_F(SimAgainstAnotherUser, EachUserGetsAPrivateFallbackOfTheirOwn) {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv noSim("VESKO_SIM_FILE", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", Shared().string());

    const std::string mine = Resolve(Settings{}).simFile;
    // Stays open while the other user works on their own space, so that a write that crossed over
    // would be seen in the last check.
    auto ports = Open(Choice{"sim", mine});
    ports->WriteByte(888, 0x11);
    struct stat folder {};
    ASSERT_EQ(::stat(std::filesystem::path(mine).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());

    // The second user is not locked out by the first, and does not share its ports.
    EXPECT_EQ(RunAsOtherUser([] {
                  const std::string theirs = Resolve(Settings{}).simFile;
                  auto p = Open(Choice{"sim", theirs});
                  // A space of their own starts zero filled; 0x11 here would be root's value.
                  // Status 2 stands for a shared space and 3 for a path that does not hold the
                  // user's own id.
                  if (p->ReadByte(888) != 0) {
                      return 2;
                  }
                  p->WriteByte(888, 0x22);
                  return theirs.find("/vesko-" + std::to_string(kOtherUid) + "/") !=
                                 std::string::npos
                             ? 0
                             : 3;
              }),
              0);
    EXPECT_EQ(ports->ReadByte(888), 0x11);
}

// The data lines of a simulated printer port as inputs: another program plays the device by
// writing base + kSimDeviceOffset, and only a port switched to input reads it.
struct PrinterBaseCase {
    const char* name;
    uint16_t base;
};

class SimDataInput : public ::testing::TestWithParam<PrinterBaseCase> {};

TEST_P(SimDataInput, InputModeReadsWhatTheDeviceDrivesAndOutputModeItsLatch) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    const uint16_t base = GetParam().base;
    // Two accesses to one file, one in the role of the program that reads the port and one in that
    // of the device.
    auto capture = OpenSimAt(file);
    auto device = OpenSimAt(file);
    capture->WriteByte(base, 0x3C);
    capture->WriteByte(static_cast<uint16_t>(base + 2), 0x0C);
    device->WriteByte(static_cast<uint16_t>(base + kSimDeviceOffset), 0xA5);
    EXPECT_EQ(capture->ReadByte(base), 0x3C) << "a port driving its lines reads its latch";
    const auto ecr = static_cast<uint16_t>(base + kSimDeviceOffset + 2);
    // The upper three bits of this byte select the mode. 0x15 is 000 10101, so the mode is 0 and
    // the lower five bits hold a pattern that must survive: in PS/2 mode, 001, the byte becomes
    // 001 10101, which is 0x35.
    capture->WriteByte(ecr, 0x15);
    {
        // Switches the port to input for as long as the object lives; the end of the block puts
        // control and mode back, and the checks after it rely on that. Control goes from 0x0C to
        // 0x2C, which is direction bit 5 added.
        InputMode inputs(*capture, base, true, false);
        EXPECT_EQ(capture->ReadByte(static_cast<uint16_t>(base + 2)), 0x2C);
        EXPECT_EQ(capture->ReadByte(ecr), 0x35) << "PS/2 mode, the other bits as they were";
        EXPECT_EQ(capture->ReadByte(base), 0xA5);
        device->WriteByte(static_cast<uint16_t>(base + kSimDeviceOffset), 0x5A);
        EXPECT_EQ(capture->ReadByte(base), 0x5A);
        EXPECT_EQ(device->ReadByte(base), 0x5A) << "every process sees the same pins";
    }
    EXPECT_EQ(capture->ReadByte(static_cast<uint16_t>(base + 2)), 0x0C);
    EXPECT_EQ(capture->ReadByte(ecr), 0x15);
    // The latch still holds what was written first: neither the input phase nor the device's bytes
    // have changed it.
    EXPECT_EQ(capture->ReadByte(base), 0x3C);
}

// A program that writes whole control bytes with bit 5 set (as pinlark or the self-test may find
// them) still reads its latch: in SPP mode, the mode of a fresh file, the bit changes nothing.
TEST_P(SimDataInput, DirectionBitAloneInSppModeKeepsTheLatch) {
    TempDir dir;
    const uint16_t base = GetParam().base;
    auto ports = OpenSimAt(dir / "ports.sim");
    ports->WriteByte(base, 0xA5);
    ports->WriteByte(static_cast<uint16_t>(base + kSimDeviceOffset), 0x11);
    // 0x2C has direction bit 5 set, yet the read below still gives the latch's 0xA5, because the
    // mode is that of a fresh file. Only the write of 0x20 to the mode byte makes the same read
    // return the device's 0x11.
    ports->WriteByte(static_cast<uint16_t>(base + 2), 0x2C);
    EXPECT_EQ(ports->ReadByte(base), 0xA5);
    ports->WriteByte(static_cast<uint16_t>(base + kSimDeviceOffset + 2), 0x20);
    EXPECT_EQ(ports->ReadByte(base), 0x11);
}

INSTANTIATE_TEST_SUITE_P(PrinterPorts, SimDataInput,
                         ::testing::Values(PrinterBaseCase{"Lpt1", 0x378},
                                           PrinterBaseCase{"Lpt2", 0x278},
                                           PrinterBaseCase{"Lpt3", 0x3BC}),
                         testing::RowName());

TEST(SimDataInput, OtherPortsReadAsStoredWhateverTheByteBesideThem) {
    TempDir dir;
    auto ports = OpenSimAt(dir / "ports.sim");
    ports->WriteByte(0x300, 0x11);
    // Sits at the same distance from 0x300 as a control register from its data register and has
    // bit 5 set, but 0x300 is not the base of a printer port, so its own byte is read.
    ports->WriteByte(0x302, 0x20);
    ports->WriteByte(0x700, 0x99);
    EXPECT_EQ(ports->ReadByte(0x300), 0x11);
}

TEST(SimDataInput, ThePlugSeesTheLevelsTheDeviceDrives) {
    TempDir dir;
    const auto file = dir / "ports.sim";
    Choice choice{"sim", file.string()};
    choice.simPlug = "A";  // D0 (pin 2) wired to nFault (pin 15, status bit 3)
    auto ports = Open(choice);
    // The latch and the device disagree on D0, 0 against 1, so the status bit shows which of them
    // the plug is following.
    ports->WriteByte(0x378, 0x00);
    ports->WriteByte(0x378 + kSimDeviceOffset, 0x01);
    EXPECT_EQ(ports->ReadByte(0x379) & 0x08, 0x00);
    // Now the device drives D0, so the data register reads 0x01 and the wired status bit 3 goes
    // from 0x00 to 0x08, with no new write to the latch or the device byte.
    ports->SetDataInput(0x378, true);
    EXPECT_EQ(ports->ReadByte(0x378), 0x01);
    EXPECT_EQ(ports->ReadByte(0x379) & 0x08, 0x08);
}

}  // namespace
}  // namespace portio

namespace portio {
namespace {

// A simulated device raises interrupts by adding one per pulse to the byte at
// base + kSimInterruptOffset, here through a second access to the same file as another process
// would; the counter gives the pulses since its last look, also across the byte's wrap, and
// what was raised before it was made is not counted.
TEST(SimInterrupts, CountsWhatTheDeviceRaisedAcrossTheWrap) {
    testing::TempDir dir;
    auto capture = Open(Choice{"sim", (dir / "ports.sim").string()});
    auto device = Open(Choice{"sim", (dir / "ports.sim").string()});
    const auto count = static_cast<uint16_t>(0x278 + kSimInterruptOffset);
    // Written before the counter is made, so 250 is its starting point and not 250 pulses.
    device->WriteByte(count, 250);
    auto counter = capture->CountInterrupts(0x278);
    // Reads the byte and writes it back plus one, which is enough because nobody else writes it
    // here. The cast to a byte lets 255 go to 0.
    auto raise = [&](int n) {
        for (int i = 0; i < n; ++i) {
            device->WriteByte(count, static_cast<uint8_t>(device->ReadByte(count) + 1));
        }
    };
    raise(3);
    EXPECT_EQ(counter->Take(), 3U);
    raise(9);
    // The byte went from 253 to 6, and the difference taken modulo 256 is 9. The Take after it
    // gives 0, since each call counts from the one before.
    EXPECT_EQ(counter->Take(), 9U) << "250 + 3 + 9 wrapped to 6";
    EXPECT_EQ(counter->Take(), 0U);
    EXPECT_EQ(device->ReadByte(0x378 + kSimInterruptOffset), 0) << "other ports untouched";
}

TEST(SimInterrupts, OnlyTheSimulatedPrinterPortsHaveOne) {
    testing::TempDir dir;
    auto ports = Open(Choice{"sim", (dir / "ports.sim").string()});
    // 0x379 lies inside the first printer port but is its status register; what counts is the base
    // address. The other two have nothing to do with a printer port.
    for (const uint16_t base : {uint16_t{0x379}, uint16_t{0x3F8}, uint16_t{0x80}}) {
        const std::string message = testing::PortErrorOf([&] { ports->CountInterrupts(base); });
        EXPECT_THAT(message, ::testing::HasSubstr("only the simulated printer ports"));
    }
}

}  // namespace
}  // namespace portio
