/*
 * Checks how a GUID turns into text and into sixteen bytes and back, and how two GUIDs compare.
 * One constant runs through the plain tests as the value both converted and expected. A
 * parameterized suite then feeds malformed texts to the parser, which must return false and leave
 * its output as it was.
 */
#include <gtest/gtest.h>

#include "kittest/row_name.h"
#include "ole/ole.h"

namespace {

constexpr GUID kVeskoCtl = {
    0xA1B182C3, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

TEST(Guid, TextRoundTripUsesUpperCaseBracedForm) {
    EXPECT_EQ(GuidToString(kVeskoCtl), "{A1B182C3-9DAA-11CF-84EB-444553540000}");
    GUID back{};
    ASSERT_TRUE(GuidFromString(GuidToString(kVeskoCtl), &back));
    EXPECT_EQ(back, kVeskoCtl);
}

TEST(Guid, LowerCaseTextIsAccepted) {
    GUID g{};
    ASSERT_TRUE(GuidFromString("{a1b182c3-9daa-11cf-84eb-444553540000}", &g));
    EXPECT_EQ(g, kVeskoCtl);
}

TEST(Guid, ByteFormIsLittleEndianForTheFirstThreeFields) {
    uint8_t b[16];
    GuidToBytes(kVeskoCtl, b);
    // The first three fields are stored lowest byte first, so 0xA1B182C3 becomes C3 82 B1 A1,
    // while Data4 keeps its written order.
    const uint8_t expected[16] = {0xC3, 0x82, 0xB1, 0xA1, 0xAA, 0x9D, 0xCF, 0x11,
                                  0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(b[i], expected[i]) << "byte " << i;
    }
    EXPECT_EQ(GuidFromBytes(b), kVeskoCtl);
}

TEST(Guid, EqualityLooksAtEveryField) {
    GUID g = kVeskoCtl;
    // Only the very last byte differs, 1 against 0, so a comparison that stopped short of the end
    // of Data4 would fail here.
    g.Data4[7] = 1;
    EXPECT_FALSE(g == kVeskoCtl);
    g = kVeskoCtl;
    g.Data3 = 0x11CE;
    EXPECT_FALSE(g == kVeskoCtl);
}

struct RefusedGuid {
    const char* name;
    const char* text;
};

class GuidRefusal : public ::testing::TestWithParam<RefusedGuid> {};

TEST_P(GuidRefusal, LeavesTheOutputUntouched) {
    GUID g = GUID_NULL;
    // A marker that none of the texts contains: had the parser stored a first group before finding
    // a later mistake, Data1 would no longer be 0x12345678.
    g.Data1 = 0x12345678;
    EXPECT_FALSE(GuidFromString(GetParam().text, &g));
    EXPECT_EQ(g.Data1, 0x12345678u);
}

// The misplaced dash and the plus sign keep the total length right, so a length check alone would
// let them through; each position has to be checked.
INSTANTIATE_TEST_SUITE_P(
    Guid, GuidRefusal,
    ::testing::Values(RefusedGuid{"without_braces", "A1B182C3-9DAA-11CF-84EB-444553540000"},
                      RefusedGuid{"empty", ""},
                      RefusedGuid{"one_digit_short", "{A1B182C3-9DAA-11CF-84EB-44455354000}"},
                      RefusedGuid{"one_digit_long", "{A1B182C3-9DAA-11CF-84EB-4445535400000}"},
                      RefusedGuid{"non_hex_digit", "{A1B182C3-9DAA-11CF-84EB-44455354000G}"},
                      RefusedGuid{"dash_misplaced", "{A1B182C39-DAA-11CF-84EB-444553540000}"},
                      RefusedGuid{"sign_inside", "{+1B182C3-9DAA-11CF-84EB-444553540000}"},
                      RefusedGuid{"trailing_blank", "{A1B182C3-9DAA-11CF-84EB-444553540000} "},
                      RefusedGuid{"parentheses", "(A1B182C3-9DAA-11CF-84EB-444553540000)"}),
    kittest::RowName());

}  // namespace
