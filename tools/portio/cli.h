// portio: reads and writes one I/O port from the command line, through the VESKO control, as any
// host would use it.
//
//   argv --ParseArgs--> Command --Run--> VESKO.VeskoCtrl.1 (created by ProgID through the
//   registry, fresh state, Address / Bits / Value late-bound by dispatch id) --> stdout / stderr
//
// `portio ports` lists the parallel ports the kernel knows, how they would be served and what the
// kernel tells about them, and the USB printer adapters; it needs no component. `portio selftest`
// (selftest_command.h) opens the port itself.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "portio/portio.h"

namespace portiocli {

struct Command {
    enum class Kind { Get, Put, Ports, SelfTest, Help };
    Kind kind = Kind::Help;
    int64_t address = 0;
    int64_t value = 0;
    int bits = 0;        // 8 or 16; 0 leaves the control's default (8)
    std::string wiring;  // selftest: "A", "B" or "auto"
};

// Decimal (with an optional sign) or 0x hexadecimal; false for anything else, including numbers
// beyond 64 bits.
bool ParseNumber(std::string_view text, int64_t* out);

// A one-line reason for a command line that means nothing; *out is set only when it means
// something.
base::Status ParseArgs(const std::vector<std::string>& args, Command* out);

// The synopsis of every command, from the option table, and what the operands mean.
std::string Usage();

// The text of `portio ports`: each parallel port with how it would be served, its modes,
// interrupt, drivers and device ID, then each USB printer adapter with its status.
void PrintPorts(const std::vector<portio::ParallelPortStatus>& ports,
                const std::vector<portio::UsbPrinter>& usb, std::ostream& out);

// The text of `portio ports` when the simulation is chosen: that it is chosen and by what, the
// simulated printer ports with their modes, interrupts and the plug and faults of the choice, how
// to go back to the kernel's ports, and then the kernel's ports (`kernel`), which nothing uses
// meanwhile.
void PrintSimulatedPorts(const portio::Choice& choice,
                         const std::vector<portio::ParallelPortStatus>& kernel,
                         const std::vector<portio::UsbPrinter>& usb, std::ostream& out);

// Carries out the command; returns the exit status (0 success, 1 failure) after writing the
// result to out and every failure, in words that say what to do, to err.
int Run(const Command& command, std::ostream& out, std::ostream& err);

}  // namespace portiocli
