// Command-line parsing of `portio selftest`.
#include <gtest/gtest.h>

#include "base/status.h"
#include "cli.h"

namespace {

using portiocli::Command;

// One row of the table below. For a refused row only `ok` and `error` count: `address` and
// `wiring` are fillers that the loop never compares.
struct SelfTestArgsCase {
    const char* what;
    std::vector<std::string> args;
    bool ok;
    int64_t address;
    std::string wiring;
    std::string error;  // part of the reason, for refused rows
};

TEST(ParseSelfTestArgs, TakesAnAddressAndAWiring) {
    // The upper limit of 65533 leaves room for the control register two ports above the base:
    // 65533 + 2 is 65535, the last 16-bit port number, while 65534 + 2 would run past it.
    const SelfTestArgsCase cases[] = {
        {"defaults are LPT1 and auto", {"selftest"}, true, 888, "auto", ""},
        {"address in hex", {"selftest", "--address", "0x278"}, true, 0x278, "auto", ""},
        {"address with equals", {"selftest", "--address=956"}, true, 956, "auto", ""},
        {"wiring of either case", {"selftest", "--wiring", "b"}, true, 888, "B", ""},
        {"wiring auto spelt large", {"selftest", "--wiring=AUTO"}, true, 888, "auto", ""},
        {"both", {"selftest", "--wiring", "A", "--address", "632"}, true, 632, "A", ""},
        {"unknown wiring", {"selftest", "--wiring", "C"}, false, 0, "", "A, B or auto, not C"},
        {"wiring missing", {"selftest", "--wiring"}, false, 0, "", "--wiring needs"},
        {"address no number", {"selftest", "--address", "lpt1"}, false, 0, "", "not lpt1"},
        {"address whose control register is no port",
         {"selftest", "--address", "65534"},
         false,
         0,
         "",
         "0 to 65533"},
        {"negative address", {"selftest", "--address", "-1"}, false, 0, "", "0 to 65533"},
        {"address missing", {"selftest", "--address"}, false, 0, "", "--address needs"},
        {"width is no selftest option", {"selftest", "--bits", "8"}, false, 0, "", "--bits"},
        {"stray word", {"selftest", "888"}, false, 0, "", "not 888"},
    };
    for (const SelfTestArgsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Command for each row, so that an option read for one row cannot pass for a
        // default in the next.
        Command cmd;
        const base::Status parsed = portiocli::ParseArgs(c.args, &cmd);
        const std::string& error = parsed.Message();
        // A wrong verdict ends the whole test here, since the checks after it would have nothing
        // sound to compare.
        ASSERT_EQ(parsed.IsOk(), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(cmd.kind, Command::Kind::SelfTest);
        EXPECT_EQ(cmd.address, c.address);
        EXPECT_EQ(cmd.wiring, c.wiring);
    }
}

// Asking for help counts as a successful parse with its own kind, not as a refusal.
TEST(ParseSelfTestArgs, HelpGivesTheUsage) {
    Command cmd;
    ASSERT_TRUE(portiocli::ParseArgs({"selftest", "--help"}, &cmd).IsOk());
    EXPECT_EQ(cmd.kind, Command::Kind::Help);
    EXPECT_NE(portiocli::Usage().find("portio selftest [--address BASE]"), std::string::npos);
}

}  // namespace
