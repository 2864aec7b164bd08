// What pinlark needs of one port control: the Address and Value properties, called with the
// argument kinds the window uses. Form1 owns three of these (data, status, control); the real one
// is a VESKO control reached late-bound (OlePort), tests use recording fakes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pintable.h"

namespace pinlark {

// A failed call or conversion. what() is the standard message of the error ("Type mismatch",
// "Overflow") or the description the control gave; the window shows it as it is.
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every member either does its one access or throws AutomationError; nothing is cached, so each
// value() is one input from the port and each putValue() one output.
class PortObject {
public:
    virtual ~PortObject() = default;
    // Address put as decimal text; the control converts it.
    virtual void putAddress(std::string_view text) = 0;
    // Address put as a floating-point number (a whole number in practice).
    virtual void putAddress(double number) = 0;
    virtual int32_t address() = 0;
    virtual int32_t value() = 0;
    virtual void putValue(int32_t v) = 0;
    // Value put as text, converted by the control (the number entry window uses it).
    virtual void putValue(std::string_view text) = 0;
};

// Brackets a run of port accesses that belong together (one refresh), so that a port shared with
// other programs is claimed once for the run instead of once per access. Other programs wait for
// the port while a burst is open, so a burst holds only accesses that follow each other at once.
class PortBurst {
public:
    virtual ~PortBurst() = default;
    // False when no burst began; the accesses then go one by one, each paying for itself.
    virtual bool begin() noexcept = 0;
    // Ends a burst that began.
    virtual void end() noexcept = 0;
};

// A burst for the life of the guard, when there is a PortBurst and it begins; ended also when an
// access inside throws.
class BurstGuard {
public:
    explicit BurstGuard(PortBurst* burst) noexcept
        : burst_(burst != nullptr && burst->begin() ? burst : nullptr) {}
    ~BurstGuard() {
        if (burst_ != nullptr) {
            burst_->end();
        }
    }
    BurstGuard(const BurstGuard&) = delete;
    BurstGuard& operator=(const BurstGuard&) = delete;

private:
    PortBurst* burst_;
};

// The three register objects of the window and, optionally, the burst that brackets a refresh;
// none is owned here.
struct PortSet {
    PortObject& data;
    PortObject& status;
    PortObject& control;
    // Null: every access is a lone one.
    PortBurst* burst = nullptr;

    PortObject& of(Register r) const {
        switch (r) {
            case Register::Data:
                return data;
            case Register::Status:
                return status;
            case Register::Control:
            case Register::None:
                break;
        }
        return control;
    }
};

}  // namespace pinlark
