/*
 * Drives the port access that Open returns for the choice "auto", over a fake kernel whose error
 * fields decide which ways to the hardware work. A test sets up the machine first, then opens and
 * accesses ports, and last compares what the fakes recorded with what it expects. The device state
 * and the kernel are held by shared pointer, so a test can still read them after handing the
 * environment to Open. Two promises run through the cases: a port outside a known parallel port's
 * registers is refused before anything is opened, and the simulation file is not created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using ::testing::ElementsAre;
using testing::FakeMachine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PortErrorOf;

// Every way to the hardware open: ppdev, port instructions and /dev/port.
struct OpenMachine : FakeMachine {
    // FakeKernel starts with EPERM for grants and ENOENT for the port file, so both must be
    // cleared to open those ways. AddParport alone is enough for ppdev, because it registers the
    // device under its path.
    OpenMachine() {
        // The first number is the base, which gives the registers 888 to 890. The second number,
        // 1912, is no part of that range, and the EcpBase case below expects it to be refused.
        lpt1 = AddParport(0, "888\t1912\n");
        kernel->grantError = 0;
        kernel->portFileError = 0;
    }
    std::shared_ptr<testing::FakeParportState> lpt1;
};

// A port that lies outside the only parallel port of the machine, 888 to 890.
struct ForeignPortCase {
    const char* name;
    uint16_t port;
};

class AutoForeignPort : public ::testing::TestWithParam<ForeignPortCase> {};

// With every way open, a refusal here can only come from the address and not from a closed device
// or a missing permission.
TEST_P(AutoForeignPort, IsNeverTouched) {
    OpenMachine machine;
    auto ports = Open(Choice{"auto", (machine.dir / "ports.sim").string()}, machine.env);
    const uint16_t port = GetParam().port;
    const std::string message = PortErrorOf([&] { ports->ReadByte(port); });
    EXPECT_THAT(message, HasSubstr("through auto"));
    EXPECT_THAT(message, HasSubstr("parport0 at 888-890"));
    EXPECT_THAT(message, HasSubstr("VESKO_PORT_ACCESS=sim"));
    // The message is dropped; the call still matters because PortErrorOf fails the test when
    // nothing is thrown.
    PortErrorOf([&] { ports->WriteByte(port, 0xFF); });
    // A word takes the port and the one after it, and for 65535 the second half would be 65536,
    // which is no port.
    if (port < 65535) {
        PortErrorOf([&] { ports->WriteWord(port, 0xFFFF); });
    }
    // Nothing granted and nothing opened means the address is checked before a way is chosen, not
    // merely before the transfer.
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
    EXPECT_THAT(machine.kernel->grants, IsEmpty());
    EXPECT_THAT(machine.kernel->opened, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(machine.dir / "ports.sim"));
}

// 887 and 891 sit one step outside each end of the range and catch an off-by-one in either bound.
// 632 is a parallel port address in other tests, but this machine has no second port.
INSTANTIATE_TEST_SUITE_P(
    Ports, AutoForeignPort,
    ::testing::Values(ForeignPortCase{"JustBelowBase", 887}, ForeignPortCase{"PastControl", 891},
                      ForeignPortCase{"EcpBase", 1912}, ForeignPortCase{"PostCodePort", 0x80},
                      ForeignPortCase{"PicPort", 0x20}, ForeignPortCase{"LptTwoNotPresent", 632},
                      ForeignPortCase{"LastPort", 65535}),
    testing::RowName());

// A word at 890 covers 890 and 891, and one at 887 covers 887 and 888. One half is a valid
// register each time, so writing byte by byte without checking both first would leave half a word
// behind. The message has to name the half that is outside.
TEST(AutoBackend, WordWithOneHalfOutsideTheParallelPortTouchesNeither) {
    OpenMachine machine;
    // Accesses through ppdev are recorded in the device's calls and not in touched, so with ppdev
    // open the final check could not notice a stray write.
    machine.kernel->openErrors[machine.Device(0)] = EACCES;  // served by port instructions
    auto ports = Open(Choice{"auto", ""}, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->WriteWord(890, 0x1234); }), HasSubstr("891"));
    EXPECT_THAT(PortErrorOf([&] { ports->WriteWord(887, 0x1234); }), HasSubstr("887"));
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
}

// The way a table row expects to serve the port; Refused means that none does.
enum class Served { Ppdev, Direct, Devport, Refused };

// One state of the machine and the way that must result. An error of 0 lets that step succeed.
struct ChoiceCase {
    const char* name;
    int ppdevError;  // 0: /dev/parport0 opens
    int grantError;
    int portFileError;
    // When false, direct is ruled out even though grantError is 0.
    bool portInstructions;
    Served served;
};

class AutoChoosesAWay : public ::testing::TestWithParam<ChoiceCase> {};

// Starts from a plain FakeMachine, since each row sets every error itself. The test then tells the
// ways apart by the values read and by which record grew.
TEST_P(AutoChoosesAWay, ByTheOrderPpdevDirectDevport) {
    const ChoiceCase& c = GetParam();
    FakeMachine machine;
    auto lpt1 = machine.AddParport(0, "888\t1912\n");
    // The device and the port space hold different bytes, so the first read shows who answered:
    // 0x5A is ppdev, 0xA5 is direct or devport.
    lpt1->data = 0x5A;
    (*machine.kernel->ports)[888] = 0xA5;
    // OpenParport fails for any path listed in openErrors, even with the value 0, so a device that
    // should open must not be listed.
    if (c.ppdevError != 0) {
        machine.kernel->openErrors[machine.Device(0)] = c.ppdevError;
    }
    machine.kernel->grantError = c.grantError;
    machine.kernel->portFileError = c.portFileError;
    machine.kernel->portInstructions = c.portInstructions;
    const auto sim = machine.dir / "ports.sim";
    auto ports = Open(Choice{"auto", sim.string()}, machine.env);
    EXPECT_EQ(ports->Name(), "auto");

    switch (c.served) {
        case Served::Ppdev:
            // Outside a burst each access claims and releases the port by itself, which is why two
            // accesses leave six calls.
            EXPECT_EQ(ports->ReadByte(888), 0x5A);
            ports->WriteByte(888, 0x11);
            EXPECT_EQ(lpt1->data, 0x11);
            EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read data", "release", "claim",
                                                 "write data", "release"));
            EXPECT_THAT(machine.kernel->touched, IsEmpty());
            break;
        case Served::Direct:
            // Direct and devport read the same port space and both fill touched; only direct adds
            // to instructions, so that list separates them.
            EXPECT_EQ(ports->ReadByte(888), 0xA5);
            ports->WriteByte(890, 0x04);
            EXPECT_THAT(machine.kernel->instructions, ElementsAre("in8 888", "out8 890=4"));
            // The permission asked for covers only the three registers.
            EXPECT_EQ(machine.kernel->grants.front(), (testing::Grant{888, 3}));
            break;
        case Served::Devport:
            EXPECT_EQ(ports->ReadByte(888), 0xA5);
            // The port file accepts a write to the status register, which ppdev refuses in
            // StatusWriteThroughPpdevIsRefused.
            ports->WriteByte(889, 0x80);
            EXPECT_THAT(machine.kernel->touched, ElementsAre(888, 889));
            EXPECT_THAT(machine.kernel->instructions, IsEmpty());
            break;
        case Served::Refused: {
            // The refusal must give the reason for each of the three ways, so that a user can see
            // which one to repair.
            const std::string message = PortErrorOf([&] { ports->ReadByte(888); });
            EXPECT_THAT(message, HasSubstr("888 (0x378) through auto"));
            EXPECT_THAT(message, HasSubstr("parport0 cannot be reached"));
            EXPECT_THAT(message, HasSubstr("ppdev: "));
            EXPECT_THAT(message, HasSubstr("direct: "));
            EXPECT_THAT(message, HasSubstr("devport: "));
            EXPECT_THAT(message, HasSubstr("VESKO_PORT_ACCESS=sim"));
            EXPECT_THAT(message, HasSubstr("HKEY_CURRENT_USER\\Software\\VESKO\\PortAccess"));
            EXPECT_THAT(machine.kernel->touched, IsEmpty());
            break;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(sim)) << "auto must never use the simulation";
}

// Rows one to three close one more way each. The fourth reaches devport with grantError 0, which
// shows that missing instructions alone are enough to skip direct.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoChoosesAWay,
    ::testing::Values(
        ChoiceCase{"PpdevWhenItOpens", 0, 0, 0, true, Served::Ppdev},
        ChoiceCase{"DirectWhenPpdevIsClosed", EACCES, 0, 0, true, Served::Direct},
        ChoiceCase{"DevportWhenNoInstructionsAreAllowed", EACCES, EPERM, 0, true, Served::Devport},
        ChoiceCase{"DevportOnAProcessorWithoutInstructions", ENOENT, 0, 0, false, Served::Devport},
        ChoiceCase{"RefusedWhenEveryWayIsClosed", EACCES, EPERM, EACCES, true, Served::Refused},
        ChoiceCase{"RefusedWithoutPpdevOrRoot", ENOENT, EPERM, ENOENT, true, Served::Refused}),
    testing::RowName());

// An error from opening the ppdev node and the command that the message must offer for it.
struct RemedyCase {
    const char* name;
    int ppdevError;
    std::string remedy;
};

class AutoRemedy : public ::testing::TestWithParam<RemedyCase> {};

// The other two ways stay closed through FakeKernel's default errors, so the access is refused and
// the message lists the remedies.
TEST_P(AutoRemedy, PutsThePpdevRemedyFirstAndOffersTheSimulation) {
    FakeMachine machine;
    machine.AddParport(0, "888\n");
    machine.kernel->openErrors[machine.Device(0)] = GetParam().ppdevError;
    auto ports = Open(Choice{"auto", ""}, machine.env);
    const std::string message = PortErrorOf([&] { ports->WriteByte(890, 1); });
    const auto remedy = message.find(GetParam().remedy);
    const auto sim = message.find("VESKO_PORT_ACCESS=sim");
    // Both texts must be found before their places are compared: a missing one gives npos, the
    // largest value, and the comparison could then pass without the simulation hint.
    ASSERT_NE(remedy, std::string::npos) << message;
    ASSERT_NE(sim, std::string::npos) << message;
    EXPECT_LT(remedy, sim);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoRemedy,
    ::testing::Values(RemedyCase{"NoPermissionJoinLp", EACCES, "sudo adduser $USER lp"},
                      RemedyCase{"NoNodeLoadPpdev", ENOENT, "sudo modprobe ppdev"}),
    testing::RowName());

// Direct and devport would both work here, but with no known port there is no range of registers
// that auto may serve.
TEST(AutoBackend, WithoutAnyParallelPortRefusesAndOffersTheSimulation) {
    FakeMachine machine;
    machine.kernel->grantError = 0;
    machine.kernel->portFileError = 0;
    const auto sim = machine.dir / "ports.sim";
    auto ports = Open(Choice{"auto", sim.string()}, machine.env);
    const std::string message = PortErrorOf([&] { ports->ReadByte(888); });
    EXPECT_THAT(message, HasSubstr("knows no parallel port"));
    EXPECT_THAT(message, HasSubstr("VESKO_PORT_ACCESS=sim"));
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(sim));
}

// 889 is the status register, which belongs to the port, so this refusal comes from the register
// and not from the address check.
TEST(AutoBackend, StatusWriteThroughPpdevIsRefused) {
    OpenMachine machine;
    auto ports = Open(Choice{"auto", ""}, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->WriteByte(889, 0); }), HasSubstr("cannot be written"));
}

// Seven reads over two ports may open each device only once.
TEST(AutoBackend, DecidesOncePerParallelPort) {
    OpenMachine machine;
    auto lpt2 = machine.AddParport(1, "632\n");
    auto ports = Open(Choice{"auto", ""}, machine.env);
    // The last 888 comes after the second port was used, so it shows that the first decision is
    // kept and not replaced.
    for (uint16_t port : std::vector<uint16_t>{888, 889, 890, 632, 633, 634, 888}) {
        ports->ReadByte(port);
    }
    EXPECT_THAT(machine.kernel->opened, ElementsAre(machine.Device(0), machine.Device(1)));
    // The way is decided once; the claim is still given back after every access.
    EXPECT_EQ(machine.lpt1->claims, 4);
    EXPECT_EQ(machine.lpt1->releases, 4);
    EXPECT_EQ(lpt2->claims, 3);
    EXPECT_EQ(lpt2->releases, 3);
}

// Without the burst these three reads would give three claim and release pairs. The inner scope
// ends before the check because the release comes with the end of the Burst.
TEST(AutoBackend, BurstHoldsThePpdevClaimAcrossItsAccesses) {
    OpenMachine machine;
    auto ports = Open(Choice{"auto", ""}, machine.env);
    {
        const Burst burst(*ports);
        ports->ReadByte(888);
        ports->ReadByte(889);
        ports->ReadByte(890);
    }
    EXPECT_THAT(machine.lpt1->calls,
                ElementsAre("claim", "read data", "read status", "read control", "release"));
}

// With the test environment's VESKO_PORT_ACCESS removed, the defaults give auto, and auto on a
// machine without a parallel port refuses instead of quietly using the simulation.
TEST(AutoBackend, DefaultChoiceNeverFallsBackToTheSimulation) {
    FakeMachine machine;
    testing::ScopedEnv access("VESKO_PORT_ACCESS", std::nullopt);
    // Naming a simulation file gives a wrong fallback somewhere to write. Both variables are set
    // before Resolve is called.
    testing::ScopedEnv sim("VESKO_SIM_FILE", (machine.dir / "ports.sim").string());
    const Choice choice = Resolve(Settings{});
    ASSERT_EQ(choice.backend, "auto");
    auto ports = Open(choice, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(888); }), HasSubstr("VESKO_PORT_ACCESS=sim"));
    EXPECT_FALSE(std::filesystem::exists(choice.simFile));
}

}  // namespace
}  // namespace portio
