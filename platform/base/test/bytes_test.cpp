/*
 * Checks the little-endian loads and writers against values worked out by hand, with mostly
 * distinct bytes so that a wrong order or width shows.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(LittleEndian, ReadsLowestByteFirstWhateverTheHostOrder) {
    const unsigned char b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    EXPECT_EQ(base::LoadLe16(b), 0x0201u);
    EXPECT_EQ(base::LoadLe32(b), 0x04030201u);
    EXPECT_EQ(base::LoadLe(b, 8), 0xF807060504030201u);
    EXPECT_EQ(base::LoadLe(b + 7, 1), 0xF8u);
}

// Where char is signed, '\xFF' is -1, and widening it directly would set all the higher bits.
TEST(LittleEndian, HighBytesDoNotSignExtend) {
    const char b[4] = {'\xFF', '\xFF', '\xFF', '\x7F'};
    EXPECT_EQ(base::LoadLe32(b), 0x7FFFFFFFu);
    EXPECT_EQ(base::LoadLe16(b + 2), 0x7FFFu);
}

TEST(LittleEndian, WrittenFieldsReadBackAndStopAtTheirWidth) {
    std::string out = "x";
    base::AppendLe(&out, 0x1122334455667788u, 3);
    base::AppendLe(&out, 0xA1B2u, 2);
    ASSERT_EQ(out, std::string("x\x88\x77\x66\xB2\xA1"));
    EXPECT_EQ(base::LoadLe(out.data() + 1, 3), 0x667788u);
    // The last byte is a marker: a width of 3 writes FE CA 00 and must leave EE alone.
    unsigned char field[4] = {0, 0, 0, 0xEE};
    base::StoreLe(field, 0xCAFEu, 3);
    EXPECT_EQ(base::LoadLe32(field), 0xEE00CAFEu);
}

}  // namespace
