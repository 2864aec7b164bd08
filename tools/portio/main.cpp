#include <iostream>
#include <string>
#include <vector>

#include "capture.h"
#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "capture") {
        portiocli::CaptureCommand capture;
        std::string error;
        if (!portiocli::ParseCaptureArgs({args.begin() + 1, args.end()}, &capture, &error)) {
            std::cerr << "portio: " << error << "\n" << portiocli::kCaptureUsage;
            return 2;
        }
        if (capture.help) {
            std::cout << portiocli::kCaptureUsage;
            return 0;
        }
        return portiocli::RunCapture(capture, std::cerr);
    }
    portiocli::Command command;
    std::string error;
    if (!portiocli::ParseArgs(args, &command, &error)) {
        std::cerr << "portio: " << error << "\n" << portiocli::kUsage;
        return 2;
    }
    return portiocli::Run(command, std::cout, std::cerr);
}
