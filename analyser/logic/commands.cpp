/*
 * Carries out the output commands as plain register reads and writes. toggleLine settles a
 * direction first, from the indicator or from PendingToggles where a record exists, and only then
 * reads the port and writes the value from toggledValue. A record stays in force until shown or
 * forget clears it.
 */
#include "commands.h"

#include <stdexcept>
#include <string>

namespace pinlark {

int toggledValue(int readValue, const PinRow& row, bool indicatorLit) {
    // An AsRead line of weight 4 that is dark turns a read 1 into 5. An inverted line of weight 2
    // that is lit counts as 0, so a read 0 becomes 2.
    const bool bitShownAsSet = row.polarity == Polarity::Inverted ? !indicatorLit : indicatorLit;
    return bitShownAsSet ? readValue - row.weight : readValue + row.weight;
}

std::optional<bool> PendingToggles::writtenBit(int pin) const {
    return bits_.at(static_cast<size_t>(pin));
}

void PendingToggles::wrote(int pin, int value) {
    const PinRow& row = pinRow(pin);
    if (row.weight <= 0) {
        return;  // a ground pin: no bit to wait for
    }
    // The byte the port keeps, taken apart by weights as the refresh will take it apart.
    const int byte = ((value % 256) + 256) % 256;
    // For value -4 and weight 4 the byte is 252, and 252 / 4 = 63 is odd, so the bit counts as
    // set.
    bits_.at(static_cast<size_t>(pin)) = (byte / row.weight) % 2 == 1;
}

void PendingToggles::shown(int pin) {
    bits_.at(static_cast<size_t>(pin)).reset();
}

void PendingToggles::forget(Register r) {
    for (const PinRow& row : pinTable()) {
        if (row.reg == r) {
            shown(row.pin);
        }
    }
}

void toggleLine(int pin, const PortSet& ports, const PinDisplay& display, PendingToggles* pending) {
    const PinRow& row = pinRow(pin);
    if (!row.toggles) {
        throw std::invalid_argument("pin " + std::to_string(pin) + " is not an output line");
    }
    bool lit = display.isLit(pin);
    if (pending != nullptr) {
        if (const std::optional<bool> bit = pending->writtenBit(pin)) {
            // What the next refresh will light for the value written.
            lit = row.polarity == Polarity::Inverted ? !*bit : *bit;
        }
    }
    PortObject& port = ports.of(row.reg);
    const int value = toggledValue(port.value(), row, lit);
    port.putValue(value);
    if (pending != nullptr) {
        pending->wrote(pin, value);
    }
}

// Takes no PendingToggles, so records of data lines stay until the caller drops them with
// forget(Register::Data).
void setAllOutputs(const PortSet& ports) {
    ports.data.putValue(255);
}

void resetAllOutputs(const PortSet& ports) {
    ports.data.putValue(0);
}

std::optional<int> pinForCharacter(int code) {
    // Tested before the narrowing to char, where code 304 could otherwise pass for 48, the digit
    // 0.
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
