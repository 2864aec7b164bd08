/*
 * Checks that success and failure cannot be mistaken for each other in Status and Result. The
 * cases concentrate on the edges: a failure without words, a success without a value, a text value
 * that might look like a message, and a value that can only be moved.
 */
#include "base/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using base::Result;
using base::Status;

TEST(Status, OkCarriesNoMessage) {
    const Status ok = Status::Ok();
    EXPECT_TRUE(ok.IsOk());
    EXPECT_EQ(ok.Message(), "");
}

TEST(Status, ErrorKeepsItsMessageWordForWord) {
    const std::string text = "the folder /tmp/x does not exist; make it first\n(and \"quoted\")";
    const Status failed = Status::Error(text);
    EXPECT_FALSE(failed.IsOk());
    EXPECT_EQ(failed.Message(), text);
}

TEST(Status, ErrorWithoutWordsIsStillAFailure) {
    EXPECT_FALSE(Status::Error("").IsOk());
}

// Parses a small count, the way the kit's parsers hand back a value or their reason.
Result<int> Count(const std::string& text) {
    // The length limit also protects the conversion below: at most three digits, and at least one,
    // so std::stoi neither throws nor overflows.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 3) {
        // Turns into a Result through its implicit constructor from Status, as the plain int below
        // does through the one from a value.
        return Status::Error("a count is 0 to 999, not \"" + text + "\"");
    }
    return std::stoi(text);
}

TEST(Result, HandsBackTheValueOrTheFailure) {
    const Result<int> good = Count("42");
    ASSERT_TRUE(good.IsOk());
    EXPECT_EQ(good.Value(), 42);
    EXPECT_TRUE(good.GetStatus().IsOk());

    const Result<int> bad = Count("4x");
    ASSERT_FALSE(bad.IsOk());
    EXPECT_EQ(bad.Message(), "a count is 0 to 999, not \"4x\"");
    EXPECT_FALSE(bad.GetStatus().IsOk());
    EXPECT_EQ(bad.GetStatus().Message(), bad.Message());
    EXPECT_THROW((void)bad.Value(), std::bad_optional_access);
}

TEST(Result, OkStatusWithoutValueIsAFailure) {
    // Picks the constructor meant for failures, which replaces an Ok() Status by an error with its
    // own words.
    const Result<int> r(Status::Ok());
    EXPECT_FALSE(r.IsOk());
    EXPECT_FALSE(r.GetStatus().IsOk());
    EXPECT_NE(r.Message(), "");
}

TEST(Result, TextValueIsNotTakenForAFailure) {
    // The constructor of Status from a string is private and explicit, so a string can only become
    // the value here.
    const Result<std::string> r(std::string("no value"));
    ASSERT_TRUE(r.IsOk());
    EXPECT_EQ(r.Value(), "no value");
    EXPECT_EQ(r.Message(), "");
}

TEST(Result, MoveOnlyValueIsMovedOut) {
    Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
    ASSERT_TRUE(r.IsOk());
    // std::move selects the overload that returns an rvalue; the other two return references to a
    // pointer that cannot be copied. Afterwards r still reports IsOk(), but holds an empty
    // pointer.
    std::unique_ptr<int> taken = std::move(r).Value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

}  // namespace
