// extract_as_user PACKAGE DESTINATION NAME [extract|remove]: one extraction (the default) or one
// removal, nothing else. The reader's tests run it as other accounts to see what each can and
// cannot replace or remove. The reader's reason for a refusal goes to stderr.
// Exit status: 0 when the call returned true, 1 when it returned false, 2 for a usage error.
#include <cstdio>
#include <string>
#include <string_view>

#include "unpackage/clsUnPackage.h"

int main(int argc, char* argv[]) {
    const std::string_view action = argc == 5 ? argv[4] : "extract";
    if ((argc != 4 && argc != 5) || (action != "extract" && action != "remove")) {
        std::fprintf(stderr, "usage: extract_as_user PACKAGE DESTINATION NAME [extract|remove]\n");
        return 2;
    }
    unpacker::clsUnPackage reader;
    reader.Package(argv[1]);
    reader.Destination(argv[2]);
    const bool done = action == "remove" ? reader.Remove(argv[3]) : reader.ExtractFile(argv[3]);
    if (!done) {
        if (const std::string why = reader.LastError(); !why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
        }
        return 1;
    }
    return 0;
}
