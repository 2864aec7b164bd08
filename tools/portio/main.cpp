#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    portiocli::Command command;
    std::string error;
    if (!portiocli::ParseArgs(args, &command, &error)) {
        std::cerr << "portio: " << error << "\n" << portiocli::kUsage;
        return 2;
    }
    return portiocli::Run(command, std::cout, std::cerr);
}
