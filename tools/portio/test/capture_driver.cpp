// The other program of the capture's end-to-end tests: drives the simulated port (the backend and
// file of VESKO_PORT_ACCESS and VESKO_SIM_FILE) with exact timing while `portio capture` watches.
//
//   capture_driver print BASE TEXT   each byte on the data lines, then an nStrobe pulse (low,
//                                    then high), 25 ms per step; one more pulse at the end, since
//                                    a strobe-clocked decoder closes a byte at the next edge
//   capture_driver toggle BASE COUNT MICROSECONDS
//                                    COUNT changes of D0, each at least MICROSECONDS after the
//                                    one before
//   capture_driver strobes BASE COUNT MICROSECONDS
//                                    COUNT strobe pulses, data 1, 2, 3..., each at least
//                                    MICROSECONDS after the one before, with the interrupt enable
//                                    bit (control bit 4) set as a printer port's interrupt needs,
//                                    and left set: put the control byte back afterwards
//   capture_driver handshake BASE COUNT
//                                    COUNT bytes the way a hasty printer port sends them: the
//                                    byte on the data lines, nStrobe low 100 ns later for 1 us,
//                                    the byte held 9 us more, every 10 us; the bytes are
//                                    HandshakeByte(0), (1)... Then one more pulse, since a
//                                    strobe-clocked decoder closes a byte at the next edge. The
//                                    times are kept by spinning on the clock; a step that came
//                                    late waits its whole time again from there
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "portio/connector.h"
#include "portio/portio.h"

namespace {

uint64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000U + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepUntil(uint64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000U);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000U);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// The register value that puts one line at a level, the other bits as they are.
uint8_t WithLevel(portio::PortAccess& port, uint16_t base, const char* name, bool level) {
    const portio::Line& line = *portio::LineNamed(name);
    portio::Registers regs;
    const auto at = static_cast<uint16_t>(base + static_cast<int>(line.reg));
    regs[line.reg] = port.ReadByte(at);
    portio::SetLevel(line, level, regs);
    return regs[line.reg];
}

// Spins until `ns` after `from`: sleeping would wake microseconds late.
void SpinUntil(uint64_t ns) {
    while (Now() < ns) {
    }
}

// Neighbours always differ, and every bit moves often.
uint8_t HandshakeByte(long i) {
    return static_cast<uint8_t>(i * 73 + 11);
}

void Strobe(portio::PortAccess& port, uint16_t base, bool level) {
    port.WriteByte(static_cast<uint16_t>(base + 2), WithLevel(port, base, "nStrobe", level));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if ((mode != "print" || argc != 4) && ((mode != "toggle" && mode != "strobes") || argc != 5) &&
        (mode != "handshake" || argc != 4)) {
        std::cerr << "usage: capture_driver print BASE TEXT | toggle|strobes BASE COUNT "
                     "MICROSECONDS | handshake BASE COUNT\n";
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        auto port = portio::Open(portio::Resolve({}));
        const auto base = static_cast<uint16_t>(std::stoi(argv[2]));
        // Each step waits its time after the write before it, never less: a driver that was kept
        // off the processor must not catch up with changes closer together than asked.
        uint64_t written = Now();
        auto after = [&](uint64_t ns) {
            SleepUntil(written + ns);
            written = Now();
        };
        if (mode == "print") {
            constexpr uint64_t kStep = 25'000'000;
            Strobe(*port, base, true);
            const std::string text = argv[3];
            for (std::size_t i = 0; i <= text.size(); ++i) {
                if (i < text.size()) {
                    port->WriteByte(base, static_cast<uint8_t>(text[i]));
                }
                after(kStep);
                Strobe(*port, base, false);
                after(kStep);
                Strobe(*port, base, true);
                after(kStep);
            }
            return 0;
        }
        const long count = std::stol(argv[3]);
        if (mode == "handshake") {
            const auto control = static_cast<uint16_t>(base + 2);
            constexpr uint8_t kIdle = 0x0C;  // nInit high, nSelectIn low, nStrobe high
            constexpr uint64_t kSetUp = 100, kWidth = 1'000, kPeriod = 10'000;
            port->WriteByte(control, kIdle);
            after(1'000'000);
            // Each write is waited for until other processors see it, so a set-up time counts
            // from the data as the capture can read it, not from a write still on its way.
            auto put = [&port](uint16_t at, uint8_t v) {
                port->WriteByte(at, v);
                std::atomic_thread_fence(std::memory_order_seq_cst);
            };
            for (long i = 0; i <= count; ++i) {
                const uint64_t start = Now();
                put(base, HandshakeByte(i));
                SpinUntil(Now() + kSetUp);
                put(control, kIdle | 0x01);
                SpinUntil(Now() + kWidth);
                put(control, kIdle);
                // A pulse that came late still leaves the byte its hold time, never a blip of
                // nStrobe high before the next one.
                SpinUntil(std::max(start + kPeriod, Now() + kPeriod - kSetUp - kWidth));
            }
            return 0;
        }
        const uint64_t period = std::stoull(argv[4]) * 1000;
        if (mode == "strobes") {
            const auto control = static_cast<uint16_t>(base + 2);
            // nInit high, nSelectIn low (a selected printer) and the interrupt enabled; bit 0
            // set is nStrobe low. Nothing is written before the first pulse: on an emulated
            // port a control write with nStrobe high raises the interrupt, so an idle write
            // would be one interrupt more than the pulses.
            constexpr uint8_t kIdle = 0x1C;
            for (long i = 0; i < count; ++i) {
                after(period);
                port->WriteByte(base, static_cast<uint8_t>(i + 1));
                port->WriteByte(control, kIdle | 0x01);
                port->WriteByte(control, kIdle);
                // A printing program reads the status for the acknowledge; an emulated port
                // also lowers its interrupt line then, so the next pulse's is a new edge.
                port->ReadByte(static_cast<uint16_t>(base + 1));
            }
            return 0;
        }
        uint8_t data = port->ReadByte(base);
        for (long i = 0; i < count; ++i) {
            after(period);
            data ^= 1;
            port->WriteByte(base, data);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "capture_driver: " << e.what() << "\n";
        return 1;
    }
}
