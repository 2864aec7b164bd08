// unpack_extract PACKAGE DEST NAME: extracts one entry with the default chunk size and prints
// "seconds peak_rss_kib" for the extraction (the time of ExtractFile alone, the peak resident
// memory of the whole process).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "unpackage/clsUnPackage.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: unpack_extract PACKAGE DEST NAME\n");
        return 2;
    }
    unpacker::clsUnPackage reader;
    reader.Package(argv[1]);
    reader.Destination(argv[2]);
    if (!reader.Initialise()) {
        std::fprintf(stderr, "unpack_extract: %s is no readable package\n", argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool extracted = reader.ExtractFile(argv[3]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!extracted) {
        std::fprintf(stderr, "unpack_extract: cannot extract %s\n", argv[3]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %ld\n", elapsed.count(), usage.ru_maxrss);
    return 0;
}
