/*
 * Checks the translation between the three register bytes of a parallel port and the levels on its
 * connector pins. A set of levels is a bit mask in which pin n is bit n - 1, and a 1 means the pin
 * is high whatever the register bit says. The table pins down LevelsOf, and the SetLevel test then
 * relies on it to read back the result.
 */
#include "portio/connector.h"

#include <gtest/gtest.h>

#include "kittest/row_name.h"

namespace portio {
namespace {

// Registers are written in the order data, status, control.
struct LevelCase {
    const char* name;
    Registers regs;
    Levels levels;
};

// Pin(1) is 1 and Pin(17) is 0x10000; pin must be at least 1, or the shift is negative.
constexpr Levels Pin(int pin) {
    return Levels{1} << (pin - 1);
}

// Idle control (12: nInit high, nSelectIn asserted) with nothing else set leaves nStrobe and
// nAutoFd high (their bits are 0) and nSelectIn low; status 0 reads Busy high.
class LevelsOfRegisters : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelsOfRegisters, UndoTheHardwareInversions) {
    EXPECT_EQ(LevelsOf(GetParam().regs), GetParam().levels);
}

// Control 0x0B sets the three inverted bits 0, 1 and 3 and clears bit 2, so all four control pins
// are low and drop out of the result. In the data row, 0xA5 has bits 0, 2, 5 and 7 set, which are
// pins 2, 4, 7 and 9; pin 11 joins them because status 0 reads Busy high.
INSTANTIATE_TEST_SUITE_P(
    Connector, LevelsOfRegisters,
    testing::Values(
        LevelCase{"all registers zero", {0, 0, 0}, Pin(1) | Pin(11) | Pin(14) | Pin(17)},
        LevelCase{"idle control", {0, 0, 12}, Pin(1) | Pin(11) | Pin(14) | Pin(16)},
        LevelCase{"data bits are pins 2 to 9",
                  {0xA5, 0, 0x0B},
                  Pin(2) | Pin(4) | Pin(7) | Pin(9) | Pin(11)},
        LevelCase{"status bit 7 set reads Busy low", {0, 0x80, 0x0B}, 0},
        LevelCase{"status bits 3 to 6 are pins 15 13 12 10",
                  {0, 0x78, 0x0B},
                  Pin(15) | Pin(13) | Pin(12) | Pin(10) | Pin(11)},
        LevelCase{"every line high", {0xFF, 0x78, 0x04}, kAllLevels}),
    kittest::RowName{});

// Starting from all bits clear and from all bits set reveals a neighbour that is wrongly set as
// well as one that is wrongly cleared.
TEST(Connector, SetLevelMovesOnlyItsOwnLineEitherWay) {
    for (const Line& line : kLines) {
        for (const bool level : {false, true}) {
            for (const Registers start : {Registers{0, 0, 0}, Registers{0xFF, 0xFF, 0xFF}}) {
                Registers regs = start;
                SetLevel(line, level, regs);
                const Levels expected =
                    level ? (LevelsOf(start) | Pin(line.pin)) : (LevelsOf(start) & ~Pin(line.pin));
                EXPECT_EQ(LevelsOf(regs), expected) << line.name << " to " << level;
            }
        }
    }
}

// Pointers are compared, so lookups must return the entry inside kLines and not a copy. Names
// match in any letter case, and an unknown name or a pin outside 1 to 17 gives null.
TEST(Connector, PinsAndNamesFindTheirLine) {
    for (const Line& line : kLines) {
        EXPECT_EQ(LineOfPin(line.pin), &line);
        EXPECT_EQ(IndexOf(line), line.pin - 1);
    }
    EXPECT_EQ(LineNamed("nstrobe"), LineOfPin(1));
    EXPECT_EQ(LineNamed("D7"), LineOfPin(9));
    EXPECT_EQ(LineNamed("NSELECTIN"), LineOfPin(17));
    EXPECT_EQ(LineNamed("D8"), nullptr);
    EXPECT_EQ(LineNamed(""), nullptr);
    EXPECT_EQ(LineOfPin(0), nullptr);
    EXPECT_EQ(LineOfPin(18), nullptr);
}

}  // namespace
}  // namespace portio
