// The 17 signal lines of a printer port's DB-25 connector (pins 1 to 17; 18 to 25 are ground),
// named as IEEE 1284 names them, and the register bit behind each.
//
// Four lines are inverted between the register and the connector: the port's hardware drives
// nStrobe, nAutoFd and nSelectIn with the inverse of control bits 0, 1 and 3, and status bit 7
// reads the inverse of Busy. A level here is always the electrical level at the pin (1 = high).
// The capture, the loopback test and the simulated plug all convert through this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace portio {

// Register offset from the port's base address.
enum class Reg : uint8_t { Data = 0, Status = 1, Control = 2 };

struct Line {
    std::string_view name;
    int pin;  // 1 to 17
    Reg reg;
    int bit;        // 0 to 7
    bool inverted;  // the register bit is the inverse of the level
    bool output;    // driven by the port (data and control); status lines are inputs
};

inline constexpr int kLineCount = 17;

// Index i is pin i + 1.
inline constexpr std::array<Line, kLineCount> kLines{{
    {"nStrobe", 1, Reg::Control, 0, true, true},
    {"D0", 2, Reg::Data, 0, false, true},
    {"D1", 3, Reg::Data, 1, false, true},
    {"D2", 4, Reg::Data, 2, false, true},
    {"D3", 5, Reg::Data, 3, false, true},
    {"D4", 6, Reg::Data, 4, false, true},
    {"D5", 7, Reg::Data, 5, false, true},
    {"D6", 8, Reg::Data, 6, false, true},
    {"D7", 9, Reg::Data, 7, false, true},
    {"nAck", 10, Reg::Status, 6, false, false},
    {"Busy", 11, Reg::Status, 7, true, false},
    {"PError", 12, Reg::Status, 5, false, false},
    {"Select", 13, Reg::Status, 4, false, false},
    {"nAutoFd", 14, Reg::Control, 1, true, true},
    {"nFault", 15, Reg::Status, 3, false, false},
    {"nInit", 16, Reg::Control, 2, false, true},
    {"nSelectIn", 17, Reg::Control, 3, true, true},
}};

// The three registers of one port as read or written.
struct Registers {
    uint8_t data = 0;
    uint8_t status = 0;
    uint8_t control = 0;

    constexpr uint8_t& operator[](Reg r) {
        return r == Reg::Data ? data : r == Reg::Status ? status : control;
    }
    constexpr uint8_t operator[](Reg r) const {
        return r == Reg::Data ? data : r == Reg::Status ? status : control;
    }
    friend constexpr bool operator==(const Registers&, const Registers&) = default;
};

// Bit i of a level set is the level of kLines[i], that is of pin i + 1.
using Levels = uint32_t;
inline constexpr Levels kAllLevels = (Levels{1} << kLineCount) - 1;

constexpr bool LevelOf(const Line& line, const Registers& regs) {
    const bool bit = ((regs[line.reg] >> line.bit) & 1) != 0;
    return bit != line.inverted;
}

constexpr Levels LevelsOf(const Registers& regs) {
    Levels levels = 0;
    for (int i = 0; i < kLineCount; ++i) {
        if (LevelOf(kLines[static_cast<std::size_t>(i)], regs)) {
            levels |= Levels{1} << i;
        }
    }
    return levels;
}

// Sets the register bit behind one line so that the line has the given level; other bits stay.
constexpr void SetLevel(const Line& line, bool level, Registers& regs) {
    const auto mask = static_cast<uint8_t>(1U << line.bit);
    uint8_t& reg = regs[line.reg];
    reg = (level != line.inverted) ? static_cast<uint8_t>(reg | mask)
                                   : static_cast<uint8_t>(reg & ~mask);
}

// The line on pin 1..17, or nullptr for any other pin (ground or none).
constexpr const Line* LineOfPin(int pin) {
    return pin >= 1 && pin <= kLineCount ? &kLines[static_cast<std::size_t>(pin - 1)] : nullptr;
}

// The line of that name, compared without regard to ASCII case ("d0", "NSTROBE"), or nullptr.
const Line* LineNamed(std::string_view name);

// The line's index in kLines.
constexpr int IndexOf(const Line& line) {
    return line.pin - 1;
}

}  // namespace portio
