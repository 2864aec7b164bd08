// Lanes dragged to another row within their group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kittest/row_name.h"
#include "lanedrag.h"

namespace scope {
namespace {

// Two groups: a heading, A, B, C, a heading, D, E.
std::vector<Row> TwoGroups() {
    // The headings are rows 0 and 4, and the drag cases count in these rows. The last number of a
    // lane is its signal, chosen so that the label is always 'A' plus the signal.
    return {{Row::Kind::Group, "G1", 0}, {Row::Kind::Lane, "A", 0},   {Row::Kind::Lane, "B", 1},
            {Row::Kind::Lane, "C", 2},   {Row::Kind::Group, "G2", 0}, {Row::Kind::Lane, "D", 3},
            {Row::Kind::Lane, "E", 4}};
}

// A heading becomes a bar, so the text shows a lane that left its group as well as a wrong order.
std::string Labels(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows) {
        text += row.kind == Row::Kind::Group ? "|" : row.label;
    }
    return text;
}

struct DragCase {
    const char* behaviour;
    std::size_t from;
    std::size_t to;
    bool moved;
    std::string labels;
};

class LaneDrag : public testing::TestWithParam<DragCase> {};

TEST_P(LaneDrag, MovesTheLaneWithinItsGroup) {
    std::vector<Row> rows = TwoGroups();
    EXPECT_EQ(MoveLaneTo(rows, GetParam().from, GetParam().to), GetParam().moved);
    EXPECT_EQ(Labels(rows), GetParam().labels);
    // Each lane keeps its signal.
    for (const Row& row : rows) {
        // The label has to travel together with the signal; a move that swapped labels alone would
        // pass the check above.
        if (row.kind == Row::Kind::Lane) {
            EXPECT_EQ(row.label, std::string(1, static_cast<char>('A' + row.signal)));
        }
    }
}

// The target is the row the lane ends up in: A from 1 to 3 gives BCA. Targets outside the group
// are pulled to its nearest lane, so 6 becomes 3 for A.
INSTANTIATE_TEST_SUITE_P(
    LaneDrag, LaneDrag,
    testing::Values(
        DragCase{"down past two lanes", 1, 3, true, "|BCA|DE"},
        DragCase{"up past two lanes", 3, 1, true, "|CAB|DE"},
        DragCase{"down by one", 1, 2, true, "|BAC|DE"},
        DragCase{"onto itself stays", 2, 2, false, "|ABC|DE"},
        DragCase{"past the next heading stops at its group's end", 1, 6, true, "|BCA|DE"},
        DragCase{"up onto the heading stops at its group's start", 6, 4, true, "|ABC|ED"},
        DragCase{"past the last row stops at the last lane", 5, 99, true, "|ABC|ED"},
        DragCase{"a heading is not dragged", 0, 2, false, "|ABC|DE"},
        DragCase{"a row that is not there is not dragged", 9, 1, false, "|ABC|DE"}),
    kittest::RowName());

}  // namespace
}  // namespace scope
