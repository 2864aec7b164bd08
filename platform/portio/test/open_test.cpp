/*
 * Checks how a backend is chosen by name and how the direct and devport routes reach ports or
 * refuse to. Most tests set up a FakeMachine, open a backend on its environment and compare port
 * values, recorded kernel calls or the text of the PortError. A bad name or missing port
 * instructions fail in Open itself, while a refusal by the kernel appears at the first access, so
 * those tests wrap the read or write and not the opening. The last two tests use RealKernel on a
 * temporary file to check real offsets and short transfers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using testing::FakeMachine;
using ::testing::HasSubstr;
using testing::PortErrnoOf;
using testing::PortErrorOf;
using testing::TempDir;
using testing::WriteFile;

struct NameCase {
    const char* name;
    std::string given;
    std::string opened;  // Name() of the backend; empty when the name must be refused
};

class BackendNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BackendNames, AreMatchedCaseInsensitivelyAndTrimmed) {
    FakeMachine machine;
    const Choice choice{GetParam().given, (machine.dir / "ports.sim").string()};
    if (GetParam().opened.empty()) {
        const std::string message = PortErrorOf([&] { Open(choice, machine.env); });
        // The name is quoted back untrimmed: a given value of three blanks must appear as three
        // blanks between the quotes, and an empty one as two adjacent quotes.
        EXPECT_THAT(message, HasSubstr("\"" + GetParam().given + "\""));
        EXPECT_THAT(message, HasSubstr("auto, ppdev, direct, devport and sim"));
        EXPECT_THAT(message, HasSubstr("VESKO_PORT_ACCESS"));
    } else {
        // Name() gives the plain lower-case form whatever the spelling, so " \tSiM \n" must come
        // back as "sim".
        EXPECT_EQ(Open(choice, machine.env)->Name(), GetParam().opened);
    }
    // Opening a hardware backend reaches nothing until the first access.
    EXPECT_THAT(machine.kernel->opened, ::testing::IsEmpty());
    EXPECT_THAT(machine.kernel->grants, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackendNames,
    ::testing::Values(NameCase{"Auto", "auto", "auto"}, NameCase{"Ppdev", "ppdev", "ppdev"},
                      NameCase{"Direct", "direct", "direct"},
                      NameCase{"Devport", "devport", "devport"}, NameCase{"Sim", "sim", "sim"},
                      NameCase{"UpperCase", "PPDEV", "ppdev"},
                      NameCase{"MixedCaseWithBlanks", " \tSiM \n", "sim"},
                      NameCase{"EmptyIsRefused", "", ""}, NameCase{"BlankIsRefused", "   ", ""},
                      NameCase{"LongerWordIsRefused", "simulation", ""},
                      NameCase{"InnerBlankIsRefused", "pp dev", ""},
                      NameCase{"DeviceNameIsRefused", "/dev/parport0", ""}),
    testing::RowName());

TEST(BackendNames, ListedInTheOrderMessagesUse) {
    // The call is qualified because the fixture class of the same name hides the function in this
    // namespace. ElementsAre fixes both the order and the full set, so adding a backend means
    // changing this list and the text expected above.
    EXPECT_THAT(portio::BackendNames(),
                ::testing::ElementsAre("auto", "ppdev", "direct", "devport", "sim"));
}

TEST(DirectBackend, UsesTheWordInstructionsOnAnyPortItIsGranted) {
    FakeMachine machine;
    // With 0 the fake kernel grants the ports asked for; DirectRefused leaves the field alone and
    // gets refusals.
    machine.kernel->grantError = 0;
    auto ports = Open(Choice{"direct", "", true}, machine.env);
    ports->WriteWord(0x300, 0x1234);
    ports->WriteByte(0x80, 0x55);
    EXPECT_EQ(ports->ReadWord(0x300), 0x1234);
    // The word is little-endian: 0x1234 at 0x300 puts 0x34 there and 0x12 at 0x301.
    EXPECT_EQ(ports->ReadByte(0x301), 0x12);
    // The log is in decimal: 768 is 0x300 and 4660 is 0x1234. A word must stay one 16-bit
    // instruction and not be split into two byte accesses.
    EXPECT_THAT(machine.kernel->instructions,
                ::testing::ElementsAre("out16 768=4660", "out8 128=85", "in16 768", "in8 769"));
    // A grant is requested before each access, even for 0x300 the second time, and spans exactly
    // the width of the access: two ports for a word, one for a byte.
    EXPECT_THAT(machine.kernel->grants,
                ::testing::ElementsAre(testing::Grant{0x300, 2}, testing::Grant{0x80, 1},
                                       testing::Grant{0x300, 2}, testing::Grant{0x301, 1}));
}

struct LockdownCase {
    const char* name;
    // Without a value the lockdown file is not written at all, which differs from a file that
    // reports no lockdown.
    std::optional<std::string> lockdownFile;
    std::string lockdownNote;  // expected in the message; empty when none must appear
};

class DirectRefused : public ::testing::TestWithParam<LockdownCase> {};

TEST_P(DirectRefused, NamesRootCapabilityAndLockdown) {
    FakeMachine machine;
    machine.AddParport(0, "888\n");
    if (GetParam().lockdownFile) {
        WriteFile(machine.env.paths.lockdownFile, *GetParam().lockdownFile);
    }
    auto ports = Open(Choice{"direct", ""}, machine.env);
    const std::string message = PortErrorOf([&] { ports->WriteByte(888, 1); });
    EXPECT_THAT(message, HasSubstr("888 (0x378) through direct"));
    EXPECT_THAT(message, HasSubstr("root"));
    EXPECT_THAT(message, HasSubstr("CAP_SYS_RAWIO"));
    EXPECT_THAT(message, HasSubstr("Secure Boot"));
    EXPECT_THAT(message, HasSubstr("ppdev"));
    if (GetParam().lockdownNote.empty()) {
        // The opening bracket limits the check to the note that names a mode, so general advice
        // about lockdown may still appear in the message.
        EXPECT_THAT(message, ::testing::Not(HasSubstr("locked down (")));
    } else {
        EXPECT_THAT(message, HasSubstr(GetParam().lockdownNote));
    }
    // No instruction may follow a refused grant: on Linux, port I/O without permission would kill
    // the process with a fault instead of raising a PortError.
    EXPECT_THAT(machine.kernel->touched, ::testing::IsEmpty());
}

// The kernel marks the active mode with square brackets, so "none [integrity] confidentiality"
// must give "locked down (integrity)". With "[none]", or no file, there is no note.
INSTANTIATE_TEST_SUITE_P(
    Table, DirectRefused,
    ::testing::Values(LockdownCase{"NoLockdownFile", {}, ""},
                      LockdownCase{"LockdownOff", "[none] integrity confidentiality\n", ""},
                      LockdownCase{"IntegrityLockdown", "none [integrity] confidentiality\n",
                                   "locked down (integrity)"},
                      LockdownCase{"ConfidentialityLockdown", "none integrity [confidentiality]\n",
                                   "locked down (confidentiality)"}),
    testing::RowName());

TEST(DirectBackend, RefusedToOpenWithoutPortInstructions) {
    FakeMachine machine;
    machine.kernel->portInstructions = false;
    // The lambda holds only Open, so the refusal has to come from there and not from a later
    // access.
    EXPECT_THAT(PortErrorOf([&] { Open(Choice{"direct", ""}, machine.env); }), HasSubstr("x86"));
}

TEST(DirectBackend, WordAtTheLastPortIsRefusedBeforeAnyGrant) {
    FakeMachine machine;
    machine.kernel->grantError = 0;
    auto ports = Open(Choice{"direct", ""}, machine.env);
    // A word at 65535 would also need port 65536, one past the 16-bit port range. Grants are
    // allowed here, so only the backend's own range check can refuse it.
    EXPECT_THAT(PortErrorOf([&] { ports->ReadWord(65535); }), HasSubstr("65536"));
    EXPECT_THAT(machine.kernel->grants, ::testing::IsEmpty());
}

TEST(DevportBackend, WordsAreTwoBytesAtOffsetPort) {
    FakeMachine machine;
    machine.kernel->portFileError = 0;
    machine.AddParport(0, "888\n");
    auto ports = Open(Choice{"devport", ""}, machine.env);
    ports->WriteWord(0x378, 0xA55A);
    // Low byte first: 0xA55A becomes 0x5A at 0x378 and 0xA5 at 0x379.
    EXPECT_EQ((*machine.kernel->ports)[0x378], 0x5A);
    EXPECT_EQ((*machine.kernel->ports)[0x379], 0xA5);
    EXPECT_EQ(ports->ReadByte(0x379), 0xA5);
    EXPECT_EQ(ports->ReadWord(0x378), 0xA55A);
    // /dev/port is opened once and kept.
    EXPECT_THAT(machine.kernel->opened, ::testing::ElementsAre(machine.env.paths.devRoot / "port"));
}

struct DevportCase {
    const char* name;
    int error;
    std::vector<std::string> phrases;
};

class DevportRefused : public ::testing::TestWithParam<DevportCase> {};

TEST_P(DevportRefused, SaysWhatIsMissing) {
    FakeMachine machine;
    machine.kernel->portFileError = GetParam().error;
    machine.AddParport(1, "632\n");
    auto ports = Open(Choice{"devport", ""}, machine.env);
    const std::string message = PortErrorOf([&] { ports->ReadByte(632); });
    EXPECT_THAT(message, HasSubstr("632 (0x278) through devport"));
    for (const auto& phrase : GetParam().phrases) {
        EXPECT_THAT(message, HasSubstr(phrase));
    }
    // The errno has to survive next to the text, and a repeated attempt must fail with the same
    // one.
    EXPECT_EQ(PortErrnoOf([&] { ports->ReadByte(632); }), GetParam().error);
}

// EACCES and EPERM both lead to the advice about root, and ENOENT to a missing device. Another
// error such as EIO is given by its system text.
INSTANTIATE_TEST_SUITE_P(
    Table, DevportRefused,
    ::testing::Values(DevportCase{"PermissionNeedsRoot", EACCES, {"root", "Secure Boot", "lp"}},
                      DevportCase{"NotPermittedNeedsRoot", EPERM, {"root", "ppdev"}},
                      DevportCase{"MissingDevice", ENOENT, {"does not exist", "ppdev"}},
                      DevportCase{"OtherErrorIsNamed", EIO, {"Input/output error"}}),
    testing::RowName());

// The real kernel seam on an ordinary file standing in for /dev/port: offsets are ports.
TEST(DevportBackend, RealFileAccessUsesThePortAsOffset) {
    TempDir dir;
    // One byte for each port, offsets 0 to 65535, so the write to the last port below still falls
    // inside the file.
    WriteFile(dir / "port", std::string(65536, '\0'));
    Environment env{SystemPaths{dir / "proc", dir.path(), dir / "lockdown"}, RealKernel()};
    auto ports = Open(Choice{"devport", "", true}, env);
    ports->WriteWord(0x3BC, 0x0102);
    ports->WriteByte(65535, 0xEE);
    const std::string bytes = testing::ReadFile(dir / "port");
    EXPECT_EQ(bytes[0x3BC], 0x02);
    EXPECT_EQ(bytes[0x3BD], 0x01);
    // The cast is needed where char is signed: 0xEE would then be negative and never equal 238.
    // The smaller values above compare correctly without it.
    EXPECT_EQ(static_cast<uint8_t>(bytes[65535]), 0xEE);
    EXPECT_EQ(ports->ReadWord(0x3BC), 0x0102);
}

TEST(DevportBackend, RealShortTransferIsAnError) {
    TempDir dir;
    WriteFile(dir / "port", std::string(16, '\0'));
    Environment env{SystemPaths{dir / "proc", dir.path(), dir / "lockdown"}, RealKernel()};
    auto ports = Open(Choice{"devport", "", true}, env);
    EXPECT_EQ(ports->ReadByte(15), 0);
    // Offsets end at 15, so a read at 16 transfers nothing, and at end of file the system sets no
    // errno. The backend has to turn that into an I/O error itself.
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(16); }), HasSubstr("Input/output error"));
}

}  // namespace
}  // namespace portio
