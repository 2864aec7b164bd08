// extract_as_user PACKAGE DESTINATION NAME: one extraction, nothing else. The reader's tests run
// it as a second account to see what that account can and cannot replace.
// Exit status: 0 when ExtractFile returned true, 1 when it returned false, 2 for a usage error.
#include <cstdio>

#include "clsUnPackage.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: extract_as_user PACKAGE DESTINATION NAME\n");
        return 2;
    }
    unpacker::clsUnPackage reader;
    reader.Package(argv[1]);
    reader.Destination(argv[2]);
    return reader.ExtractFile(argv[3]) ? 0 : 1;
}
