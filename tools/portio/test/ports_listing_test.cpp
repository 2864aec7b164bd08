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

// Builds port descriptions by hand and checks the listing that PrintPorts makes of them, then
// checks the capture flags --data-in and --control-in. The helper below fills in name, base,
// device and backend, and each test adds the details it is about before printing into a string
// stream. No real port is needed, as the listing is made from the values passed in. The flag tests
// go through ParseCaptureArgs, with a table for accepted positions and a separate test for a
// refused value.
portio::ParallelPortStatus Port(const std::string& name, uint16_t base) {
    portio::ParallelPortStatus s;
    s.port = {name, base};
    s.device = "/dev/" + name;
    s.backend = "ppdev";
    return s;
}

// One port has every detail and the other has little beyond its modes, so both the filled wording
// and the wording for absent details are covered.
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
    // Each expected text spans four whole lines, so it also fixes their order, their spacing and
    // that nothing comes between them.
    EXPECT_THAT(text, HasSubstr("parport0  base 888 (0x378)  /dev/parport0  served by ppdev\n"
                                "  modes PCSPP,TRISTATE,EPP  interrupt 7\n"
                                "  drivers lp, ppdev0, held now by lp\n"
                                "  IEEE 1284 device ID CLASS:PRINTER; MODEL:LaserJet 4;\n"));
    EXPECT_THAT(text, HasSubstr("parport1  base 632 (0x278)  /dev/parport1  served by ppdev\n"
                                "  modes PCSPP  interrupt none (the kernel polls the port)\n"
                                "  drivers none registered, none holds the port now\n"
                                "  IEEE 1284 device ID none read by the kernel\n"));
    EXPECT_THAT(text, Not(HasSubstr("knows no parallel port")));
}

// 0x38 is 0x20 + 0x10 + 0x08, the status bits for paper out, selected and no error, which the
// listing spells out in that order. The second adapter has no status, so its text, "no", is
// printed in that place.
TEST(PrintPorts, SaysAUsbAdapterCannotBeDrivenLineByLineAndShowsItsStatus) {
    std::ostringstream out;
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

// A detail that could not be read is reported with its reason and not silently dropped.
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

// Both flags are checked in every row, so a flag that also switched its neighbour would fail.
class CaptureInputFlags : public ::testing::TestWithParam<InputFlagsRow> {};

TEST_P(CaptureInputFlags, AreFlagsWithoutValues) {
    portiocli::CaptureCommand c;
    const base::Status parsed = portiocli::ParseCaptureArgs(GetParam().args, &c);
    ASSERT_TRUE(parsed.IsOk()) << parsed.Message();
    EXPECT_EQ(c.dataIn, GetParam().dataIn);
    EXPECT_EQ(c.controlIn, GetParam().controlIn);
    EXPECT_EQ(c.output, "o.vcd");
}

// The rows place a flag before and after --output, and the last one gives both flags with the
// equals form. A parser that took the next word as a flag's value would swallow --output in the
// second row.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureInputFlags,
    ::testing::Values(
        InputFlagsRow{"Neither", {"--output", "o.vcd"}, false, false},
        InputFlagsRow{"DataBeforeOutput", {"--data-in", "--output", "o.vcd"}, true, false},
        InputFlagsRow{"ControlAfterOutput", {"--output", "o.vcd", "--control-in"}, false, true},
        InputFlagsRow{"Both", {"--control-in", "--data-in", "--output=o.vcd"}, true, true}),
    kittest::RowName{});

// This plain test runs once, outside the table, because the body above requires every row to be
// accepted. Even =1, which might look like switching the flag on, is refused.
TEST(CaptureInputFlags, TakeNoValue) {
    portiocli::CaptureCommand c;
    const base::Status parsed =
        portiocli::ParseCaptureArgs({"--data-in=1", "--output", "o.vcd"}, &c);
    EXPECT_FALSE(parsed.IsOk());
    EXPECT_THAT(parsed.Message(), HasSubstr("--data-in takes no value"));
}

}  // namespace
