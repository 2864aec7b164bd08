// mkpackage OUT FILE...: writes a package holding each FILE under its base name.
#include <cstdio>
#include <string>
#include <vector>

#include "PackageWriter.h"

// Returns 2 for a wrong command line and 1 when the package could not be written. Warnings about
// hidden names leave the status unchanged.
int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: mkpackage OUT FILE...\n"
                     "Writes the package OUT holding 1 to 255 files, each under its base name.\n");
        return 2;
    }
    std::vector<mkpackage::PackageInput> inputs;
    for (int i = 2; i < argc; ++i) {
        // The shortened name is what gets stored; the full argument is kept for opening the file
        // and for messages.
        inputs.push_back({mkpackage::BaseName(argv[i]), argv[i]});
    }
    for (const std::string& warning : mkpackage::HiddenNameWarnings(inputs)) {
        std::fprintf(stderr, "mkpackage: warning: %s\n", warning.c_str());
    }
    const std::string error = mkpackage::WritePackage(argv[1], inputs);
    if (!error.empty()) {
        std::fprintf(stderr, "mkpackage: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
