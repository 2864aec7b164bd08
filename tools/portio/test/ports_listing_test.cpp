// `portio ports` as the user reads it, and the capture's options that turn lines into inputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/status.h"
#include "capture.h"
#include "cli.h"
#include "kittest/row_name.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a port that ppdev serves and leaves details at its defaults, so that a test sets only the
// facts it wants to see in the listing.
portio::ParallelPortStatus Port(const std::string& name, uint16_t base) {
    portio::ParallelPortStatus s;
    s.port = {name, base};
    s.device = "/dev/" + name;
    s.backend = "ppdev";
    return s;
}

// One port has its details filled in and the other only its modes, so a single listing shows both
// the facts and the words that stand in for missing ones.
TEST(PrintPorts, ShowsModesInterruptDriversAndDeviceIdOfEachPort) {
    auto lpt1 = Port("parport0", 888);
    lpt1.details.modes = {"PCSPP", "TRISTATE", "EPP"};
    lpt1.details.irq = 7;
    lpt1.details.drivers = {"lp", "ppdev0"};
    lpt1.details.active = "lp";
    lpt1.details.deviceId = "CLASS:PRINTER; MODEL:LaserJet 4;";
    auto lpt2 = Port("parport1", 632);
    lpt2.details.modes = {"PCSPP"};
    std::ostringstream out;
    portiocli::PrintPorts({lpt1, lpt2}, {}, out);
    const std::string text = out.str();
    // Matching the four lines as one string also fixes their order and that nothing comes between
    // them. Modes are joined by a bare comma, drivers by a comma and a space.
    EXPECT_THAT(text, HasSubstr("parport0  base 888 (0x378)  /dev/parport0  served by ppdev\n"
                                "  modes PCSPP,TRISTATE,EPP  interrupt 7\n"
                                "  drivers lp, ppdev0, held now by lp\n"
                                "  IEEE 1284 device ID CLASS:PRINTER; MODEL:LaserJet 4;\n"));
    // The interrupt, drivers, holder and device ID were never set for this port; the listing must
    // say so in words instead of leaving the lines out.
    EXPECT_THAT(text, HasSubstr("parport1  base 632 (0x278)  /dev/parport1  served by ppdev\n"
                                "  modes PCSPP  interrupt none (the kernel polls the port)\n"
                                "  drivers none registered, none holds the port now\n"
                                "  IEEE 1284 device ID none read by the kernel\n"));
    // The advice belongs to an empty port list only; the next test expects it there.
    EXPECT_THAT(text, Not(HasSubstr("knows no parallel port")));
}

TEST(PrintPorts, SaysAUsbAdapterCannotBeDrivenLineByLineAndShowsItsStatus) {
    std::ostringstream out;
    // 0x38 has bits 5, 4 and 3 set, which the listing spells out as paper out, selected and no
    // error. The second adapter has no status, so its reason, here "no", is printed in that place.
    portiocli::PrintPorts({}, {{"/dev/usb/lp0", 0x38, ""}, {"/dev/usb/lp1", std::nullopt, "no"}},
                          out);
    const std::string text = out.str();
    // Without a kernel port the advice to load the driver still comes first.
    EXPECT_THAT(text, HasSubstr("knows no parallel port"));
    EXPECT_THAT(text, HasSubstr("/dev/usb/lp0  USB printer adapter  status 0x38 (paper out, "
                                "selected, no error)\n"));
    EXPECT_THAT(text, HasSubstr("/dev/usb/lp1  USB printer adapter  no\n"));
    EXPECT_THAT(text, HasSubstr("its lines cannot be set or read one by one"));
}

// An unread file must be reported with its reason; otherwise its missing value would look like a
// fact about the port.
TEST(PrintPorts, NamesFilesThatWereNotRead) {
    auto lpt1 = Port("parport0", 888);
    lpt1.details.unread = {"modes: longer than 4096 bytes"};
    std::ostringstream out;
    portiocli::PrintPorts({lpt1}, {}, out);
    EXPECT_THAT(out.str(), HasSubstr("  not read: modes: longer than 4096 bytes\n"));
}

struct InputFlagsRow {
    const char* name;
    std::vector<std::string> args;
    bool dataIn;
    bool controlIn;
};

class CaptureInputFlags : public ::testing::TestWithParam<InputFlagsRow> {};

// Checking the output name as well proves that a flag does not swallow the word after it: in
// "--data-in --output o.vcd" the option --output must still be seen.
TEST_P(CaptureInputFlags, AreFlagsWithoutValues) {
    portiocli::CaptureCommand c;
    const base::Status parsed = portiocli::ParseCaptureArgs(GetParam().args, &c);
    ASSERT_TRUE(parsed.IsOk()) << parsed.Message();
    EXPECT_EQ(c.dataIn, GetParam().dataIn);
    EXPECT_EQ(c.controlIn, GetParam().controlIn);
    EXPECT_EQ(c.output, "o.vcd");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureInputFlags,
    ::testing::Values(
        InputFlagsRow{"Neither", {"--output", "o.vcd"}, false, false},
        InputFlagsRow{"DataBeforeOutput", {"--data-in", "--output", "o.vcd"}, true, false},
        InputFlagsRow{"ControlAfterOutput", {"--output", "o.vcd", "--control-in"}, false, true},
        InputFlagsRow{"Both", {"--control-in", "--data-in", "--output=o.vcd"}, true, true}),
    kittest::RowName{});

// A value is refused even when it would mean "on", so nobody can write "=0" and believe the flag
// is off.
TEST(CaptureInputFlags, TakeNoValue) {
    portiocli::CaptureCommand c;
    const base::Status parsed =
        portiocli::ParseCaptureArgs({"--data-in=1", "--output", "o.vcd"}, &c);
    EXPECT_FALSE(parsed.IsOk());
    EXPECT_THAT(parsed.Message(), HasSubstr("--data-in takes no value"));
}

}  // namespace

namespace {

// One way the simulation can have been chosen and set up, with the texts the listing must and must
// not contain.
struct SimListingRow {
    const char* name;
    portio::Choice::From from;
    // An empty string means that the setting is absent. The filled ones are expected back in the
    // listing as written, such as "13:1" after "stuck".
    std::string plug, stuck, shorts;
    bool kernelPort;
    std::vector<std::string> says;
    // Keeps the explanations apart: a user who chose by registry must not be told about the
    // environment variable, nor the other way round.
    std::vector<std::string> saysNot;
};

class SimulatedPorts : public ::testing::TestWithParam<SimListingRow> {};

// Checks first what holds for each row, namely the three simulated bases, their modes and the file
// they live in, and then the row's own texts.
TEST_P(SimulatedPorts, AreNamedWithTheirModesAndHowTheyWereChosen) {
    const SimListingRow& row = GetParam();
    portio::Choice choice{"sim", "ports.sim"};
    choice.backendFrom = row.from;
    choice.simPlug = row.plug;
    choice.simStuck = row.stuck;
    choice.simShort = row.shorts;
    std::vector<portio::ParallelPortStatus> kernel;
    // The kernel's port is handed in as data, so the result does not depend on the ports of the
    // machine that runs the test.
    if (row.kernelPort) {
        kernel.push_back(Port("parport0", 888));
    }
    std::ostringstream out;
    portiocli::PrintSimulatedPorts(choice, kernel, {}, out);
    const std::string text = out.str();
    for (const char* base : {"888 (0x378)", "632 (0x278)", "956 (0x3bc)"}) {
        EXPECT_THAT(text, HasSubstr("simulated  base " + std::string(base) + "  served by sim\n"))
            << text;
    }
    EXPECT_THAT(text, HasSubstr("  modes PCSPP,TRISTATE  interrupt raised by a program playing "
                                "the device (a count at 1916)\n"));
    EXPECT_THAT(text, HasSubstr("ports of ports.sim, not the kernel's"));
    for (const std::string& s : row.says) {
        EXPECT_THAT(text, HasSubstr(s));
    }
    for (const std::string& s : row.saysNot) {
        EXPECT_THAT(text, Not(HasSubstr(s)));
    }
    // Most rows pass no kernel port, which makes PrintPorts advise loading the driver. Here that
    // advice would mislead, since the simulated ports are the ones in use.
    EXPECT_THAT(text, Not(HasSubstr("knows no parallel port")));
}

// The two ways of choosing need different remedies, unsetting a variable or running olereg, so
// each row looks for its own. The last row has the kernel port follow its heading directly, in the
// same form PrintPorts gives it, so that it cannot be taken for a port in use.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatedPorts,
    ::testing::Values(
        SimListingRow{"chosen_by_the_environment",
                      portio::Choice::From::Environment,
                      "",
                      "",
                      "",
                      false,
                      {"chosen by the environment variable VESKO_PORT_ACCESS=sim.\n",
                       "unset VESKO_PORT_ACCESS or set it to auto"},
                      {"registry", "loopback plug", "The kernel's ports"}},
        SimListingRow{"chosen_by_the_registry",
                      portio::Choice::From::Registry,
                      "",
                      "",
                      "",
                      false,
                      {"chosen by the registry value HKEY_CURRENT_USER\\Software\\VESKO\\"
                       "PortAccess (sim).\n",
                       "olereg --set 'HKEY_CURRENT_USER\\Software\\VESKO' PortAccess auto\n"},
                      {"VESKO_PORT_ACCESS"}},
        SimListingRow{"with_a_plug_and_faults",
                      portio::Choice::From::Environment,
                      "B",
                      "13:1",
                      "2-3",
                      false,
                      {"  loopback plug B; stuck 13:1; shorted 2-3\n"},
                      {}},
        SimListingRow{"beside_a_kernel_port",
                      portio::Choice::From::Registry,
                      "",
                      "",
                      "",
                      true,
                      {"The kernel's ports, which nothing uses while the simulation is chosen:\n"
                       "parport0  base 888 (0x378)  /dev/parport0  served by ppdev\n"},
                      {}}),
    kittest::RowName{});

}  // namespace
