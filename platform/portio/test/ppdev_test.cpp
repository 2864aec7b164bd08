/*
 * Checks the ppdev backend, which turns port numbers into registers of the parallel ports the
 * kernel lists and claims a device around its accesses. The shared fixture builds two fake ports
 * and opens the backend; tests drive it through PortAccess and read the result from
 * FakeParportState, whose call log shows claims, transfers and releases in order. A lone access
 * claims and releases at once, a burst keeps its claims until the outermost end, and an interrupt
 * counter keeps one until it is destroyed. On failures the claims and releases must still balance.
 * One test runs RealKernel on an ordinary file to get a genuine ioctl error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using ::testing::ElementsAre;
using testing::FakeMachine;
using testing::FakeParportState;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PortErrnoOf;
using testing::PortErrorOf;

// Two parallel ports as the kernel lists them: LPT1 with an ECP base, LPT2 without.
class PpdevBackend : public ::testing::Test {
protected:
    PpdevBackend()
        : lpt1(machine.AddParport(0, "888\t1912\n")),
          lpt2(machine.AddParport(1, "632\t0\n")),
          ports(Open(Choice{"ppdev", ""}, machine.env)) {
        // The starting values all differ, so a read from the wrong register or the wrong port
        // shows up in the result.
        lpt1->data = 0x11;
        lpt1->status = 0x78;
        lpt1->control = 0x0C;
        lpt2->data = 0x22;
    }

    // Must stay the first member: members are initialised in declaration order, and the
    // initialisers of the others use it. Destruction runs backwards, so the backend goes while the
    // machine it was opened on still exists.
    FakeMachine machine;
    std::shared_ptr<FakeParportState> lpt1, lpt2;
    std::unique_ptr<PortAccess> ports;
};

struct MappingCase {
    const char* name;
    uint16_t port;
    // Index of the expected parallel port, 0 for lpt1 and 1 for lpt2; it also picks the device
    // path that must have been opened.
    int parport;
    ParportRegister reg;
};

// WithParamInterface is added to the fixture here because TestWithParam would bring in a second
// ::testing::Test base.
class PpdevMapping : public PpdevBackend, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PpdevMapping, ReadsTheRegisterOfTheParallelPortWhoseBaseMatches) {
    const MappingCase& c = GetParam();
    FakeParportState& state = c.parport == 0 ? *lpt1 : *lpt2;
    state.data = 0xA1;
    state.status = 0xB2;
    // The control value stays within the low four bits, the only ones the backend passes on when
    // writing.
    state.control = 0x03;
    const uint8_t expected = c.reg == ParportRegister::Data     ? 0xA1
                             : c.reg == ParportRegister::Status ? 0xB2
                                                                : 0x03;
    EXPECT_EQ(ports->ReadByte(c.port), expected);
    // Only the device whose range holds the port may be opened; the other one must be left alone.
    EXPECT_THAT(machine.kernel->opened, ElementsAre(machine.Device(c.parport)));
    EXPECT_THAT(machine.kernel->touched, IsEmpty()) << "ppdev must not use port instructions";
}

// The register is the port minus the base, the first number in base-addr: 890 - 888 = 2 is control
// on parport0, and 633 - 632 = 1 is status on parport1.
INSTANTIATE_TEST_SUITE_P(
    Registers, PpdevMapping,
    ::testing::Values(MappingCase{"BaseIsData", 888, 0, ParportRegister::Data},
                      MappingCase{"BasePlusOneIsStatus", 889, 0, ParportRegister::Status},
                      MappingCase{"BasePlusTwoIsControl", 890, 0, ParportRegister::Control},
                      MappingCase{"SecondPortData", 632, 1, ParportRegister::Data},
                      MappingCase{"SecondPortStatus", 633, 1, ParportRegister::Status},
                      MappingCase{"SecondPortControl", 634, 1, ParportRegister::Control}),
    testing::RowName());

TEST_F(PpdevBackend, WritesDataAndControl) {
    ports->WriteByte(888, 0x5A);
    // 634 is 632 + 2, the control register of the second port. Its data register must keep the
    // 0x22 set by the fixture.
    ports->WriteByte(634, 0x05);
    EXPECT_EQ(lpt1->data, 0x5A);
    EXPECT_EQ(lpt2->control, 0x05);
    EXPECT_EQ(lpt2->data, 0x22);
    EXPECT_EQ(ports->ReadByte(888), 0x5A);
}

struct ControlCase {
    const char* name;
    uint8_t written;
    uint8_t reachesPort;  // what the device receives and a read gives back
};

class PpdevControl : public PpdevBackend, public ::testing::WithParamInterface<ControlCase> {};

// The recorded control writes show that the mask is applied before the value goes to the device,
// and not merely when it is read back.
TEST_P(PpdevControl, OnlyBitsZeroToThreeAreApplied) {
    ports->WriteByte(890, GetParam().written);
    EXPECT_THAT(lpt1->controlWrites, ElementsAre(GetParam().reachesPort));
    EXPECT_EQ(ports->ReadByte(890), GetParam().reachesPort);
}

// The result is the written value & 0x0F, for example 0xA5 & 0x0F = 0x05.
INSTANTIATE_TEST_SUITE_P(Bits, PpdevControl,
                         ::testing::Values(ControlCase{"LowBitsPass", 0x0B, 0x0B},
                                           ControlCase{"HighBitsAreDropped", 0xF0, 0x00},
                                           ControlCase{"MixedKeepsTheLowHalf", 0xA5, 0x05},
                                           ControlCase{"AllBitsGiveTheLowFour", 0xFF, 0x0F}),
                         testing::RowName());

TEST_F(PpdevBackend, StatusWriteIsRefusedAndReachesNothing) {
    const std::string message = PortErrorOf([&] { ports->WriteByte(889, 0xFF); });
    EXPECT_THAT(message, HasSubstr("889 (0x379) through ppdev"));
    EXPECT_THAT(message, HasSubstr("status register of parport0"));
    EXPECT_THAT(message, HasSubstr("cannot be written"));
    EXPECT_EQ(lpt1->status, 0x78);
}

TEST_F(PpdevBackend, WordsAreTwoByteAccessesLowPortFirst) {
    // The lower port supplies the low byte: 0x78 from status plus 0x0C from control shifted by
    // eight bits gives 0x0C78.
    EXPECT_EQ(ports->ReadWord(889), 0x0C78);  // status, then control
    lpt1->status = 0x80;
    EXPECT_EQ(ports->ReadWord(888), 0x8011);  // data, then status
}

TEST_F(PpdevBackend, WordThatWouldWriteStatusChangesNothing) {
    // A word at 888 covers data at 888 and status at 889. Both halves have to be checked before
    // the first is written, or the refusal would leave a half-finished write behind.
    EXPECT_THAT(PortErrorOf([&] { ports->WriteWord(888, 0xFFFF); }), HasSubstr("status"));
    EXPECT_EQ(lpt1->data, 0x11) << "the data half must not be written when the word is refused";
    // Here status is the low half and control the high half, so the control write must not happen
    // either.
    EXPECT_THAT(PortErrorOf([&] { ports->WriteWord(889, 0x0101); }), HasSubstr("status"));
    EXPECT_THAT(lpt1->controlWrites, IsEmpty());
}

TEST_F(PpdevBackend, WordReachingPastTheControlRegisterIsRefused) {
    const std::string message = PortErrorOf([&] { ports->ReadWord(890); });
    // The message names 891, the half that lies outside, although the call was made with 890.
    EXPECT_THAT(message, HasSubstr("891 (0x37b)"));
    EXPECT_THAT(PortErrorOf([&] { ports->WriteWord(890, 0x0101); }), HasSubstr("891"));
    // The control half at 890 is valid by itself but must not be written when its partner is
    // refused.
    EXPECT_THAT(lpt1->controlWrites, IsEmpty());
}

// Sharing the port: between accesses no claim is held, so another program waits at most one
// access, or one burst.

TEST_F(PpdevBackend, EachLoneAccessClaimsAndReleasesItsPort) {
    EXPECT_THAT(lpt1->calls, IsEmpty()) << "nothing is claimed before the first access";
    ports->ReadByte(888);
    EXPECT_FALSE(lpt1->claimed);
    ports->WriteByte(890, 1);
    EXPECT_FALSE(lpt1->claimed);
    ports->ReadByte(632);
    EXPECT_FALSE(lpt2->claimed);
    EXPECT_THAT(lpt1->calls,
                ElementsAre("claim", "read data", "release", "claim", "write control", "release"));
    EXPECT_THAT(lpt2->calls, ElementsAre("claim", "read data", "release"));
    // Each device is opened once and kept open; only the claim comes and goes.
    EXPECT_THAT(machine.kernel->opened, ElementsAre(machine.Device(0), machine.Device(1)));
}

TEST_F(PpdevBackend, LoneWordIsOneClaimForBothHalves) {
    ports->ReadWord(889);
    // One claim spans both halves, so no other program can take the port between the two bytes and
    // change what the word means.
    EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read status", "read control", "release"));
}

TEST_F(PpdevBackend, BurstClaimsEachPortOnceAndReleasesAtItsOutermostEnd) {
    {
        // Burst ends its burst in its destructor, so the braces decide when the claims are given
        // up.
        const Burst outer(*ports);
        for (const int port : {888, 889, 890}) {
            ports->ReadByte(static_cast<uint16_t>(port));
        }
        {
            const Burst inner(*ports);
            // The write reuses the claim already held: the log below has no second "claim" before
            // "write data".
            ports->WriteByte(888, 7);
        }
        EXPECT_TRUE(lpt1->claimed) << "an inner burst must not end the claim";
        // A port joins the burst at its first access, so parport1 is claimed only here and not
        // when the burst began.
        ports->ReadByte(632);
        EXPECT_TRUE(lpt2->claimed);
    }
    // Leaving the outer block must release every port that was used in the burst, not just the one
    // accessed last.
    EXPECT_FALSE(lpt1->claimed);
    EXPECT_FALSE(lpt2->claimed);
    EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read data", "read status", "read control",
                                         "write data", "release"));
    EXPECT_THAT(lpt2->calls, ElementsAre("claim", "read data", "release"));
    // The next burst claims afresh.
    {
        const Burst again(*ports);
        ports->ReadByte(888);
        ports->ReadByte(888);
    }
    // One claim for the first burst and one for the second, however many reads each contained.
    EXPECT_EQ(lpt1->claims, 2);
    EXPECT_EQ(lpt1->releases, 2);
}

TEST_F(PpdevBackend, BurstWithoutAccessesClaimsNothing) {
    { const Burst idle(*ports); }
    EXPECT_THAT(lpt1->calls, IsEmpty());
    // Starting a burst does not even open a device; that too waits for the first access.
    EXPECT_THAT(machine.kernel->opened, IsEmpty());
}

TEST_F(PpdevBackend, EndWithoutABurstChangesNothing) {
    // There is no burst to end, so the call has to be ignored. If it took a nesting count below
    // zero, the later burst would only bring it back to zero, and each read inside would claim and
    // release separately.
    ports->EndBurst();
    ports->ReadByte(888);
    {
        const Burst burst(*ports);
        ports->ReadByte(888);
        ports->ReadByte(888);
        EXPECT_TRUE(lpt1->claimed) << "an unmatched end must not shorten a later burst";
    }
    EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read data", "release", "claim", "read data",
                                         "read data", "release"));
}

struct FailureCase {
    const char* name;
    // When true, the test starts a burst and makes one good read first, so the claim is already
    // held when the failure comes.
    bool inBurst;
    // Must end in a PortError; it receives the state of parport0 so that it can switch on a fake
    // error at the right moment.
    std::function<void(PortAccess&, FakeParportState&)> failing;
    // Lets googletest print the row by name, since a std::function has no readable form of its
    // own.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class PpdevFailure : public PpdevBackend, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PpdevFailure, LeavesNoClaimHeld) {
    const FailureCase& c = GetParam();
    try {
        // Declared inside the try block so that unwinding destroys the burst before the handler
        // runs. The checks after it therefore see the state once the burst has ended.
        std::optional<Burst> burst;
        if (c.inBurst) {
            burst.emplace(*ports);
            ports->ReadByte(888);
        }
        c.failing(*ports, *lpt1);
        // Reached only when nothing was thrown; without it a row whose access succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "the access did not fail";
    } catch (const PortError&) {
    }
    EXPECT_FALSE(lpt1->claimed);
    // Equal counts catch a release that is missing as well as one too many, for example after a
    // claim that was refused.
    EXPECT_EQ(lpt1->claims, lpt1->releases);
    EXPECT_THAT(lpt1->calls, ::testing::Not(::testing::Contains(HasSubstr("unclaimed"))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpdevFailure,
    ::testing::Values(FailureCase{"DeviceErrorOnALoneRead", false,
                                  [](PortAccess& p, FakeParportState& s) {
                                      // Set only now, after any read that opened the burst, so the
                                      // error strikes during the transfer and not while the test
                                      // is still preparing.
                                      s.ioError = EIO;
                                      p.ReadByte(888);
                                  }},
                      FailureCase{"DeviceErrorInsideABurst", true,
                                  [](PortAccess& p, FakeParportState& s) {
                                      s.ioError = EIO;
                                      p.WriteByte(888, 1);
                                  }},
                      FailureCase{"StatusWriteInsideABurst", true,
                                  [](PortAccess& p, FakeParportState&) { p.WriteByte(889, 1); }},
                      FailureCase{"WordReachingPastTheControlRegister", false,
                                  [](PortAccess& p, FakeParportState&) { p.ReadWord(890); }},
                      FailureCase{"RefusedClaimAfterAnEarlierAccess", false,
                                  [](PortAccess& p, FakeParportState& s) {
                                      // This first read claims and releases normally, so the
                                      // refused claim below meets a device that is already open.
                                      p.ReadByte(888);
                                      s.claimError = EINTR;
                                      p.ReadByte(888);
                                  }}),
    testing::RowName());

TEST_F(PpdevBackend, RefusedClaimIsReportedAndTheNextAccessClaimsAgain) {
    ports->ReadByte(888);
    lpt1->claimError = EINTR;
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(888); }), HasSubstr("claim parport0"));
    lpt1->claimError = 0;
    EXPECT_EQ(ports->ReadByte(888), 0x11);
    // A refused claim is followed by no transfer and no release. The backend must not take the
    // port as claimed either, or the next read would skip its own claim.
    EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read data", "release", "claim refused", "claim",
                                         "read data", "release"));
}

TEST_F(PpdevBackend, DestroyedInsideABurstReleasesItsClaim) {
    // Called directly instead of through a Burst object, whose destructor would end the burst on a
    // backend that no longer exists.
    ports->BeginBurst();
    ports->ReadByte(888);
    ports->ReadByte(632);
    // The fixture still shares ownership of both port states, so their logs can be read after the
    // backend is gone.
    ports.reset();
    EXPECT_THAT(lpt1->calls, ElementsAre("claim", "read data", "release"));
    EXPECT_THAT(lpt2->calls, ElementsAre("claim", "read data", "release"));
}

struct NotAParportCase {
    const char* name;
    uint16_t port;
};

class PpdevForeignPort : public PpdevBackend,
                         public ::testing::WithParamInterface<NotAParportCase> {};

TEST_P(PpdevForeignPort, IsRefusedWithoutOpeningAnything) {
    const std::string message = PortErrorOf([&] { ports->WriteByte(GetParam().port, 1); });
    EXPECT_THAT(message, HasSubstr("through ppdev"));
    // Each listed range runs from the base to base + 2, the three registers that ppdev serves, so
    // the user can see which ports would have worked.
    EXPECT_THAT(message, HasSubstr("parport0 at 888-890, parport1 at 632-634"));
    EXPECT_THAT(machine.kernel->opened, IsEmpty());
}

// 887 and 891 enclose the range of parport0 on both sides. 1912 is the second number in its
// base-addr line: the kernel lists it, yet it is not served.
INSTANTIATE_TEST_SUITE_P(Ports, PpdevForeignPort,
                         ::testing::Values(NotAParportCase{"JustBelowBase", 887},
                                           NotAParportCase{"EppAddressRegister", 891},
                                           NotAParportCase{"EcpBase", 1912},
                                           NotAParportCase{"PostCodePort", 0x80},
                                           NotAParportCase{"LastPort", 65535},
                                           NotAParportCase{"LptThree", 956}),
                         testing::RowName());

TEST(PpdevNoParport, SaysTheKernelKnowsNone) {
    FakeMachine machine;
    // Opening succeeds even with no parallel port present; the lack of one is reported only by the
    // read.
    auto ports = Open(Choice{"ppdev", ""}, machine.env);
    const std::string message = PortErrorOf([&] { ports->ReadByte(888); });
    EXPECT_THAT(message, HasSubstr("knows no parallel port"));
    EXPECT_THAT(message, HasSubstr("modprobe parport_pc"));
}

TEST(PpdevNoParport, FindsAPortWhoseDriverCameLater) {
    FakeMachine machine;
    auto ports = Open(Choice{"ppdev", ""}, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(888); }), HasSubstr("knows no parallel port"));
    machine.AddParport(0, "888\n")->data = 9;
    // The same backend object has to find the new port, so an earlier lookup that found nothing
    // must not be remembered.
    EXPECT_EQ(ports->ReadByte(888), 9);
}

struct OpenErrorCase {
    const char* name;
    // The errno with which the fake kernel refuses to open the device.
    int error;
    std::vector<std::string> phrases;
};

class PpdevOpenRefused : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(PpdevOpenRefused, SaysWhatToDo) {
    FakeMachine machine;
    machine.AddParport(0, "888\t1912\n");
    // Errors are kept by device path, so only the opening of parport0 fails.
    machine.kernel->openErrors[machine.Device(0)] = GetParam().error;
    auto ports = Open(Choice{"ppdev", ""}, machine.env);
    const std::string message = PortErrorOf([&] { ports->ReadByte(888); });
    EXPECT_THAT(message, HasSubstr("888 (0x378) through ppdev"));
    EXPECT_THAT(message, HasSubstr(machine.Device(0).string()));
    for (const auto& phrase : GetParam().phrases) {
        EXPECT_THAT(message, HasSubstr(phrase));
    }
    EXPECT_THAT(message, ::testing::Not(HasSubstr("sim"))) << "ppdev was chosen explicitly";
    EXPECT_EQ(PortErrnoOf([&] { ports->ReadByte(888); }), GetParam().error)
        << "bindings choose their error class by it";
}

// EACCES and EPERM lead to the group advice. ENOENT and ENXIO both suggest loading ppdev but are
// worded differently, as a missing node is not the same as a node with no driver behind it. Other
// errors show the system's text.
INSTANTIATE_TEST_SUITE_P(
    Errors, PpdevOpenRefused,
    ::testing::Values(
        OpenErrorCase{"PermissionDeniedNamesTheLpGroup",
                      EACCES,
                      {"no permission", "lp group", "sudo adduser $USER lp", "log out and in"}},
        OpenErrorCase{"NotPermittedNamesTheLpGroup", EPERM, {"sudo adduser $USER lp"}},
        OpenErrorCase{
            "MissingNodeSaysLoadPpdev", ENOENT, {"does not exist", "sudo modprobe ppdev"}},
        OpenErrorCase{"NoDriverSaysLoadPpdev", ENXIO, {"no driver", "sudo modprobe ppdev"}},
        OpenErrorCase{"OtherErrorIsNamed", EBUSY, {"Device or resource busy"}}),
    testing::RowName());

TEST(PpdevRefusals, AreNotKeptSoAFixedCauseHelps) {
    FakeMachine machine;
    machine.AddParport(0, "888\n")->data = 0x42;
    machine.kernel->openErrors[machine.Device(0)] = EACCES;
    auto ports = Open(Choice{"ppdev", ""}, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(888); }), HasSubstr("lp group"));
    // Removing the cause is enough: the existing backend tries the device again, so the user need
    // not open a new one.
    machine.kernel->openErrors.clear();
    EXPECT_EQ(ports->ReadByte(888), 0x42);
}

TEST(PpdevRefusals, ClaimAndDeviceErrorsAreReported) {
    FakeMachine machine;
    auto lpt = machine.AddParport(0, "888\n");
    lpt->claimError = EBUSY;
    auto ports = Open(Choice{"ppdev", ""}, machine.env);
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(888); }), HasSubstr("claim parport0"));
    // The claim comes before the transfer, so its error has to be cleared first or the write below
    // would never reach the device error.
    lpt->claimError = 0;
    lpt->ioError = EIO;
    const std::string message = PortErrorOf([&] { ports->WriteByte(890, 1); });
    EXPECT_THAT(message, HasSubstr("writing the control register of parport0 failed"));
    EXPECT_THAT(message, HasSubstr("Input/output error"));
}

// The real kernel seam on a file that is no ppdev device: the claim fails and is reported.
TEST(PpdevRefusals, RealDeviceThatIsNoParallelPortIsReported) {
    testing::TempDir dir;
    // A valid base address lets port 888 resolve to parport0, so the test gets as far as the
    // device itself.
    testing::WriteFile(dir / "proc" / "parport0" / "base-addr", "888\t1912\n");
    // An ordinary file opens without trouble, so the first step that can fail is the claim.
    testing::WriteFile(dir / "dev" / "parport0", "");
    Environment env{SystemPaths{dir / "proc", dir / "dev", dir / "lockdown"}, RealKernel()};
    auto ports = Open(Choice{"ppdev", ""}, env);
    const std::string message = PortErrorOf([&] { ports->ReadByte(888); });
    EXPECT_THAT(message, HasSubstr("claim parport0"));
    // This is the system's text for ENOTTY, which the kernel returns for an ioctl that a file does
    // not support.
    EXPECT_THAT(message, HasSubstr("Inappropriate ioctl"));
}

}  // namespace
}  // namespace portio

namespace portio {
namespace {

using testing::WriteFile;

// The kernel hands a port's interrupts only to the device that has claimed it: counting keeps
// the claim from the start (leftovers of an earlier claim cleared) until the counter is gone,
// and reads between accesses do not give it back.
TEST_F(PpdevBackend, CountingInterruptsHoldsTheClaimUntilTheCounterIsGone) {
    // The irq file must exist before counting starts; PpdevNoInterrupt shows the refusal without
    // it.
    WriteFile(machine.env.paths.parportRoot / "parport0" / "irq", "7\n");
    // These four stand for interrupts from before the counter existed and must not appear in its
    // first result.
    lpt1->interrupts = 4;
    auto counter = ports->CountInterrupts(888);
    lpt1->interrupts = 3;
    // Take gives 3 and not 4 or 7, because starting the counter already took the leftovers once.
    EXPECT_EQ(counter->Take(), 3U);
    // An ordinary read during counting uses the claim already held. Releasing it afterwards would
    // cut off the interrupts that follow.
    ports->ReadByte(889);
    lpt1->interrupts = 2;
    EXPECT_EQ(counter->Take(), 2U);
    // Each Take hands over what has arrived since the one before, so a second call with nothing
    // new gives 0.
    EXPECT_EQ(counter->Take(), 0U);
    EXPECT_TRUE(lpt1->claimed);
    counter.reset();
    EXPECT_FALSE(lpt1->claimed);
    // Four "take interrupts" entries: one to clear the leftovers and one for each of the three
    // Take calls. There is a single claim and a single release, even with the status read in
    // between.
    EXPECT_THAT(lpt1->calls,
                ElementsAre("claim", "take interrupts", "take interrupts", "read status",
                            "take interrupts", "take interrupts", "release"));
}

struct NoInterruptCase {
    const char* name;
    const char* irqFile;  // nullptr: no such file
    uint16_t base;
    // A phrase the message must contain, either the reason for the refusal or the remedy.
    const char* says;
};

class PpdevNoInterrupt : public PpdevBackend,
                         public ::testing::WithParamInterface<NoInterruptCase> {};

// Refused with the reason and what to do, and no claim is left behind.
TEST_P(PpdevNoInterrupt, IsRefusedAndHoldsNothing) {
    if (GetParam().irqFile != nullptr) {
        WriteFile(machine.env.paths.parportRoot / "parport0" / "irq", GetParam().irqFile);
    }
    const std::string message = PortErrorOf([&] { ports->CountInterrupts(GetParam().base); });
    EXPECT_THAT(message, HasSubstr(GetParam().says));
    EXPECT_FALSE(lpt1->claimed);
    // Holds whether the refusal came before any claim or after one that was given back; only a
    // claim left open fails.
    EXPECT_EQ(lpt1->claims, lpt1->releases);
}

// Each row breaks one condition: an irq file saying "none", no irq file, a port that is not the
// base (889 = 888 + 1), and a port outside both parallel ports.
INSTANTIATE_TEST_SUITE_P(
    Ports, PpdevNoInterrupt,
    ::testing::Values(NoInterruptCase{"PolledPort", "none\n", 888, "irq=7"},
                      NoInterruptCase{"NoIrqFile", nullptr, 888, "has no interrupt"},
                      NoInterruptCase{"StatusRegister", "7\n", 889, "not the data register"},
                      NoInterruptCase{"NoParport", "7\n", 0x80, "knows"}),
    testing::RowName());

// direct and devport only read registers: they say to use ppdev.
TEST(DirectInterrupts, AreRefusedWithTheWayToPpdev) {
    FakeMachine machine;
    machine.AddParport(0, "888\t0\n");
    // The port does have an interrupt here, so the refusal can only be due to the chosen backend.
    testing::WriteFile(machine.env.paths.parportRoot / "parport0" / "irq", "7\n");
    for (const char* backend : {"direct", "devport"}) {
        auto ports = Open(Choice{backend, ""}, machine.env);
        const std::string message = testing::PortErrorOf([&] { ports->CountInterrupts(888); });
        EXPECT_THAT(message, ::testing::HasSubstr("through " + std::string(backend)));
        // The advice is given as a setting the user can copy, naming the variable together with
        // the backend that can count.
        EXPECT_THAT(message, ::testing::HasSubstr("VESKO_PORT_ACCESS=ppdev"));
    }
}

}  // namespace
}  // namespace portio
