/*
 * Turns what a script gives as a port into a 16-bit base address. BaseOf range-checks a number,
 * hands text to FromText, and picks the first port when given neither. Text is tried as an LPT
 * name and then as a device path. A path or a missing choice depends on the backend: "sim" uses
 * the fixed table, any other the kernel's list. Unusable forms throw std::invalid_argument, while
 * a port absent from the kernel's list is a PortError with ENOENT.
 */
#include "where.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "base/text.h"
#include "portio/portio.h"

namespace pyport {

namespace {

// The addresses a PC gives its first three printer ports, which the simulation also uses.
constexpr std::array<uint16_t, 3> kLptBases{0x378, 0x278, 0x3BC};
// The control register at base + 2 must be a port too.
constexpr int64_t kHighestBase = 65533;
constexpr std::string_view kDevicePrefix = "/dev/parport";

bool Simulated(const std::string& backend) {
    return backend == "sim";
}

// Gives text such as "parport0 at 888, parport1 at 632", with the addresses in decimal, or "none"
// for an empty list.
std::string KnownText(const std::vector<portio::ParallelPort>& known) {
    std::string text;
    for (const auto& p : known) {
        text += (text.empty() ? "" : ", ") + p.name + " at " + std::to_string(p.base);
    }
    return text.empty() ? "none" : text;
}

// Being noreturn, it lets KernelPort end in this call without a return value.
[[noreturn]] void NoSuchPort(const std::string& what,
                             const std::vector<portio::ParallelPort>& known) {
    throw portio::PortError(
        what + ", and the kernel knows " + KnownText(known) +
            ". If the machine has the port, load its driver with \"sudo modprobe parport_pc\"; "
            "give its base address for a card the kernel does not list; or choose the "
            "simulation with access=\"sim\" or VESKO_PORT_ACCESS=sim.",
        ENOENT);
}

// N of "/dev/parportN", or nullopt for another text.
std::optional<int64_t> DeviceNumber(std::string_view path) {
    // At least one and at most three digits may follow the prefix, so n stays within 999 and
    // cannot overflow. Leading zeros are accepted: "/dev/parport007" is 7.
    if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix ||
        path.size() == kDevicePrefix.size() || path.size() > kDevicePrefix.size() + 3) {
        return std::nullopt;
    }
    int64_t n = 0;
    for (const char c : path.substr(kDevicePrefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

uint16_t KernelPort(int64_t number) {
    const std::vector<portio::ParallelPort> known = portio::ListParallelPorts();
    // Matched by name, not by place in the list: if the kernel lists only parport1, number 1 finds
    // it and 0 does not.
    const std::string name = "parport" + std::to_string(number);
    for (const auto& p : known) {
        if (p.name == name) {
            return p.base;
        }
    }
    NoSuchPort("There is no parallel port " + std::string(kDevicePrefix) + std::to_string(number),
               known);
}

uint16_t SimulatedPort(int64_t number) {
    if (number < 0 || number >= static_cast<int64_t>(kLptBases.size())) {
        throw std::invalid_argument("the simulation has printer ports 0 to 2 (LPT1 to LPT3), not " +
                                    std::to_string(number));
    }
    return kLptBases[static_cast<std::size_t>(number)];
}

uint16_t FromText(const std::string& text, const std::string& backend) {
    const std::string_view view(text);
    // "lpt2" gives index 1 and so 0x278. These names use the table on every backend, without
    // asking the kernel.
    if (view.size() == 4 &&
        base::EqualsIgnoringAsciiCase(view.substr(0, 3), std::string_view("lpt")) &&
        view[3] >= '1' && view[3] <= '3') {
        return kLptBases[static_cast<std::size_t>(view[3] - '1')];
    }
    if (const std::optional<int64_t> n = DeviceNumber(text)) {
        return Simulated(backend) ? SimulatedPort(*n) : KernelPort(*n);
    }
    throw std::invalid_argument(
        "where takes a base address such as 888 or 0x378, \"LPT1\" to "
        "\"LPT3\", a device such as \"/dev/parport0\", or None; not \"" +
        text + "\"");
}

}  // namespace

uint16_t BaseOf(const Where& where, const std::string& backend) {
    if (const auto* address = std::get_if<int64_t>(&where)) {
        // Checked in 64 bits before the cast, which would otherwise wrap 65536 to 0. The top base
        // 65533 puts the control register at 65535, the last port.
        if (*address < 0 || *address > kHighestBase) {
            throw std::invalid_argument("a port's base address is 0 to " +
                                        std::to_string(kHighestBase) + ", not " +
                                        std::to_string(*address));
        }
        return static_cast<uint16_t>(*address);
    }
    if (const auto* text = std::get_if<std::string>(&where)) {
        return FromText(*text, backend);
    }
    if (Simulated(backend)) {
        return kLptBases[0];
    }
    const std::vector<portio::ParallelPort> known = portio::ListParallelPorts();
    if (known.empty()) {
        NoSuchPort("No port was named", known);
    }
    return known.front().base;
}

// Looks nothing up: it builds a path for BaseOf to resolve later, so 1 becomes "/dev/parport1",
// which is 0x278 on the simulation. The bound of 999 matches the three digits DeviceNumber
// accepts. A number such as 5 passes here, and the simulation refuses it only in SimulatedPort.
Where NumberedPort(int64_t number) {
    if (number < 0 || number > 999) {
        throw std::invalid_argument(
            "a port number is 0 for the first port, 1 for the second and "
            "so on, not " +
            std::to_string(number));
    }
    return std::string(kDevicePrefix) + std::to_string(number);
}

}  // namespace pyport
