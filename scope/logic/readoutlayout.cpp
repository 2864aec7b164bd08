#include "readoutlayout.h"

#include <algorithm>
#include <numeric>

namespace scope {

std::vector<int> ShareWidth(const std::vector<int>& wanted, int room) {
    // The narrowest first: each takes what it wants up to an even share of what is left, so a
    // short text stays whole and the long ones share the rest evenly.
    std::vector<std::size_t> order(wanted.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return wanted[x] < wanted[y]; });
    std::vector<int> given(wanted.size(), 0);
    int left = std::max(0, room);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int share = left / static_cast<int>(order.size() - k);
        given[order[k]] = std::clamp(wanted[order[k]], 0, share);
        left -= given[order[k]];
    }
    return given;
}

LabelRowLayout LayOutLabelRow(int columnWidth, int labelWidth, std::optional<int> aWidth,
                              std::optional<int> bWidth) {
    std::vector<int> wanted{labelWidth};
    for (const std::optional<int>& value : {aWidth, bWidth}) {
        if (value) {
            wanted.push_back(*value);
        }
    }
    const int gaps = static_cast<int>(wanted.size()) * kReadoutGap;
    const std::vector<int> given = ShareWidth(wanted, columnWidth - kLabelIndent - gaps);
    LabelRowLayout layout;
    // From the right end: B's value, then A's, then the label in all that is left.
    int right = std::max(kLabelIndent, columnWidth - kReadoutGap);
    std::size_t next = given.size();
    const auto place = [&](std::optional<int> value) -> std::optional<TextBox> {
        if (!value) {
            return std::nullopt;
        }
        const int width = given[--next];
        const TextBox box{right - width, width};
        right = box.left - kReadoutGap;
        return box;
    };
    layout.b = place(bWidth);
    layout.a = place(aWidth);
    layout.label = {kLabelIndent, std::max(0, right - kLabelIndent)};
    layout.labelCut = labelWidth > given[0];
    return layout;
}

std::vector<TextBox> SpreadBoxes(const std::vector<TextBox>& wanted, int left, int right) {
    std::vector<std::size_t> order(wanted.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return wanted[x].left < wanted[y].left; });
    std::vector<TextBox> placed = wanted;
    // Left to right: each after the one before it; then right to left: each before the one after
    // it, starting from the line's end.
    int next = left;
    for (const std::size_t i : order) {
        placed[i].left = std::max(placed[i].left, next);
        next = placed[i].Right() + kReadoutGap;
    }
    int limit = right;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TextBox& box = placed[*it];
        box.left = std::min(box.left, limit - box.width);
        limit = box.left - kReadoutGap;
    }
    return placed;
}

}  // namespace scope
