/*
 * Chooses between the capture command, which has its own parser and runner, and the commands that
 * share Command and Run. A command line that cannot be parsed gives status 2 with the usage on
 * stderr.
 */
#include <iostream>
#include <string>
#include <vector>

#include "base/status.h"
#include "capture.h"
#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Capture is split off first because ParseArgs would refuse it as an unknown command.
    if (!args.empty() && args[0] == "capture") {
        portiocli::CaptureCommand capture;
        const base::Status parsed =
            portiocli::ParseCaptureArgs({args.begin() + 1, args.end()}, &capture);
        if (!parsed.IsOk()) {
            std::cerr << "portio: " << parsed.Message() << "\n" << portiocli::CaptureUsage();
            return 2;
        }
        // Requested help goes to stdout and counts as success.
        if (capture.help) {
            std::cout << portiocli::CaptureUsage();
            return 0;
        }
        return portiocli::RunCapture(capture, std::cerr);
    }
    portiocli::Command command;
    const base::Status parsed = portiocli::ParseArgs(args, &command);
    if (!parsed.IsOk()) {
        std::cerr << "portio: " << parsed.Message() << "\n" << portiocli::Usage();
        return 2;
    }
    return portiocli::Run(command, std::cout, std::cerr);
}
