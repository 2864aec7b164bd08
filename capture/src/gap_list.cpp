/*
 * Sorts gap lengths into bins a decade apart and keeps a bounded set of the longest gaps. GapList
 * holds them in a heap whose front is the first to give up, and counts the gaps that found no room
 * or were pushed out. Heap order says nothing about time, so InTimeOrder sorts a copy.
 */
#include "capture/gap_list.h"

#include <algorithm>

namespace capture {

namespace {

constexpr std::array<uint64_t, GapHistogram::kBins - 1> kBinEndsNs{10'000, 100'000, 1'000'000,
                                                                   10'000'000};
constexpr std::array<const char*, GapHistogram::kBins> kBinNames{"<10us", "<100us", "<1ms", "<10ms",
                                                                 ">=10ms"};

uint64_t LengthOf(const Gap& gap) {
    return gap.endNs > gap.startNs ? gap.endNs - gap.startNs : 0;
}

// The heap's order: a gap is "greater" (kept longer) when it is longer, or as long and earlier.
bool KeptLonger(const Gap& a, const Gap& b) {
    const uint64_t la = LengthOf(a);
    const uint64_t lb = LengthOf(b);
    return la != lb ? la > lb : a.startNs < b.startNs;
}

}  // namespace

void GapHistogram::Add(uint64_t lengthNs) {
    // A length equal to a bin's end goes to the next bin: 10'000 lands in bin 1, and 10'000'000 or
    // more in the last.
    const auto bin = static_cast<std::size_t>(
        std::upper_bound(kBinEndsNs.begin(), kBinEndsNs.end(), lengthNs) - kBinEndsNs.begin());
    ++counts[bin];
}

uint64_t GapHistogram::Total() const {
    uint64_t total = 0;
    for (const uint64_t c : counts) {
        total += c;
    }
    return total;
}

std::string GapHistogram::Text() const {
    std::string text = "gap lengths";
    for (std::size_t i = 0; i < kBins; ++i) {
        text += std::string(i == 0 ? " " : ", ") + kBinNames[i] + " " + std::to_string(counts[i]);
    }
    return text;
}

GapList::GapList(std::size_t bound, uint64_t minLengthNs)
    : bound_(bound), minLengthNs_(minLengthNs) {}

bool GapList::Add(const Gap& gap) {
    // The floor of 1 refuses empty or reversed gaps even when the minimum is 0. Gaps refused here
    // do not count as left out.
    if (LengthOf(gap) < std::max<uint64_t>(minLengthNs_, 1)) {
        return false;
    }
    if (bound_ == 0) {
        ++leftOut_;
        return false;
    }
    if (heap_.size() < bound_) {
        heap_.push_back(gap);
        // KeptLonger stands in for less-than, so the front is the shortest gap and, among equals,
        // the latest.
        std::push_heap(heap_.begin(), heap_.end(), KeptLonger);
        return true;
    }
    // With the heap full, either the new gap or the front is lost, so the count rises once in both
    // cases.
    ++leftOut_;
    if (!KeptLonger(gap, heap_.front())) {
        return false;
    }
    std::pop_heap(heap_.begin(), heap_.end(), KeptLonger);
    heap_.back() = gap;
    std::push_heap(heap_.begin(), heap_.end(), KeptLonger);
    return true;
}

std::vector<Gap> GapList::InTimeOrder() const {
    std::vector<Gap> gaps = heap_;
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
        return a.startNs != b.startNs ? a.startNs < b.startNs : a.endNs < b.endNs;
    });
    return gaps;
}

}  // namespace capture
