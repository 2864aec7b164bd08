// portio selftest [--address BASE] [--wiring A|B|auto]: the loopback self-test of a printer port
// (library selftest), run on the port backend the user configured (portchoice::Configured),
// opened directly rather than through the component, since the test needs three registers at once.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/status.h"
#include "cli.h"

namespace portiocli {

// The arguments after "selftest"; a one-line reason when they mean nothing (*out is then left
// alone).
base::Status ParseSelfTestArgs(const std::vector<std::string>& args, Command* out);

// Prints one line per pin pair and a summary to out. Returns 0 when every pair passes, 1 when a
// pair fails or the port refuses an access (the refusal goes to err), 2 when no plug was found.
int RunSelfTest(const Command& command, std::ostream& out, std::ostream& err);

}  // namespace portiocli
