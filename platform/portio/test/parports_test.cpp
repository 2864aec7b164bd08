/*
 * Checks how the kernel's parport directories and the USB printer nodes become lists for the user.
 * ListParallelPorts finds names and base addresses, ReadParportDetails reads one port's directory,
 * and DescribeParallelPorts joins both and probes which backend could serve the port.
 * ListUsbPrinters does the like for lp nodes under the device root. The tests write small files
 * into a temporary tree and then call these functions; WriteFullPort supplies a complete directory
 * in which the detail tests replace or add one file at a time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using ::testing::ElementsAre;
using testing::FakeMachine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::WriteFile;

struct BaseAddrCase {
    const char* name;
    std::string content;
    // Held as optional so that a skipped entry differs from one with a base of 0.
    std::optional<uint16_t> base;  // nullopt: the entry is skipped
};

class BaseAddr : public ::testing::TestWithParam<BaseAddrCase> {};

TEST_P(BaseAddr, FirstNumberOnTheLineIsTheBase) {
    testing::TempDir dir;
    WriteFile(dir / "parport0" / "base-addr", GetParam().content);
    const auto ports = ListParallelPorts(dir.path());
    if (GetParam().base) {
        // Must be an ASSERT: with an empty list the test has to stop before ports[0] is read.
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].name, "parport0");
        EXPECT_EQ(ports[0].base, *GetParam().base);
    } else {
        EXPECT_THAT(ports, IsEmpty());
    }
}

// A port needs its base and the two registers after it: 65533 + 2 = 65535 still fits, 65534 + 2 =
// 65536 does not. 70000 must not wrap to 4464 in 16 bits, nor -1 to 65535. A number has to end at
// a blank or at the end of the file, so "888abc" is no number even though it starts with one.
INSTANTIATE_TEST_SUITE_P(
    Contents, BaseAddr,
    ::testing::Values(BaseAddrCase{"BaseAndEcpBase", "888\t1912\n", 888},
                      BaseAddrCase{"BaseAndNoEcp", "632\t0\n", 632},
                      BaseAddrCase{"BaseAlone", "956", 956},
                      BaseAddrCase{"LeadingBlanks", "  \t888 1912\n", 888},
                      BaseAddrCase{"HighestServableBase", "65533\t0\n", 65533},
                      BaseAddrCase{"RegistersPastThePortSpace", "65534\t0\n", std::nullopt},
                      BaseAddrCase{"BeyondThePortSpace", "70000\t0\n", std::nullopt},
                      BaseAddrCase{"NotANumber", "abc\n", std::nullopt},
                      BaseAddrCase{"NumberGluedToText", "888abc\n", std::nullopt},
                      BaseAddrCase{"Negative", "-1\t0\n", std::nullopt},
                      BaseAddrCase{"Empty", "", std::nullopt}),
    testing::RowName());

// Sorting by text would put parport10 before parport2, so the number after the prefix has to be
// compared as a number.
TEST(ListParallelPorts, TakesOnlyParportDirectoriesInNumericOrder) {
    testing::TempDir dir;
    WriteFile(dir / "parport10" / "base-addr", "956\n");
    WriteFile(dir / "parport2" / "base-addr", "632\n");
    WriteFile(dir / "parport0" / "base-addr", "888\n");
    WriteFile(dir / "default" / "spintime", "500\n");
    // This entry and the next hold usable base addresses, so nothing but the directory name can
    // exclude them: a number must follow "parport".
    WriteFile(dir / "parportx" / "base-addr", "1000\n");
    WriteFile(dir / "parport" / "base-addr", "1004\n");
    std::filesystem::create_directories(dir / "parport3");  // no base-addr
    const auto ports = ListParallelPorts(dir.path());
    std::vector<std::pair<std::string, int>> seen;
    seen.reserve(ports.size());
    for (const auto& p : ports) {
        seen.emplace_back(p.name, p.base);
    }
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int>{"parport0", 888},
                                  std::pair<std::string, int>{"parport2", 632},
                                  std::pair<std::string, int>{"parport10", 956}));
}

TEST(ListParallelPorts, MissingTreeGivesNone) {
    testing::TempDir dir;
    EXPECT_THAT(ListParallelPorts(dir / "absent"), IsEmpty());
}

TEST(ListParallelPorts, ThisMachineReadsTheKernelTree) {
    // The real machine's ports are unknown to the test, so it can only demand that the call
    // without an argument agrees with one naming the default root, and that a missing root gives
    // an empty list.
    const auto root = SystemPaths{}.parportRoot;
    const auto ports = ListParallelPorts();
    if (!std::filesystem::exists(root)) {
        EXPECT_THAT(ports, IsEmpty());
    }
    EXPECT_EQ(ports.size(), ListParallelPorts(root).size());
}

// Port 0 is served by ppdev, which is tried first, so the refusals set for direct and devport do
// not show in its entry. Port 1 fails with all three, and its problem collects the reason of each
// backend along with the advice.
TEST(DescribeParallelPorts, NamesTheServingBackendOrTheProblem) {
    FakeMachine machine;
    machine.AddParport(0, "888\t1912\n");
    machine.AddParport(1, "632\n");
    // Open errors are keyed by device path, so this one blocks the second port alone, while
    // grantError and portFileError hold for the whole machine.
    machine.kernel->openErrors[machine.Device(1)] = EACCES;
    machine.kernel->grantError = EPERM;
    machine.kernel->portFileError = EACCES;
    const auto found = DescribeParallelPorts(machine.env);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].port.name, "parport0");
    EXPECT_EQ(found[0].device, machine.Device(0).string());
    EXPECT_EQ(found[0].backend, "ppdev");
    // A served port has a backend and no problem; a port nobody serves has the reverse.
    EXPECT_EQ(found[0].problem, "");
    EXPECT_EQ(found[1].port.base, 632);
    EXPECT_EQ(found[1].backend, "");
    EXPECT_THAT(found[1].problem, HasSubstr("ppdev: no permission"));
    EXPECT_THAT(found[1].problem, HasSubstr("direct: "));
    EXPECT_THAT(found[1].problem, HasSubstr("devport: "));
    EXPECT_THAT(found[1].problem, HasSubstr("Join the lp group"));
    EXPECT_THAT(found[1].problem, HasSubstr("VESKO_PORT_ACCESS=sim"));
}

TEST(DescribeParallelPorts, ProbesWithoutTouchingRegistersAndGivesEverythingBack) {
    FakeMachine machine;
    auto lpt = machine.AddParport(0, "888\n");
    // With the ppdev node missing, the probe has to go on to direct, whose grants succeed.
    machine.kernel->openErrors[machine.Device(0)] = ENOENT;
    machine.kernel->grantError = 0;
    const auto found = DescribeParallelPorts(machine.env);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].backend, "direct");
    // Probing asks for a grant to learn whether direct would work. The count must return to 0, or
    // merely listing the ports would leave access rights behind.
    EXPECT_EQ(machine.kernel->outstandingGrants, 0);
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
    EXPECT_EQ(lpt->claims, 0);
}

// A port as the kernel of a machine with a printer shows it: lp registered and holding the port,
// ppdev registered beside it, and the printer's device ID read at boot.
void WriteFullPort(const std::filesystem::path& dir) {
    WriteFile(dir / "base-addr", "888\t1912\n");
    WriteFile(dir / "modes", "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
    WriteFile(dir / "irq", "7\n");
    // "active" is a plain file beside the driver directories, so a reader that lists drivers must
    // take directories only.
    WriteFile(dir / "devices" / "active", "lp\n");
    // The content does not matter here; writing the file brings the driver's directory into being.
    WriteFile(dir / "devices" / "lp" / "timeslice", "200\n");
    WriteFile(dir / "devices" / "ppdev0" / "timeslice", "200\n");
    WriteFile(dir / "autoprobe",
              "CLASS:PRINTER;\nMODEL:LaserJet 4;\nMANUFACTURER:Hewlett-Packard;\n");
}

TEST(ReadParportDetails, ReadsModesInterruptDriversAndDeviceId) {
    testing::TempDir dir;
    WriteFullPort(dir / "parport0");
    const ParportDetails d = ReadParportDetails(dir / "parport0");
    // The line is split at commas and the order kept, without the closing newline sticking to
    // "ECP".
    EXPECT_THAT(d.modes, ElementsAre("PCSPP", "TRISTATE", "COMPAT", "EPP", "ECP"));
    EXPECT_TRUE(HasMode(d, "TRISTATE"));
    EXPECT_FALSE(HasMode(d, "DMA"));
    EXPECT_EQ(d.irq, 7);
    EXPECT_THAT(d.drivers, ElementsAre("lp", "ppdev0"));
    EXPECT_EQ(d.active, "lp");
    // The probe file has one field per line; the lines are joined with single blanks and no blank
    // is left at the end.
    EXPECT_EQ(d.deviceId, "CLASS:PRINTER; MODEL:LaserJet 4; MANUFACTURER:Hewlett-Packard;");
    // Files that exist but are left out are named in unread, so a complete port has none.
    EXPECT_THAT(d.unread, IsEmpty());
}

struct DetailCase {
    const char* name;
    const char* file;  // relative to parport0; written over the full port
    std::string content;
    // Rows look at different fields of the result, so each brings its own check instead of an
    // expected value.
    std::function<void(const ParportDetails&)> check;
};

class ParportDetail : public ::testing::TestWithParam<DetailCase> {};

TEST_P(ParportDetail, IsReadAsTheKernelMeansIt) {
    testing::TempDir dir;
    WriteFullPort(dir / "parport0");
    // Mostly replaces a file of the full port; autoprobe0 is not among those and is added beside
    // autoprobe.
    WriteFile(dir / "parport0" / GetParam().file, GetParam().content);
    GetParam().check(ReadParportDetails(dir / "parport0"));
}

// The two bound rows meet at the limit. One 'A' more than kProcFileLimit and the file is dropped
// whole and named with the bound of 4096. With kProcFileLimit - 2 blanks plus "5\n" the length is
// exactly the limit, and the digit at its very end must still be read. The irq rows treat "-1" and
// "7x" alike as no interrupt.
INSTANTIATE_TEST_SUITE_P(
    Files, ParportDetail,
    ::testing::Values(DetailCase{"NoInterruptIsMinusOne", "irq", "-1\n",
                                 [](const ParportDetails& d) { EXPECT_EQ(d.irq, std::nullopt); }},
                      DetailCase{"InterruptGluedToTextIsNoNumber", "irq", "7x\n",
                                 [](const ParportDetails& d) { EXPECT_EQ(d.irq, std::nullopt); }},
                      DetailCase{"NoneActiveIsNoHolder", "devices/active", "none\n",
                                 [](const ParportDetails& d) { EXPECT_EQ(d.active, ""); }},
                      DetailCase{"PlainSppHasNoTristate", "modes", "PCSPP\n",
                                 [](const ParportDetails& d) {
                                     EXPECT_THAT(d.modes, ElementsAre("PCSPP"));
                                     EXPECT_FALSE(HasMode(d, "TRISTATE"));
                                 }},
                      DetailCase{"EmptyProbeLeavesTheIdEmpty", "autoprobe", "",
                                 [](const ParportDetails& d) { EXPECT_EQ(d.deviceId, ""); }},
                      DetailCase{"PortsOwnIdComesBeforeADaisyChainedOne", "autoprobe0",
                                 "CLASS:PRINTER;\nMODEL:Stylus;\n",
                                 [](const ParportDetails& d) {
                                     EXPECT_THAT(d.deviceId, HasSubstr("LaserJet"));
                                 }},
                      DetailCase{"OversizedModesFileIsLeftOutAndNamed", "modes",
                                 std::string(kProcFileLimit + 1, 'A'),
                                 [](const ParportDetails& d) {
                                     EXPECT_THAT(d.modes, IsEmpty());
                                     EXPECT_THAT(d.unread,
                                                 ElementsAre(HasSubstr("modes: longer than 4096")));
                                 }},
                      DetailCase{"FileOfExactlyTheBoundIsRead", "irq",
                                 std::string(kProcFileLimit - 2, ' ') + "5\n",
                                 [](const ParportDetails& d) { EXPECT_EQ(d.irq, 5); }}),
    testing::RowName());

TEST(ReadParportDetails, DaisyChainedIdIsTakenWhenThePortHasNone) {
    testing::TempDir dir;
    WriteFullPort(dir / "parport0");
    // An empty autoprobe counts as no ID, which lets autoprobe0 supply it; when both hold text,
    // autoprobe wins.
    WriteFile(dir / "parport0" / "autoprobe", "");
    WriteFile(dir / "parport0" / "autoprobe0", "CLASS:PRINTER;\nMODEL:Stylus;\n");
    EXPECT_EQ(ReadParportDetails(dir / "parport0").deviceId, "CLASS:PRINTER; MODEL:Stylus;");
}

TEST(ReadParportDetails, MissingFilesGiveNothingAndNoComplaint) {
    testing::TempDir dir;
    WriteFile(dir / "parport0" / "base-addr", "888\n");
    const ParportDetails d = ReadParportDetails(dir / "parport0");
    EXPECT_THAT(d.modes, IsEmpty());
    EXPECT_EQ(d.irq, std::nullopt);
    EXPECT_THAT(d.drivers, IsEmpty());
    EXPECT_EQ(d.deviceId, "");
    // A missing file is an ordinary state and is not reported, unlike one that is too long.
    EXPECT_THAT(d.unread, IsEmpty());
}

TEST(ReadParportDetails, OversizedBaseAddrIsNoPort) {
    testing::TempDir dir;
    // The file is four bytes over the limit, and its first part alone would give a valid 888. It
    // must be rejected whole, not cut at the limit and parsed.
    WriteFile(dir / "parport0" / "base-addr", "888" + std::string(kProcFileLimit, ' ') + "\n");
    EXPECT_THAT(ListParallelPorts(dir.path()), IsEmpty());
}

TEST(DescribeParallelPorts, CarriesWhatTheKernelTellsOfEachPort) {
    FakeMachine machine;
    machine.AddParport(0, "888\t1912\n");
    // AddParport makes the port known to the fake kernel; this fills the same directory with the
    // remaining files.
    WriteFullPort(machine.env.paths.parportRoot / "parport0");
    const auto found = DescribeParallelPorts(machine.env);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].details.irq, 7);
    EXPECT_EQ(found[0].details.active, "lp");
    EXPECT_THAT(found[0].details.modes, ::testing::Contains("TRISTATE"));
}

TEST(ListUsbPrinters, ListsLpNodesInNumericOrderWithTheirStatus) {
    FakeMachine machine;
    const auto usb = machine.env.paths.devRoot / "usb";
    WriteFile(usb / "lp10", "");
    WriteFile(usb / "lp0", "");
    WriteFile(usb / "lp1", "");
    // Neither this node nor "lpx" may be listed: the name must be lp followed by a number.
    WriteFile(usb / "hiddev0", "");
    WriteFile(usb / "lpx", "");
    machine.kernel->printerStatus[usb / "lp0"] = 0x18;
    machine.kernel->printerStatus[usb / "lp10"] = 0x38;
    // A printer whose status cannot be read stays in the list, with no status and a problem that
    // says what to do, so the user learns that it exists.
    machine.kernel->printerErrors[usb / "lp1"] = EACCES;
    const auto printers = ListUsbPrinters(machine.env);
    ASSERT_EQ(printers.size(), 3u);
    EXPECT_EQ(printers[0].device, (usb / "lp0").string());
    EXPECT_EQ(printers[0].status, 0x18);
    EXPECT_EQ(printers[0].problem, "");
    EXPECT_EQ(printers[1].device, (usb / "lp1").string());
    EXPECT_EQ(printers[1].status, std::nullopt);
    EXPECT_THAT(printers[1].problem, HasSubstr("join the lp group"));
    // Numeric order again: by text, lp10 would come before a node such as lp2.
    EXPECT_EQ(printers[2].device, (usb / "lp10").string());
    EXPECT_EQ(printers[2].status, 0x38);
}

TEST(ListUsbPrinters, NoUsbFolderGivesNone) {
    FakeMachine machine;
    EXPECT_THAT(ListUsbPrinters(machine.env), IsEmpty());
}

}  // namespace
}  // namespace portio
