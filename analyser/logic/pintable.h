// The printer port as pinlark sees it: three 8-bit registers at base, base + 1 and base + 2, and
// the 25 pins of the DB-25 connector, each tied to one register bit (or to none, for ground).
//
// The table is a constant. The decoding of register values, the pin labels of the main window, the
// toggle commands, the typed characters and the Toggle menu all look a pin up here, so a pin's
// display polarity, key and menu entry are written in this one place; its register and bit come
// from the connector's own table (portio/connector.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pinlark {

enum class Register { None, Data, Status, Control };

// How a register bit maps onto its indicator: lit when the bit is 1 (AsRead), lit when the bit is
// 0 (Inverted), or never touched by the display (NotShown: pin 1 and the ground pins).
enum class Polarity { AsRead, Inverted, NotShown };

struct PinRow {
    int pin;                      // 1 to 25
    std::string_view name;        // text of the pin's own name label; empty for the ground pins
    std::string_view nameObject;  // objectName of that label when other code refers to it
    std::string_view number;      // "01" to "25"
    Register reg;
    int bit;     // 0 to 7; -1 for ground
    int weight;  // 2^bit; 0 for ground
    Polarity polarity;
    bool toggles;  // the user can change this line
    // Typed characters that toggle the line; empty when no key does.
    std::string_view keys;
    // The line's entry in the Toggle menu (caption with its accelerator, and objectName); empty
    // for the lines the user cannot toggle.
    std::string_view menuCaption;
    std::string_view menuName;
};

inline constexpr int kPinCount = 25;

// Register offset from the base address: data 0, status 1, control 2.
constexpr int registerOffset(Register r) {
    switch (r) {
        case Register::Data:
            return 0;
        case Register::Status:
            return 1;
        case Register::Control:
            return 2;
        case Register::None:
            break;
    }
    return -1;
}

const std::array<PinRow, kPinCount>& pinTable();

// The row the display shows for bit 0..7 of a register, or nullptr when that bit drives no shown
// pin (the upper control bits, Strobe, the low status bits).
const PinRow* shownRow(Register r, int bit);

// What the display does with one register bit: the pin it lights (0: none) and whether a 0 bit
// lights it. Taken from the table; kept apart from the rows, which are large, because the refresh
// decodes three registers every 200 ms and should touch one cache line for them, not sixteen rows.
struct ShownBit {
    int8_t pin;
    bool inverted;
};

// The eight bits of a register, bit 0 first; all without a pin for Register::None.
const std::array<ShownBit, 8>& shownBits(Register r);

// The row of pin 1..25; throws std::out_of_range for any other number.
const PinRow& pinRow(int pin);

}  // namespace pinlark
