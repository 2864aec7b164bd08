// Command-line parsing of `portio capture`.
#include <gtest/gtest.h>

#include "base/status.h"
#include "capture.h"
#include "kittest/row_name.h"

namespace {

using portiocli::CaptureCommand;

// One command line and what the parser should make of it. The defaults are the result of a line
// with --output alone, which the first row proves, so a row gives only what differs. Many rows
// fill the fields by position as far as error, so a field inserted before that would shift their
// values; the fields after it are set by name.
struct Row {
    const char* what;
    std::vector<std::string> args;  // after "capture"
    // When false, only error is compared. The base of 888 and the other values in such rows are
    // there to reach the error position and are not checked.
    bool ok;
    uint16_t base = 888;
    // Empty means that no --duration was given. Zero could not say that in a row, since
    // "--duration 0" is itself refused.
    std::optional<double> duration = std::nullopt;
    double rate = 0;
    // Null expects no trigger. The text is the parser's result written out again, not the
    // argument: "11=1" on the command line is expected back as "Busy=1".
    const char* trigger = nullptr;  // TriggerText of the parsed trigger
    const char* output = "out.vcd";
    // An empty string is found in any message, so a refused row has to give a telling part here or
    // it checks no more than the refusal.
    const char* error = "";  // part of the refusal
    double pre = 0;
    // Counted in nanoseconds, so "100ns" is expected as 100; empty when the option is absent.
    std::optional<uint64_t> timescaleNs = std::nullopt;
    portiocli::CaptureFormat format = portiocli::CaptureFormat::Vcd;
    bool ackIrq = false;
    std::optional<int> samplerCpu = std::nullopt;
};

class CaptureArgs : public testing::TestWithParam<Row> {};

// Runs one row through the parser. A refused row ends after the message and the untouched output
// are checked; an accepted one goes on to compare the parsed fields, including those the row left
// at their defaults.
TEST_P(CaptureArgs, ReadOrRefused) {
    const Row& row = GetParam();
    CaptureCommand c;
    // No row expects this name, so it shows both ways: a refusal must leave it standing, and an
    // accepted line must have replaced it.
    c.output = "untouched";
    const base::Status parsed = portiocli::ParseCaptureArgs(row.args, &c);
    const std::string& error = parsed.Message();
    // Stops the row on a mismatch, because the checks below would otherwise look for an error text
    // after a success or read fields after a refusal.
    ASSERT_EQ(parsed.IsOk(), row.ok) << error;
    if (!parsed.IsOk()) {
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        EXPECT_EQ(c.output, "untouched") << "a refused command line leaves the output alone";
        return;
    }
    EXPECT_FALSE(c.help);
    EXPECT_EQ(c.options.base, row.base);
    EXPECT_EQ(c.options.durationSeconds, row.duration);
    // Exact comparison of doubles works here because the values in the rows, such as 10000, 2.5
    // and 0.5, have exact binary forms.
    EXPECT_EQ(c.options.rateHz, row.rate);
    // The trigger is optional, so it is dereferenced only when present; on both sides a missing
    // one becomes the empty string, which makes an unexpected trigger fail as well.
    EXPECT_EQ(c.options.trigger ? capture::TriggerText(*c.options.trigger) : "",
              row.trigger ? row.trigger : "");
    EXPECT_EQ(c.output, row.output);
    EXPECT_EQ(c.options.preSeconds, row.pre);
    EXPECT_EQ(c.timescaleNs, row.timescaleNs);
    EXPECT_EQ(c.format, row.format);
    EXPECT_EQ(c.ackIrq, row.ackIrq);
    EXPECT_EQ(c.options.samplerCpu, row.samplerCpu);
}

// Limits are tested from both sides: base 65533 is accepted and 65534 refused. The nAck conflict
// is given with --ack-irq before and after --trigger, so the refusal must not depend on the order
// of the options. "--trigger=11=1" has to be split at its first equals sign only, leaving "11=1"
// as the value, and 0x278 must come out as 632.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureArgs,
    testing::Values(
        Row{"output alone takes the defaults", {"--output", "out.vcd"}, true},
        Row{.what = "interrupt-timed acknowledges with a trigger on another line",
            .args = {"--ack-irq", "--trigger", "Busy=1", "--output", "out.vcd"},
            .ok = true,
            .trigger = "Busy=1",
            .ackIrq = true},
        Row{.what = "interrupt-timed nAck cannot trigger, by name",
            .args = {"--ack-irq", "--trigger", "nack=fall", "--output", "out.vcd"},
            .ok = false,
            .error = "trigger on another line"},
        Row{.what = "interrupt-timed nAck cannot trigger, by pin",
            .args = {"--trigger", "10=0", "--ack-irq", "--output", "out.vcd"},
            .ok = false,
            .error = "leave out --ack-irq"},
        Row{.what = "ack-irq takes no value",
            .args = {"--ack-irq=yes", "--output", "out.vcd"},
            .ok = false,
            .error = "--ack-irq takes no value"},
        Row{"every option",
            {"--address", "0x278", "--duration", "2.5", "--rate", "10000", "--trigger",
             "nStrobe=fall", "--output", "out.vcd"},
            true,
            632,
            2.5,
            10000,
            "nStrobe=fall"},
        Row{"options with equals signs",
            {"--output=out.vcd", "--address=956", "--trigger=11=1", "--duration=1"},
            true,
            956,
            1.0,
            0,
            "Busy=1"},
        Row{"highest base", {"--address", "65533", "--output", "out.vcd"}, true, 65533},
        Row{"no output", {"--duration", "1"}, false, 888, {}, 0, nullptr, "", "--output FILE"},
        Row{"empty output", {"--output="}, false, 888, {}, 0, nullptr, "", "file name"},
        Row{"option without value", {"--output"}, false, 888, {}, 0, nullptr, "", "needs a value"},
        Row{"base beyond the port space",
            {"--address", "65534", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "65533"},
        Row{"negative base",
            {"--address", "-1", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--address"},
        Row{"base no number",
            {"--address", "lpt1", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--address"},
        Row{"zero duration",
            {"--duration", "0", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--duration"},
        Row{"duration with unit",
            {"--duration", "5s", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--duration"},
        Row{"infinite rate",
            {"--rate", "inf", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--rate"},
        Row{"negative rate",
            {"--rate", "-5", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "--rate"},
        Row{"bad trigger",
            {"--trigger", "D9=1", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "D9"},
        Row{"unknown option",
            {"--bits", "8", "--output", "o"},
            false,
            888,
            {},
            0,
            nullptr,
            "",
            "unknown capture option --bits"},
        Row{"stray word", {"888", "--output", "o"}, false, 888, {}, 0, nullptr, "", "888"},
        Row{.what = "time before the trigger, a timescale and CSV",
            .args = {"--trigger", "nAck=fall", "--pre", "0.5", "--timescale", "100ns", "--format",
                     "csv", "--output", "out.vcd"},
            .ok = true,
            .trigger = "nAck=fall",
            .pre = 0.5,
            .timescaleNs = 100,
            .format = portiocli::CaptureFormat::Csv},
        Row{.what = "vcd by name", .args = {"--format=vcd", "--output=out.vcd"}, .ok = true},
        Row{.what = "the sampler on a processor of its own",
            .args = {"--sampler-cpu", "3", "--output", "out.vcd"},
            .ok = true,
            .samplerCpu = 3},
        Row{.what = "a processor number that is none",
            .args = {"--sampler-cpu", "-1", "--output", "o"},
            .ok = false,
            .error = "--sampler-cpu takes a processor number"},
        Row{.what = "a processor beyond any set",
            .args = {"--sampler-cpu", "100000", "--output", "o"},
            .ok = false,
            .error = "--sampler-cpu takes a processor number"},
        Row{.what = "timescale not a power of ten",
            .args = {"--timescale", "3us", "--output", "o"},
            .ok = false,
            .error = "--timescale: a timescale is 1, 10 or 100 times ns, us, ms or s"},
        Row{.what = "unknown format",
            .args = {"--format", "xml", "--output", "o"},
            .ok = false,
            .error = "--format takes vcd or csv, not xml"},
        Row{.what = "pre without a trigger",
            .args = {"--pre", "1", "--output", "o"},
            .ok = false,
            .error = "give --trigger too"},
        Row{.what = "zero pre",
            .args = {"--trigger", "D0=1", "--pre", "0", "--output", "o"},
            .ok = false,
            .error = "--pre takes a number of seconds above 0"}),
    kittest::RowName{});

// Help has to succeed without --output, although a line that lacks it is otherwise refused.
TEST(CaptureArgsHelp, AsksForHelp) {
    CaptureCommand c;
    ASSERT_TRUE(portiocli::ParseCaptureArgs({"--help"}, &c).IsOk());
    EXPECT_TRUE(c.help);
}

}  // namespace
