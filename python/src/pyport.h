// One printer port as a Python script holds it: opened by the constructor from the user's port
// choice, its three registers, its pins at their electrical levels, the data lines' direction,
// timed pulses and captures. Plain C++: the binding (module.cpp) only converts arguments and
// releases the interpreter's lock around what waits.
//
// Failures: std::invalid_argument for an argument that means nothing (a bad pin, value or option,
// a closed port), portio::PortError for a refused access, capture::VcdError for a file.
//
// Threading: one thread at a time, as portio::PortAccess. The binding serialises the calls of
// several Python threads with Mutex(), taking it without the interpreter's lock when it must wait,
// so a pulse running on one thread makes a register read on another wait for it, not deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "capture/engine.h"
#include "capture/recording.h"
#include "portio/connector.h"
#include "portio/portio.h"
#include "selftest/selftest.h"
#include "where.h"

namespace pyport {

// A recording of the port with what the capture knew about its lines.
struct PortRecording {
    capture::Recording recording;
    portio::Levels sensed = 0;
};

// A capture whose trigger never fired, so there is no recording (the binding raises TimeoutError).
class NoRecording : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CaptureRequest {
    double seconds = 0;
    std::optional<std::string> trigger;  // ParseTrigger's text
    double preSeconds = 0;
    bool dataIn = false;
    std::optional<double> rateHz;
};

class Port {
public:
    // access: a backend name, or nullopt for the user's choice (portchoice::Configured).
    Port(const Where& where, const std::optional<std::string>& access);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    uint16_t Base() const { return base_; }
    std::string Access() const;
    bool Closed() const;

    uint8_t Read(portio::Reg reg);
    // The status register cannot be written: invalid_argument.
    void Write(portio::Reg reg, int64_t value);

    bool Pin(int pin);
    void SetPin(int pin, bool level);
    bool Sensed(int pin);

    bool DataInput() const;
    void SetDataInput(bool input);

    // Holds the data lines at value for `seconds`, then writes rest; the width held, in seconds.
    double Pulse(int64_t value, double seconds, int64_t rest);

    // Records with capture::Run until the duration has passed (counted from the trigger, when
    // there is one) or stop is set, which another thread may do at any time, also while the
    // trigger has not fired. Throws NoRecording when it stopped before the trigger.
    PortRecording Capture(const CaptureRequest& request, std::atomic<bool>& stop);

    // The loopback self-test (selftest::Run) of this port.
    selftest::Report SelfTest(selftest::Wiring wiring);

    // Puts the data lines back as outputs and gives the port up; later calls do nothing.
    void Close();

    std::mutex& Mutex() { return mutex_; }

private:
    portio::PortAccess& Open();
    static const portio::Line& LineOf(int pin);

    std::mutex mutex_;
    std::unique_ptr<portio::PortAccess> port_;
    std::optional<portio::InputMode> input_;
    uint16_t base_ = 0;
};

// Validates a register value (0 to 255).
uint8_t ByteValue(int64_t value, const char* what);

}  // namespace pyport
