/*
 * Tests the InputMode guard, which turns the data lines into inputs, releases the control lines,
 * or both, and undoes this when it is destroyed or restored. The same tests run for ppdev, direct
 * and devport. Since ppdev keeps its state in the fake device and the other two in the port space,
 * each ModeCase brings functions that read the direction, the control byte and any writes from the
 * right place. A test notes the control byte, lets the guard live in an inner scope, and compares
 * afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using testing::FakeMachine;
using testing::FakeParportState;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PortErrorOf;
using testing::WriteFile;

// One printer port at 0x378 whose modes the kernel lists, reachable through every hardware mode:
// ppdev through the fake device, direct through the fake port instructions and devport through
// the fake /dev/port, the latter two over the same port space.
class Machine {
public:
    // The modes file and the errors must be in place before a test calls Open on this environment.
    explicit Machine(const std::string& modes = "PCSPP,TRISTATE,COMPAT,EPP,ECP\n")
        : lpt(machine.AddParport(0, "888\t1912\n")) {
        WriteFile(machine.env.paths.parportRoot / "parport0" / "modes", modes);
        machine.kernel->grantError = 0;
        machine.kernel->portFileError = 0;
        // Both stores begin with the same low four bits, 0x0B, so one expectation fits all modes.
        // The device keeps only those bits, while the port space also holds the upper ones.
        lpt->control = 0x0B;
        Space()[0x37A] = 0xCB;  // bits 6-7 read as 1 on many chips, the interrupt bit 4 clear
    }

    std::array<uint8_t, 65536>& Space() { return *machine.kernel->ports; }

    // Must stay declared before lpt, whose initializer calls AddParport on it; members are built
    // in the order of declaration.
    FakeMachine machine;
    std::shared_ptr<FakeParportState> lpt;
};

// What one access mode shows of the port: the data direction, control bits 0-3 and the bits
// beside them, and whether anything at all was changed.
struct ModeCase {
    const char* name;
    const char* backend;
    // True when the data lines are inputs at this moment.
    std::function<bool(Machine&)> dataInput;
    std::function<uint8_t(Machine&)> control;  // the whole control byte as the port holds it
    std::function<bool(Machine&)> anythingWritten;
    // The answer ControlReadsPins must give in this mode.
    bool controlReadsPins;
};

// The direction is a field of its own here, because through ppdev it is switched by a separate
// call and not by a control bit.
bool PpdevDirection(Machine& m) {
    return m.lpt->dataInput;
}
uint8_t PpdevControl(Machine& m) {
    return m.lpt->control;
}
// Looks for calls that begin with "write", or with "data" for "data in" and "data out". A "read
// data" does not count, since rfind with position 0 matches only at the start.
bool PpdevWrote(Machine& m) {
    for (const auto& call : m.lpt->calls) {
        if (call.rfind("write", 0) == 0 || call.rfind("data", 0) == 0) {
            return true;
        }
    }
    return false;
}
// Bit 5 of the control register, 0x20, is the direction: set means inputs.
bool SpaceDirection(Machine& m) {
    return (m.Space()[0x37A] & 0x20) != 0;
}
uint8_t SpaceControl(Machine& m) {
    return m.Space()[0x37A];
}
// Direct writes show up as "out8" or "out16" entries. The port file adds no such entries, so for
// devport a changed control byte is the sign; 0xCB must stay equal to the value set in Machine's
// constructor.
bool InstructionWrote(Machine& m) {
    for (const auto& i : m.machine.kernel->instructions) {
        if (i.rfind("out", 0) == 0) {
            return true;
        }
    }
    return m.Space()[0x37A] != 0xCB;
}

// Direct and devport share their functions because both act on the same port space.
const ModeCase kModes[] = {
    {"ppdev", "ppdev", PpdevDirection, PpdevControl, PpdevWrote, false},
    {"direct", "direct", SpaceDirection, SpaceControl, InstructionWrote, true},
    {"devport", "devport", SpaceDirection, SpaceControl, InstructionWrote, true},
};

class InputModeByAccess : public ::testing::TestWithParam<ModeCase> {
protected:
    std::unique_ptr<PortAccess> OpenIn(Machine& m) {
        return Open(Choice{GetParam().backend, ""}, m.machine.env);
    }
};

// While the guard lives, the control byte in the port space goes from 0xCB to 0xEB. The mask 0xDF
// leaves out bit 5, so both compare as 0xCB and any other changed bit fails the test.
TEST_P(InputModeByAccess, DataLinesAreInputsForTheLifeOfTheGuardAndOutputsAfter) {
    const ModeCase& c = GetParam();
    Machine m;
    auto ports = OpenIn(m);
    const uint8_t before = c.control(m);
    {
        InputMode inputs(*ports, 0x378, true, false);
        EXPECT_TRUE(c.dataInput(m));
        EXPECT_EQ(c.control(m) & 0xDF, before & 0xDF) << "only the direction may change";
    }
    EXPECT_FALSE(c.dataInput(m));
    EXPECT_EQ(c.control(m), before);
}

// In the port space 0xCB must become 0xC4: the low half is replaced and the upper half kept, so
// the direction bit stays clear too.
TEST_P(InputModeByAccess, ReleasedControlLinesAreHighAndComeBackAsTheyWere) {
    const ModeCase& c = GetParam();
    Machine m;
    auto ports = OpenIn(m);
    const uint8_t before = c.control(m);
    {
        InputMode inputs(*ports, 0x378, false, true);
        // nStrobe, nAutoFd and nSelectIn high are bits 0, 1 and 3 clear; nInit high is bit 2 set.
        EXPECT_EQ(c.control(m) & 0x0F, 0x04);
        EXPECT_EQ(c.control(m) & 0xF0, before & 0xF0);
        EXPECT_FALSE(c.dataInput(m));
    }
    EXPECT_EQ(c.control(m), before);
}

// The throw leaves the scope of the guard, so its destructor has to restore both the direction and
// the control lines during unwinding.
TEST_P(InputModeByAccess, AnErrorWhileCapturingStillPutsTheLinesBack) {
    const ModeCase& c = GetParam();
    Machine m;
    auto ports = OpenIn(m);
    const uint8_t before = c.control(m);
    EXPECT_THROW(
        {
            InputMode inputs(*ports, 0x378, true, true);
            throw PortError("the capture failed");
        },
        PortError);
    EXPECT_FALSE(c.dataInput(m));
    EXPECT_EQ(c.control(m), before);
}

// The constructor itself must throw, before any write. The message has to quote the modes the
// kernel lists, so that the user sees what the port offers.
TEST_P(InputModeByAccess, PortWithoutTristateIsRefusedUntouched) {
    const ModeCase& c = GetParam();
    Machine m("PCSPP,COMPAT\n");
    auto ports = OpenIn(m);
    const std::string message = PortErrorOf([&] { InputMode inputs(*ports, 0x378, true, false); });
    EXPECT_THAT(message, HasSubstr("TRISTATE"));
    EXPECT_THAT(message, HasSubstr("PCSPP,COMPAT"));
    EXPECT_THAT(message, HasSubstr("bidirectional mode"));
    EXPECT_FALSE(c.dataInput(m));
    EXPECT_FALSE(c.anythingWritten(m));
}

// An address inside the register range is not enough: switching the direction needs the exact
// base, and nothing may be written before that is checked.
TEST_P(InputModeByAccess, BaseThatIsNoKnownPortIsRefused) {
    Machine m;
    auto ports = OpenIn(m);
    // 0x379 is a register of the known port, but not its data register.
    const std::string message = PortErrorOf([&] { ports->SetDataInput(0x379, true); });
    EXPECT_THAT(message, HasSubstr("knows no parallel port whose data register"));
    EXPECT_FALSE(GetParam().anythingWritten(m));
}

// Through ppdev a control read returns the kernel's own copy of bits 0 to 3, so it cannot show a
// level that something outside puts on the pins.
TEST_P(InputModeByAccess, ControlReadsThePinsOnlyWhereTheHardwareAnswers) {
    Machine m;
    auto ports = OpenIn(m);
    EXPECT_EQ(ports->ControlReadsPins(0x378), GetParam().controlReadsPins);
}

INSTANTIATE_TEST_SUITE_P(Modes, InputModeByAccess, ::testing::ValuesIn(kModes), testing::RowName());

// The switch and the way back each need a claim, but the port must be free for others while the
// guard lives.
TEST(InputModePpdev, SwitchesThroughTheKernelAndGivesTheClaimBack) {
    Machine m;
    auto ports = Open(Choice{"ppdev", ""}, m.machine.env);
    {
        InputMode inputs(*ports, 0x378, true, false);
        EXPECT_FALSE(m.lpt->claimed) << "the claim must not outlive the switch";
    }
    EXPECT_THAT(m.lpt->calls, ::testing::Contains("data in"));
    EXPECT_THAT(m.lpt->calls, ::testing::Contains("data out"));
    EXPECT_THAT(m.lpt->controlWrites, IsEmpty()) << "the direction bit is the kernel's";
    EXPECT_FALSE(m.lpt->claimed);
}

TEST(InputModePpdev, AFailedRestoreIsReported) {
    Machine m;
    auto ports = Open(Choice{"ppdev", ""}, m.machine.env);
    InputMode inputs(*ports, 0x378, true, false);
    // Set only after the guard exists, so that switching to inputs succeeds and just the restore
    // fails.
    m.lpt->directionError = EIO;
    EXPECT_THAT(PortErrorOf([&] { inputs.Restore(); }), HasSubstr("to outputs failed"));
    m.lpt->directionError = 0;
    // The device would accept the switch by now, yet the lines stay inputs, which shows that a
    // failed restore is not tried again.
    inputs.Restore();  // already done: nothing more happens
    EXPECT_TRUE(m.lpt->dataInput);
}

// With the ppdev node closed, auto is served by direct, so the direction must change in the port
// space and not in the fake device.
TEST(InputModeAuto, FollowsTheWayThatServesThePort) {
    Machine m;
    m.machine.kernel->openErrors[m.machine.Device(0)] = EACCES;
    auto ports = Open(Choice{"auto", ""}, m.machine.env);
    EXPECT_TRUE(ports->ControlReadsPins(0x378));  // served by direct
    {
        InputMode inputs(*ports, 0x378, true, false);
        EXPECT_TRUE(SpaceDirection(m));
    }
    EXPECT_FALSE(SpaceDirection(m));
}

// Direct is used because its reads are recorded as well, so an empty list rules out even a look at
// the control register. The guard is already destroyed at the check, which covers the restore too.
TEST(InputModeNothingAsked, TouchesNothing) {
    Machine m;
    auto ports = Open(Choice{"direct", ""}, m.machine.env);
    { InputMode inputs(*ports, 0x378, false, false); }
    EXPECT_THAT(m.machine.kernel->instructions, IsEmpty());
}

}  // namespace
}  // namespace portio
