// The port refresh and the decoding of register values into lit and unlit pins.
//
// A register value is taken apart by subtracting bit weights from the top down (never with bit
// masks), and each tested bit lights or unlights the indicator of its pin according to the pin
// table's polarity. The refresh binds the three port objects to the base address, reads the
// registers and updates the display, in a fixed order of port accesses that other code relies on.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "pintable.h"
#include "port.h"

namespace pinlark {

// The window side of the refresh and the commands: the indicators and the register labels.
class PinDisplay {
public:
    virtual ~PinDisplay() = default;
    virtual bool isLit(int pin) const = 0;
    virtual void setLit(int pin, bool lit) = 0;
    // Sets the text of lblData, lblStatus or lblControl. The text lives only for the call.
    virtual void setRegisterText(Register r, std::string_view text) = 0;
};

struct PinState {
    int pin;
    bool lit;
    friend bool operator==(const PinState&, const PinState&) = default;
};

// At most eight pins per register, held without allocating: the refresh runs every 200 ms.
class DecodedPins {
public:
    void push_back(PinState p) { pins_[count_++] = p; }
    const PinState* begin() const { return pins_.data(); }
    const PinState* end() const { return pins_.data() + count_; }
    size_t size() const { return count_; }

private:
    std::array<PinState, 8> pins_{};
    size_t count_ = 0;
};

// The pins a register value sets, in the order the refresh sets them: data pins from bit 7 down,
// control pins 17, 16, 14, status pins 11, 10, 12, 13, 15. Pins the display does not show (pin 1,
// the ground pins, unused bits) never appear.
DecodedPins decodeRegister(Register r, int value);

// "Data (888): 165" and the like, made without allocating: the refresh makes three of them every
// 200 ms, and most are the text already shown.
class RegisterLabel {
public:
    RegisterLabel(Register r, int address, int value);
    std::string_view text() const { return {text_.data(), size_}; }

private:
    // "Control (" and two numbers of at most 11 characters each, with their separators.
    std::array<char, 40> text_{};
    std::size_t size_ = 0;
};

// One refresh: Port1's Address put from baseText as text, Port2's and Port3's as the number the
// text reads as plus 1 and plus 2; then Address and Value of each port for the labels; the three
// labels; the data pins from the value already read; a second read of the control register for its
// pins, then of the status register for theirs. All of it is one burst of ports.burst, if given.
// Throws AutomationError at the first failing step; what was set before it stays set.
void refreshPort(std::string_view baseText, const PortSet& ports, PinDisplay& display);

}  // namespace pinlark
