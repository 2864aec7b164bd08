// Where the texts of the label column go, so that none covers another: each lane's label and
// its values at cursors A and B, and the cursors' times on the ruler. Plain arithmetic on pixel
// widths the window measures with its font; the window draws each text cut to its box (with "…"
// where it does not fit), and the tests check the boxes.
#pragma once

#include <optional>
#include <vector>

namespace scope {

// A stretch of a row, in pixels from the left of the drawing.
struct TextBox {
    int left = 0;
    int width = 0;
    int Right() const { return left + width; }
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

// The label column's least and default width; the user drags its edge in between.
inline constexpr int kLeastLabelWidth = 80;
// Between the column's left edge and a label, and between two texts of a row.
inline constexpr int kLabelIndent = 6;
inline constexpr int kReadoutGap = 4;

struct LabelRowLayout {
    TextBox label;
    std::optional<TextBox> a;  // the value at cursor A, when A is set
    std::optional<TextBox> b;
    // The label is wider than its box: it is drawn cut, and its tool tip gives it whole.
    bool labelCut = false;
};

// A room shared by texts that want these widths: whole where they fit together; otherwise each
// text narrower than an even share stays whole and the wider ones share the rest evenly.
std::vector<int> ShareWidth(const std::vector<int>& wanted, int room);

// One lane's row in a label column `columnWidth` wide: the values at the right end, B's last and
// A's before it, and the label in all that is left on the left, the widths shared as ShareWidth
// shares them. The boxes keep kReadoutGap between them and stay inside the column; a width is
// never negative. The widths are the texts' in pixels; nullopt: that cursor is unset.
LabelRowLayout LayOutLabelRow(int columnWidth, int labelWidth, std::optional<int> aWidth,
                              std::optional<int> bWidth);

// Boxes along one line between left and right, each wanted at its own place (its left), moved as
// little as keeps them in order of their wanted places, kReadoutGap apart and inside the line:
// the cursors' times on the ruler, when A and B stand close together. When together they are
// wider than the line they keep their order and the first ones are pushed out at the left.
// Returns the boxes in the order given.
std::vector<TextBox> SpreadBoxes(const std::vector<TextBox>& wanted, int left, int right);

}  // namespace scope
