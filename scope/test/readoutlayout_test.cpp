// The label column's layout: labels and cursor values side by side, never over each other.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kittest/row_name.h"
#include "readoutlayout.h"

namespace scope {
namespace {

// Checks the arithmetic that places texts in the label column and keeps boxes apart. Tables of
// plain numbers go through LayOutLabelRow, ShareWidth and SpreadBoxes, and one separate test pins
// the exact gaps and the indent. Overlap serves the label-row suite: its comparisons are strict,
// so two boxes that merely touch do not overlap, and a box without width overlaps nothing.
bool Overlap(const TextBox& x, const TextBox& y) {
    return x.width > 0 && y.width > 0 && x.left < y.Right() && y.left < x.Right();
}

struct RowCase {
    const char* behaviour;
    int column;
    int label;
    std::optional<int> a;
    std::optional<int> b;
    bool cut;
};

class LabelRow : public testing::TestWithParam<RowCase> {};

TEST_P(LabelRow, NoTextCoversAnotherOrLeavesTheColumn) {
    const RowCase& c = GetParam();
    const LabelRowLayout layout = LayOutLabelRow(c.column, c.label, c.a, c.b);
    // The boxes go in as label, A, B, and a missing value is skipped. The indices in a failure
    // message shift with that: with B alone, index 1 is B.
    std::vector<TextBox> boxes{layout.label};
    EXPECT_EQ(layout.a.has_value(), c.a.has_value());
    EXPECT_EQ(layout.b.has_value(), c.b.has_value());
    for (const auto& value : {layout.a, layout.b}) {
        if (value) {
            boxes.push_back(*value);
        }
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].width, 0);
        EXPECT_GE(boxes[i].left, 0);
        EXPECT_LE(boxes[i].Right(), c.column);
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << i << " and " << j;
        }
    }
    EXPECT_EQ(layout.labelCut, c.cut);
    // This asks for more than no overlap, which would also accept touching boxes or B standing
    // before A.
    if (layout.a && layout.b) {
        EXPECT_LT(layout.a->Right(), layout.b->left) << "A's value stands before B's";
    }
}

// In the third row the texts want 140 + 8 + 8 = 156 of 150, so the label is cut even before gaps
// are counted. In the fourth they want 220, yet the short label stays whole because the two values
// give way instead.
INSTANTIATE_TEST_SUITE_P(
    ReadoutLayout, LabelRow,
    testing::Values(
        RowCase{"a short label and two levels fit whole", 150, 40, 8, 8, false},
        RowCase{"no cursor leaves the whole row to the label", 150, 130, {}, {}, false},
        RowCase{"a long label is cut before the values", 150, 140, 8, 8, true},
        RowCase{"two wide bus values each keep a box of their own", 150, 40, 90, 90, false},
        RowCase{"a label with an echo mark is cut before A's value", 150, 120, 30, {}, true},
        RowCase{"B alone stands at the right end", 150, 60, {}, 20, false},
        RowCase{"a widened column holds a long name whole", 400, 300, 20, 20, false},
        RowCase{"the narrowest column still keeps them apart", kLeastLabelWidth, 50, 40, 40, true}),
    kittest::RowName());

struct ShareCase {
    const char* behaviour;
    std::vector<int> wanted;
    int room;
    std::vector<int> given;
};

class Share : public testing::TestWithParam<ShareCase> {};

TEST_P(Share, ShortTextsStayWholeAndLongOnesShareTheRest) {
    EXPECT_EQ(ShareWidth(GetParam().wanted, GetParam().room), GetParam().given);
}

// With 100 for wants of 20, 90 and 90, an even share is 33. The 20 lies under it and stays whole,
// and the 80 left over split into 40 and 40. Negative room and negative wants count as zero.
INSTANTIATE_TEST_SUITE_P(
    ReadoutLayout, Share,
    testing::Values(ShareCase{"all fit whole", {30, 10, 10}, 100, {30, 10, 10}},
                    ShareCase{"a short label stays whole, two long values share",
                              {20, 90, 90},
                              100,
                              {20, 40, 40}},
                    ShareCase{"a long label and short values", {200, 8, 8}, 100, {84, 8, 8}},
                    ShareCase{"all long share evenly", {200, 200, 200}, 90, {30, 30, 30}},
                    ShareCase{"no room gives nothing", {10, 10}, -5, {0, 0}},
                    ShareCase{"a negative want gets nothing", {-3, 50}, 40, {0, 40}}),
    kittest::RowName());

TEST(ReadoutLayout, ValuesStandAtTheRightEndAndTheLabelTakesTheRest) {
    // The label wants 200 in a column of 150, so it must be cut. The expectations run from the
    // right end inwards: B, a gap, A, a gap, and the label back to its indent.
    const LabelRowLayout layout = LayOutLabelRow(150, 200, 10, 12);
    ASSERT_TRUE(layout.a && layout.b);
    EXPECT_EQ(layout.b->Right(), 150 - kReadoutGap);
    EXPECT_EQ(layout.b->width, 12);
    EXPECT_EQ(layout.a->width, 10);
    EXPECT_EQ(layout.a->Right() + kReadoutGap, layout.b->left);
    EXPECT_EQ(layout.label.left, kLabelIndent);
    EXPECT_EQ(layout.label.Right() + kReadoutGap, layout.a->left);
    EXPECT_TRUE(layout.labelCut);
    // A short label leaves the long values more than a third each.
    const LabelRowLayout wide = LayOutLabelRow(150, 20, 500, 500);
    ASSERT_TRUE(wide.a && wide.b);
    EXPECT_EQ(wide.a->width, wide.b->width);
    // Multiplying by three avoids the rounding of an integer division: each value must be wider
    // than 50.
    EXPECT_GT(wide.a->width * 3, 150);
    EXPECT_GE(wide.label.width, 20);
    EXPECT_FALSE(wide.labelCut);
}

struct SpreadCase {
    const char* behaviour;
    std::vector<TextBox> wanted;
    std::vector<TextBox> placed;
};

class Spread : public testing::TestWithParam<SpreadCase> {};

TEST_P(Spread, KeepsTheBoxesApartAndInside) {
    EXPECT_EQ(SpreadBoxes(GetParam().wanted, 0, 300), GetParam().placed);
}

// A at 100 with width 50 ends at 150, and B goes to 154, so boxes stand 4 apart. At the right end
// B is held at 300 - 50 = 250 and A moves to 250 - 4 - 50 = 196. Results keep the order of the
// input, so the third row moves its first box and leaves the second.
INSTANTIATE_TEST_SUITE_P(
    ReadoutLayout, Spread,
    testing::Values(
        SpreadCase{
            "boxes far apart stay where they are", {{10, 50}, {200, 50}}, {{10, 50}, {200, 50}}},
        SpreadCase{
            "B just after A moves right of it", {{100, 50}, {110, 50}}, {{100, 50}, {154, 50}}},
        SpreadCase{"B before A moves A right of B", {{110, 50}, {100, 50}}, {{154, 50}, {100, 50}}},
        SpreadCase{
            "at the right end both move left", {{240, 50}, {245, 50}}, {{196, 50}, {250, 50}}},
        SpreadCase{"a box past the left end comes in", {{-20, 50}}, {{0, 50}}},
        SpreadCase{"one box past the right end comes in", {{290, 50}}, {{250, 50}}}),
    kittest::RowName());

}  // namespace
}  // namespace scope
