/*
 * Turns the words after selftest into a Command and carries that Command out against the port
 * backend. The parser fills a local Command, starting from the defaults, and hands it over only
 * once the whole line is accepted or help is asked for. The wiring crosses from parser to runner
 * as text and becomes a selftest::Wiring again before the test. The runner prints the report and
 * folds it into the exit code.
 */
#include "selftest_command.h"

#include <ostream>

#include "options.h"
#include "portchoice/portchoice.h"
#include "portio/portio.h"
#include "selftest/selftest.h"

namespace portiocli {

namespace {

// LPT1, the port a PC gives its first printer port.
constexpr int64_t kDefaultBase = 0x378;
// The control register at base + 2 must be a port too.
constexpr int64_t kHighestBase = 65533;

}  // namespace

base::Status ParseSelfTestArgs(const std::vector<std::string>& args, Command* out) {
    Command c;
    c.kind = Command::Kind::SelfTest;
    c.address = kDefaultBase;
    c.wiring = "auto";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::string value;
        if (option == "-h" || option == "--help") {
            c.kind = Command::Kind::Help;
            *out = c;
            return base::Status::Ok();
        }
        const auto eq = option.find('=');
        // A word without the two dashes skips the table. With no equals sign eq is npos and substr
        // keeps the whole word; "--address=888" is looked up as "--address".
        const OptionEntry* entry =
            option.rfind("--", 0) == 0 ? FindOption("selftest", option.substr(0, eq)) : nullptr;
        if (entry == nullptr) {
            return base::Status::Error("selftest takes " + OptionsText("selftest") + ", not " +
                                       args[i]);
        }
        if (eq != std::string::npos) {
            value = option.substr(eq + 1);
            option = option.substr(0, eq);
        } else {
            if (i + 1 == args.size()) {
                return base::Status::Error(option == "--address"
                                               ? "--address needs a base address, such as 888"
                                               : "--wiring needs A, B or auto");
            }
            // Stepping i here keeps the loop from reading the value as the next option, so even
            // "-h" right after --address counts as its value.
            value = args[++i];
        }
        if (option == "--address") {
            // A base of 65533 puts the control register at 65535, the last 16-bit port. The check
            // also lets RunSelfTest narrow the address to uint16_t without loss.
            if (!ParseNumber(value, &c.address) || c.address < 0 || c.address > kHighestBase) {
                return base::Status::Error(
                    "--address takes the base address of a printer port (0 to 65533, decimal "
                    "or 0x hexadecimal), not " +
                    value);
            }
        } else if (option == "--wiring") {
            const auto wiring = selftest::WiringNamed(value);
            if (!wiring) {
                return base::Status::Error("--wiring takes A, B or auto, not " + value);
            }
            c.wiring = selftest::WiringName(*wiring);
        } else {
            return base::Status::Error("selftest reads no " + option);
        }
    }
    *out = c;
    return base::Status::Ok();
}

int RunSelfTest(const Command& command, std::ostream& out, std::ostream& err) {
    const selftest::Wiring wiring =
        selftest::WiringNamed(command.wiring).value_or(selftest::Wiring::Auto);
    try {
        auto ports = portio::Open(portchoice::Configured());
        const selftest::Report report =
            selftest::Run(*ports, static_cast<uint16_t>(command.address), wiring);
        out << selftest::Format(report);
        // Asked before AllPassed, so that a missing plug gets its own code instead of passing for
        // a good or bad port.
        if (report.NoPlug()) {
            return 2;
        }
        return report.AllPassed() ? 0 : 1;
    } catch (const portio::PortError& e) {
        err << "portio: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace portiocli
