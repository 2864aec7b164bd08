/*
 * Looks pins up in the pin table to toggle single lines, and writes constants to the data port for
 * all eight.
 */
#include "commands.h"

#include <stdexcept>
#include <string>

namespace pinlark {

int toggledValue(int readValue, const PinRow& row) {
    // With weight 4, 165 becomes 161, and toggling again gives 165.
    return readValue ^ row.weight;
}

void toggleLine(int pin, const PortSet& ports) {
    const PinRow& row = pinRow(pin);
    // Must precede ports.of(), which answers Register::None with the control port.
    if (!row.toggles) {
        throw std::invalid_argument("pin " + std::to_string(pin) + " is not an output line");
    }
    PortObject& port = ports.of(row.reg);
    port.putValue(toggledValue(port.value(), row));
}

void setAllOutputs(const PortSet& ports) {
    ports.data.putValue(255);
}

void resetAllOutputs(const PortSet& ports) {
    ports.data.putValue(0);
}

std::optional<int> pinForCharacter(int code) {
    // Unchecked, 304 would narrow to 48, the character '0', and match its key.
    if (code <= 0 || code > 127) {
        return std::nullopt;
    }
    const char c = static_cast<char>(code);
    for (const PinRow& row : pinTable()) {
        if (row.keys.find(c) != std::string_view::npos) {
            return row.pin;
        }
    }
    return std::nullopt;
}

}  // namespace pinlark
