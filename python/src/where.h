// Which printer port a Python script means: the forms `where` takes (a base address, "LPT1" to
// "LPT3", a ppdev device path, or nothing for the first port) turned into the port's base address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pyport {

using Where = std::variant<std::monostate, int64_t, std::string>;

// The base address `where` names for a port reached through `backend` (the opened access's
// PortAccess::Name()). The simulation has printer ports at the classic LPT addresses and nothing
// else, so there a device path /dev/parportN and nothing at all mean LPT(N + 1) and LPT1; on the
// hardware they mean the kernel's parportN and its first port. Throws std::invalid_argument for a
// form that names no port (an address outside 0-65533, an unknown name), and portio::PortError with
// ENOENT when the kernel knows no such port.
uint16_t BaseOf(const Where& where, const std::string& backend);

// The port a number of the classic interface means: the Nth port the kernel knows on the
// hardware, LPT(N + 1) on the simulation.
Where NumberedPort(int64_t number);

}  // namespace pyport
