// Command-line parsing of portio.
#include <gtest/gtest.h>

#include <sstream>

#include "base/status.h"
#include "cli.h"

namespace {

using portiocli::Command;

// The accepted rows include numbers that are no port address: -1, 66424 (65536 + 888, which would
// turn into 888 if cut to 16 bits) and 4294967296, which needs more than 32 bits. Range checks are
// therefore left to the callers. The 20-digit number does not fit int64_t and must be refused, not
// clamped.
TEST(ParseNumber, AcceptsDecimalAndHexOnly) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"888", true, 888},
        {"0x378", true, 0x378},
        {"0X3bC", true, 0x3BC},
        {"-1", true, -1},
        {"+5", true, 5},
        {"66424", true, 66424},
        {"4294967296", true, 4294967296LL},
        {"010", true, 10},  // leading zeros are decimal, not octal
        {"", false, 0},
        {"0x", false, 0},
        {"x378", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"0x-5", false, 0},
        {"1e3", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 77, so any write to v by a refused text shows up.
        int64_t v = 77;
        EXPECT_EQ(portiocli::ParseNumber(c.text, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 77) << "a refused text leaves the output alone";
    }
}

// The expected Command for one argument list. In refused rows the fields after ok are fillers that
// the test does not read.
struct ArgsCase {
    const char* what;
    std::vector<std::string> args;
    bool ok;
    Command::Kind kind;
    int64_t address;
    int64_t value;
    // 0 stands for a line without --bits, which keeps it apart from an explicit 8.
    int bits;
};

// The width may come before or after the command word, but ports refuses it. A put to -1 still
// parses, so an address outside the port range is not a parsing error.
TEST(ParseArgs, UnderstandsTheThreeCommandsAndTheWidth) {
    const ArgsCase cases[] = {
        {"get", {"get", "888"}, true, Command::Kind::Get, 888, 0, 0},
        {"get a word", {"get", "0x378", "--bits", "16"}, true, Command::Kind::Get, 0x378, 0, 16},
        {"width before the command",
         {"--bits=8", "get", "889"},
         true,
         Command::Kind::Get,
         889,
         0,
         8},
        {"put", {"put", "888", "165"}, true, Command::Kind::Put, 888, 165, 0},
        {"put a negative address", {"put", "-1", "0x1ff"}, true, Command::Kind::Put, -1, 0x1FF, 0},
        {"ports", {"ports"}, true, Command::Kind::Ports, 0, 0, 0},
        {"help", {"--help"}, true, Command::Kind::Help, 0, 0, 0},
        {"nothing", {}, false, Command::Kind::Help, 0, 0, 0},
        {"unknown command", {"peek", "888"}, false, Command::Kind::Help, 0, 0, 0},
        {"get without address", {"get"}, false, Command::Kind::Help, 0, 0, 0},
        {"put without value", {"put", "888"}, false, Command::Kind::Help, 0, 0, 0},
        {"too many words", {"get", "888", "1"}, false, Command::Kind::Help, 0, 0, 0},
        {"address no number", {"get", "lpt1"}, false, Command::Kind::Help, 0, 0, 0},
        {"value no number", {"put", "888", "high"}, false, Command::Kind::Help, 0, 0, 0},
        {"width other than 8 or 16",
         {"get", "888", "--bits", "32"},
         false,
         Command::Kind::Help,
         0,
         0,
         0},
        {"width missing", {"get", "888", "--bits"}, false, Command::Kind::Help, 0, 0, 0},
        {"unknown option", {"get", "888", "--fast"}, false, Command::Kind::Help, 0, 0, 0},
        {"ports with a width", {"ports", "--bits", "8"}, false, Command::Kind::Help, 0, 0, 0},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.what);
        Command cmd;
        const base::Status parsed = portiocli::ParseArgs(c.args, &cmd);
        ASSERT_EQ(parsed.IsOk(), c.ok) << parsed.Message();
        if (!c.ok) {
            // Wording is left free here; a refusal only has to give some reason.
            EXPECT_FALSE(parsed.Message().empty());
            continue;
        }
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.address, c.address);
        EXPECT_EQ(cmd.value, c.value);
        EXPECT_EQ(cmd.bits, c.bits);
    }
}

// Passes a default-constructed Command, so it also pins down that a Command nobody filled in asks
// for help and touches no port. The usage goes to out with code 0, as it was asked for and is no
// error.
TEST(Run, HelpPrintsTheUsage) {
    Command help;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(portiocli::Run(help, out, err), 0);
    EXPECT_EQ(out.str(), portiocli::Usage());
    EXPECT_TRUE(err.str().empty());
}

}  // namespace
