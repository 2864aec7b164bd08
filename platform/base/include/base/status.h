#pragma once
// What a step of the plain code answers when it can fail: nothing more than success, or a message
// that says what failed and what to do, for the caller to pass on or put after its own words. The
// object layer answers HRESULTs and the Qt programs throw where Qt expects it; everything between
// them answers a Status, or a Result when it also hands back a value.
#include <optional>
#include <string>
#include <utility>

namespace base {

class [[nodiscard]] Status {
public:
    static Status Ok() { return Status(); }
    // message: what failed and what to do. An empty message is still a failure: a step that
    // failed without words must not pass for one that worked.
    static Status Error(std::string message) { return Status(std::move(message)); }

    bool IsOk() const { return !failed_; }
    // Empty for Ok().
    const std::string& Message() const { return message_; }

private:
    Status() = default;
    explicit Status(std::string message) : message_(std::move(message)), failed_(true) {}

    std::string message_;
    bool failed_ = false;
};

// A value, or the Status of the step that could not make one. Built from either, so a function
// returns its value or its Status::Error(...) directly.
template <class T>
class [[nodiscard]] Result {
public:
    // Implicit, as are both: a function returns its value or its failure as it is.
    Result(T value) : value_(std::move(value)) {}
    // An Ok() Status carries no value, so it becomes a failure that says so rather than a
    // success without one.
    Result(Status failure)
        : status_(failure.IsOk() ? Status::Error("a result was made without its value")
                                 : std::move(failure)) {}

    bool IsOk() const { return value_.has_value(); }
    const std::string& Message() const { return status_.Message(); }
    // Ok() when there is a value, so a caller can hand the failure on as it is.
    const Status& GetStatus() const { return status_; }

    // The value; throws std::bad_optional_access when there is none, which is a fault of the
    // caller, who asks IsOk() first.
    T& Value() & { return value_.value(); }
    const T& Value() const& { return value_.value(); }
    T&& Value() && { return std::move(value_.value()); }

private:
    std::optional<T> value_;
    Status status_ = Status::Ok();
};

}  // namespace base
