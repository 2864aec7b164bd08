// The gaps of a whole capture in a list of bounded length: the longest ones, wherever in the
// capture they fell, and a short histogram of all of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/trace.h"

namespace capture {

// Gap lengths by decade: under 10 us, 100 us, 1 ms, 10 ms, and 10 ms or longer.
struct GapHistogram {
    static constexpr std::size_t kBins = 5;
    std::array<uint64_t, kBins> counts{};

    void Add(uint64_t lengthNs);
    uint64_t Total() const;
    // "gap lengths <10us 12, <100us 3, <1ms 0, <10ms 1, >=10ms 0"
    std::string Text() const;

    friend bool operator==(const GapHistogram&, const GapHistogram&) = default;
};

// Keeps at most `bound` gaps: once full, a new gap replaces the shortest kept when it is longer
// (of two as long, the earlier stays). Gaps shorter than minLengthNs (a file's tick: no pulse of
// it can hide there) are not listed at all. Memory follows what is kept, never the gaps offered.
class GapList {
public:
    explicit GapList(std::size_t bound, uint64_t minLengthNs = 0);

    // True when the gap is now in the list (it may still be dropped later for a longer one).
    bool Add(const Gap& gap);
    // What is kept, in order of time.
    std::vector<Gap> InTimeOrder() const;
    std::size_t Size() const { return heap_.size(); }
    // Gaps long enough to list that were dropped or never kept for longer ones.
    uint64_t LeftOut() const { return leftOut_; }
    uint64_t MinLengthNs() const { return minLengthNs_; }

private:
    std::size_t bound_;
    uint64_t minLengthNs_;
    std::vector<Gap> heap_;  // a min-heap by length, the shortest (the latest of equals) on top
    uint64_t leftOut_ = 0;
};

}  // namespace capture
