// The C++ side of the Python module's benchmark (bench_pinlark.py): the same work done through the
// kit's libraries directly, so the script can print Python's cost as a ratio of it.
//
//   bench_python_baseline write N [ACCESS [BASE]]   ns per data register write, N writes
//   bench_python_baseline make PATH MEGABYTES       writes a printer capture of about that size
//   bench_python_baseline read PATH                 seconds of capture::ReadRecording (the
//                                                   reader pinscope opens files with)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "capture/trace.h"
#include "capture/vcd.h"
#include "portchoice/portchoice.h"
#include "portio/portio.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int Write(long count, const char* access, uint16_t base) {
    portio::Choice choice = portchoice::Configured();
    if (access != nullptr) {
        choice.backend = access;
    }
    const auto port = portio::Open(choice);
    port->WriteByte(base, 0);  // the first access opens the device
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        port->WriteByte(base, static_cast<uint8_t>(i));
    }
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    port->WriteByte(base, 0);
    std::printf("%.3f\n", s * 1e9 / static_cast<double>(count));
    return 0;
}

// A host sending bytes to a printer: data, a strobe, Busy while it takes the byte, an acknowledge.
int Make(const std::string& path, long megabytes) {
    constexpr int kStrobe = 0, kData = 1, kAck = 9, kBusy = 10;
    capture::OutputFile output(path);
    capture::VcdWriter writer(output.Take(), path, capture::PortSignalNames(), {"bench capture"});
    capture::SignalLevels levels = (1U << kStrobe) | (1U << kAck);
    writer.Start(levels);
    const auto set = [&](uint64_t t, int bit, bool high) {
        const auto mask = capture::SignalLevels{1} << bit;
        levels = high ? levels | mask : levels & ~mask;
        writer.Change(t, levels);
    };
    // About 110 bytes of file and 8 changes per strobed byte (text, "AB" alternating), so a
    // 50 MB file stays within what the reader keeps.
    const auto bytes = static_cast<uint64_t>(megabytes) * 1'000'000 / 110;
    for (uint64_t i = 0; i < bytes; ++i) {
        const uint64_t t0 = 1000 + i * 500'000;
        const capture::SignalLevels value = (i & 1) != 0 ? 0x42 : 0x41;  // 'B', 'A'
        levels = (levels & ~(capture::SignalLevels{0xff} << kData)) | (value << kData);
        writer.Change(t0, levels);
        set(t0 + 600, kStrobe, false);
        set(t0 + 1200, kStrobe, true);
        set(t0 + 1300, kBusy, true);
        set(t0 + 1800, kAck, false);
        set(t0 + 2000, kAck, true);
        set(t0 + 2100, kBusy, false);
    }
    writer.Finish(1000 + bytes * 500'000);
    output.Commit();
    return 0;
}

int Read(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const capture::Recording recording = capture::ReadRecording(path);
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    std::printf("%.6f %zu\n", s, recording.signals.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "write" && argc >= 3) {
            return Write(std::strtol(argv[2], nullptr, 10), argc > 3 ? argv[3] : nullptr,
                         static_cast<uint16_t>(argc > 4 ? std::strtol(argv[4], nullptr, 0) : 888));
        }
        if (mode == "make" && argc == 4) {
            return Make(argv[2], std::strtol(argv[3], nullptr, 10));
        }
        if (mode == "read" && argc == 3) {
            return Read(argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_python_baseline: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: bench_python_baseline write N [ACCESS [BASE]] | make PATH MEGABYTES | "
                 "read PATH\n");
    return 2;
}
