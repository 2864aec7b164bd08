// A bus lane's values in each radix, and x against z.
#include <gtest/gtest.h>

#include <string>

#include "changeindex.h"
#include "kittest/row_name.h"
#include "radix.h"
#include "readout.h"

namespace scope {
namespace {

// One row: the bits of a lane's value, most significant first, and the exact text expected for
// them in one radix.
struct RadixCase {
    const char* behaviour;
    std::string digits;
    Radix radix;
    std::string text;
};

class Radixes : public testing::TestWithParam<RadixCase> {};

// The comparison is exact, so letter case, a minus sign and missing leading zeros all count.
TEST_P(Radixes, WriteTheValue) {
    EXPECT_EQ(VectorText(GetParam().digits, GetParam().radix), GetParam().text);
}

// In two's complement this is 2^32 - 42. The signed row reads it as -42 and the unsigned row as
// 4294967254, so the pair shows that the radix alone decides the sign.
const std::string kMinus42 = "11111111111111111111111111010110";  // 32 bits

// Hex goes by groups of four: xxxx gives a small x, while z101, unknown in part, gives a capital
// Z. Signed 10100101 is 165 - 256 = -91. The 65-bit row is 2^64, one more than a uint64_t can
// hold, and 1000000000 has zeros that must survive if the number is put together in pieces of nine
// digits. In ascii the nine bits 101000001 split from the right into 1 and 01000001, hence a dot
// and then A.
INSTANTIATE_TEST_SUITE_P(
    Radix, Radixes,
    testing::Values(
        RadixCase{"hex", "10100101", Radix::Hex, "A5"},
        RadixCase{"hex keeps the unknown digits", "xxxxz101", Radix::Hex, "xZ"},
        RadixCase{"decimal", "10100101", Radix::Decimal, "165"},
        RadixCase{"decimal of zero", "0000", Radix::Decimal, "0"},
        RadixCase{"decimal of an integer 42", "00000000000000000000000000101010", Radix::Decimal,
                  "42"},
        RadixCase{"decimal past 64 bits", "1" + std::string(64, '0'), Radix::Decimal,
                  "18446744073709551616"},
        RadixCase{"decimal across a piece of nine digits", "111011100110101100101000000000",
                  Radix::Decimal, "1000000000"},
        RadixCase{"decimal with an unknown bit reads x", "1010x101", Radix::Decimal, "x"},
        RadixCase{"decimal with one z bit reads x", "1010z101", Radix::Decimal, "x"},
        RadixCase{"decimal of all z reads z", "zzzz", Radix::Decimal, "z"},
        RadixCase{"signed with the top bit clear", "01011011", Radix::SignedDecimal, "91"},
        RadixCase{"signed with the top bit set", "10100101", Radix::SignedDecimal, "-91"},
        RadixCase{"signed of -42 in 32 bits", kMinus42, Radix::SignedDecimal, "-42"},
        RadixCase{"signed of the most negative", "1000", Radix::SignedDecimal, "-8"},
        RadixCase{"signed of -1", "1111", Radix::SignedDecimal, "-1"},
        RadixCase{"unsigned of the same bits", kMinus42, Radix::Decimal, "4294967254"},
        RadixCase{"binary is the digits", "10xz0101", Radix::Binary, "10xz0101"},
        RadixCase{"ascii of two bytes", "0100100001101001", Radix::Ascii, "Hi"},
        RadixCase{"ascii leaves out the leading zero bytes",
                  "000000000000000001001000"
                  "01101001",
                  Radix::Ascii, "Hi"},
        RadixCase{"ascii of a byte that prints nothing", "0000000100100001", Radix::Ascii, ".!"},
        RadixCase{"ascii of an unknown byte", "0100100x01101001", Radix::Ascii, "?i"},
        RadixCase{"ascii of a partial top byte", "101000001", Radix::Ascii, ".A"},
        RadixCase{"ascii of zero is one dot", "00000000", Radix::Ascii, "."}),
    kittest::RowName());

TEST(Radix, AnIntegerStartsInDecimalAndABusInHex) {
    // The initialisers are positional. The 8 must agree with the number of digits that follow.
    capture::Track bus{"bus", capture::SignalKind::Vector, 8, {0}, "00101010", {}, false};
    capture::Track count = bus;
    // The copy differs from the bus in this flag alone, so the same bits 00101010 read 2A for one
    // and 42 for the other.
    count.integer = true;
    EXPECT_EQ(DefaultRadix(bus), Radix::Hex);
    EXPECT_EQ(DefaultRadix(count), Radix::Decimal);
    EXPECT_EQ(ValueText(bus, 0), "2A");
    EXPECT_EQ(ValueText(count, 0), "42");
    // A radix passed in overrides the track's default.
    EXPECT_EQ(ValueText(count, 0, Radix::Binary), "00101010");
    for (const Radix radix : kRadixes) {
        EXPECT_FALSE(std::string(RadixName(radix)).empty());
    }
    EXPECT_STREQ(RadixName(Radix::SignedDecimal), "Signed decimal");
}

// One row: the kind and digits of a track's single value, and the level expected from them.
struct LevelCase {
    const char* behaviour;
    capture::SignalKind kind;
    std::string digits;
    LineLevel level;
};

class Levels : public testing::TestWithParam<LevelCase> {};

TEST_P(Levels, TellUnknownFromNotDriven) {
    const LevelCase& c = GetParam();
    // The width is taken from the digits, so a new row cannot disagree with itself.
    const capture::Track track{"s", c.kind, c.digits.size(), {0}, c.digits, {}, false};
    EXPECT_EQ(LevelOfValue(track, 0), c.level);
}

// For a bus one known bit decides: z1zz is High, meaning that it has a value. Without a known bit,
// a single x makes xzzz Unknown, and Floating needs z throughout.
INSTANTIATE_TEST_SUITE_P(
    Radix, Levels,
    testing::Values(
        LevelCase{"a wire's 1", capture::SignalKind::Wire, "1", LineLevel::High},
        LevelCase{"a wire's 0", capture::SignalKind::Wire, "0", LineLevel::Low},
        LevelCase{"a wire's x", capture::SignalKind::Wire, "x", LineLevel::Unknown},
        LevelCase{"a wire's z", capture::SignalKind::Wire, "z", LineLevel::Floating},
        LevelCase{"a bus all z", capture::SignalKind::Vector, "zzzz", LineLevel::Floating},
        LevelCase{"a bus of x and z", capture::SignalKind::Vector, "xzzz", LineLevel::Unknown},
        LevelCase{"a bus with a known bit has a value", capture::SignalKind::Vector, "z1zz",
                  LineLevel::High}),
    kittest::RowName());

}  // namespace
}  // namespace scope
