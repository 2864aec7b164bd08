/*
 * Drives the transfer loop with scripted results instead of a real descriptor. The fake call
 * records the offset it is given each time, so the tests can check both the final answer and where
 * each attempt started.
 */
#include "base/io.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Replays the results a system call would give, one per call, copying as many bytes as it says.
struct ScriptedCall {
    explicit ScriptedCall(std::vector<ssize_t> r) : results(std::move(r)) {}
    std::vector<ssize_t> results;
    std::vector<size_t> offsets;
    size_t next = 0;
    ssize_t operator()(size_t done) {
        offsets.push_back(done);
        // at() throws when the loop calls more often than the script allows, so an extra call
        // cannot go unnoticed.
        const ssize_t n = results.at(next++);
        if (n < 0) {
            // In a script, -1 means interrupted and any lower number a real error.
            errno = n == -1 ? EINTR : EIO;
        }
        return n;
    }
};

TEST(TransferAll, ContinuesAfterShortTransfersFromWhereTheLastOneEnded) {
    ScriptedCall call{{3, 4, 3}};
    // TransferAll takes its step by value; std::ref keeps the recorded offsets in this object
    // instead of a copy.
    EXPECT_TRUE(base::TransferAll(10, std::ref(call)));
    EXPECT_EQ(call.offsets, (std::vector<size_t>{0, 3, 7}));
}

TEST(TransferAll, RepeatsAnInterruptedCall) {
    ScriptedCall call{{-1, 5, -1, 5}};
    EXPECT_TRUE(base::TransferAll(10, std::ref(call)));
    EXPECT_EQ(call.offsets, (std::vector<size_t>{0, 0, 5, 5}));
}

TEST(TransferAll, StopsOnAnErrorOrACallThatMovesNothing) {
    ScriptedCall error{{4, -2, 6}};
    EXPECT_FALSE(base::TransferAll(10, std::ref(error)));
    // Two calls made: the 6 left in the script was never asked for.
    EXPECT_EQ(error.next, 2u);
    ScriptedCall end{{4, 0, 6}};
    EXPECT_FALSE(base::TransferAll(10, std::ref(end)));
    EXPECT_EQ(end.next, 2u);
}

TEST(TransferAll, NothingToMoveMakesNoCall) {
    ScriptedCall call{{}};
    EXPECT_TRUE(base::TransferAll(0, std::ref(call)));
    EXPECT_TRUE(call.offsets.empty());
}

}  // namespace
