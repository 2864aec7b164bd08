// Build-time generator of the fake module's type library resource.
#include <cstdio>

#include "fake_ids.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    return ole::typelib::WriteTypeLibFile(fake::Library(), argv[1]) ? 0 : 1;
}
