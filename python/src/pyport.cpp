#include "pyport.h"

#include <sys/prctl.h>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "capture/engine.h"
#include "portchoice/portchoice.h"

namespace pyport {

namespace {

// The pins after the 17 signal lines are ground.
constexpr int kLastPin = 25;
// A pulse sleeps until this long before its end and spins the rest: waking from a sleep is late
// by the scheduler's latency (tens of microseconds on an idle machine), spinning is not.
constexpr uint64_t kSpinNs = 200'000;
// Where wake-ups come later than that (an emulated machine's timers), the spin grows to four times
// the latest wake-up delay seen, which then fades by a sixteenth per pulse, so one late wake-up
// costs a few pulses' spinning.
std::atomic<uint64_t> g_lateNs{0};
// A pulse up to this long holds one claim of a shared port for both its writes, so the second is
// not slowed by a claim; a longer one claims for each write and leaves the port free between.
constexpr double kBurstSeconds = 0.1;
// Longer holds are a job for time.sleep between two writes: a pulse cannot be interrupted.
constexpr double kLongestPulse = 60;

uint64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000U + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepUntilNs(uint64_t timeNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeNs / 1'000'000'000U);
    ts.tv_nsec = static_cast<long>(timeNs % 1'000'000'000U);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void HoldUntil(uint64_t endNs) {
    // The default timer slack of 50 us would make every sleep that much late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const uint64_t late = g_lateNs.load(std::memory_order_relaxed);
    const uint64_t spinNs = std::max(kSpinNs, 4 * late);
    uint64_t seen = late - late / 16;
    if (const uint64_t now = NowNs(); endNs > now + spinNs) {
        const uint64_t wake = endNs - spinNs;
        SleepUntilNs(wake);
        seen = std::max(seen, NowNs() - wake);
    }
    g_lateNs.store(seen, std::memory_order_relaxed);
    while (NowNs() < endNs) {
    }
}

uint16_t RegisterPort(uint16_t base, portio::Reg reg) {
    return static_cast<uint16_t>(base + static_cast<uint16_t>(reg));
}

}  // namespace

uint8_t ByteValue(int64_t value, const char* what) {
    if (value < 0 || value > 255) {
        throw std::invalid_argument(std::string(what) + " takes a byte, 0 to 255, not " +
                                    std::to_string(value));
    }
    return static_cast<uint8_t>(value);
}

Port::Port(const Where& where, const std::optional<std::string>& access) {
    portio::Choice choice = portchoice::Configured();
    if (access) {
        const std::vector<std::string>& names = portio::BackendNames();
        if (std::find(names.begin(), names.end(), *access) == names.end()) {
            std::string valid;
            for (const std::string& name : names) {
                valid += (valid.empty() ? "\"" : ", \"") + name + "\"";
            }
            throw std::invalid_argument("access takes " + valid + " or None, not \"" + *access +
                                        "\"");
        }
        choice.backend = *access;
    }
    port_ = portio::Open(choice);
    base_ = BaseOf(where, port_->Name());
}

Port::~Port() = default;

std::string Port::Access() const {
    return port_ ? port_->Name() : std::string();
}

bool Port::Closed() const {
    return port_ == nullptr;
}

portio::PortAccess& Port::Open() {
    if (!port_) {
        throw std::invalid_argument("the port is closed");
    }
    return *port_;
}

const portio::Line& Port::LineOf(int pin) {
    if (const portio::Line* line = portio::LineOfPin(pin)) {
        return *line;
    }
    if (pin > portio::kLineCount && pin <= kLastPin) {
        throw std::invalid_argument("pin " + std::to_string(pin) +
                                    " is ground (pins 18 to 25); the signal lines are pins 1 "
                                    "to 17");
    }
    throw std::invalid_argument("the connector's signal lines are pins 1 to 17, not " +
                                std::to_string(pin));
}

uint8_t Port::Read(portio::Reg reg) {
    return Open().ReadByte(RegisterPort(base_, reg));
}

void Port::Write(portio::Reg reg, int64_t value) {
    if (reg == portio::Reg::Status) {
        throw std::invalid_argument("the status register is read only: its lines are inputs");
    }
    const uint8_t byte = ByteValue(value, reg == portio::Reg::Data ? "data" : "control");
    Open().WriteByte(RegisterPort(base_, reg), byte);
}

bool Port::Pin(int pin) {
    const portio::Line& line = LineOf(pin);
    portio::Registers regs;
    regs[line.reg] = Read(line.reg);
    return portio::LevelOf(line, regs);
}

void Port::SetPin(int pin, bool level) {
    const portio::Line& line = LineOf(pin);
    if (!line.output) {
        throw std::invalid_argument("pin " + std::to_string(pin) + " (" + std::string(line.name) +
                                    ") is an input of the port: the status lines are read, "
                                    "never set");
    }
    if (line.reg == portio::Reg::Data && input_) {
        throw std::invalid_argument(
            "pin " + std::to_string(pin) + " (" + std::string(line.name) +
            ") is an input while data_direction is \"in\"; set data_direction = \"out\" first");
    }
    portio::PortAccess& port = Open();
    const portio::Burst burst(port);
    portio::Registers regs;
    regs[line.reg] = port.ReadByte(RegisterPort(base_, line.reg));
    portio::SetLevel(line, level, regs);
    port.WriteByte(RegisterPort(base_, line.reg), regs[line.reg]);
}

bool Port::Sensed(int pin) {
    const portio::Line& line = LineOf(pin);
    const portio::Levels sensed =
        capture::SensedLines(Open().Name(), input_.has_value(), /*controlReleased=*/false);
    return ((sensed >> portio::IndexOf(line)) & 1) != 0;
}

bool Port::DataInput() const {
    return input_.has_value();
}

void Port::SetDataInput(bool input) {
    portio::PortAccess& port = Open();
    if (input == input_.has_value()) {
        return;
    }
    if (input) {
        input_.emplace(port, base_, /*dataInput=*/true, /*releaseControl=*/false);
        return;
    }
    // Restore may throw; the port is then left as the destructor leaves it, and the error says so.
    struct Reset {
        std::optional<portio::InputMode>& mode;
        ~Reset() { mode.reset(); }
    } reset{input_};
    input_->Restore();
}

double Port::Pulse(int64_t value, double seconds, int64_t rest) {
    const uint8_t high = ByteValue(value, "pulse's value");
    const uint8_t low = ByteValue(rest, "pulse's rest");
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLongestPulse) {
        throw std::invalid_argument("a pulse lasts more than 0 and at most " +
                                    std::to_string(static_cast<int>(kLongestPulse)) +
                                    " seconds, not " + std::to_string(seconds));
    }
    if (input_) {
        throw std::invalid_argument(
            "the data lines are inputs (data_direction \"in\"), so a pulse would not reach the "
            "pins; set data_direction = \"out\" first");
    }
    portio::PortAccess& port = Open();
    std::optional<portio::Burst> burst;
    if (seconds <= kBurstSeconds) {
        burst.emplace(port);
    }
    const auto holdNs = static_cast<uint64_t>(std::llround(seconds * 1e9));
    // A shared port is claimed by the first access of the burst: done here, so the claim's time
    // is not taken for the first write's.
    if (burst) {
        port.ReadByte(base_);
    }
    // Each write lands somewhere within its call; the middle of the call is the best guess, so the
    // width is taken between the middles of the two calls.
    const uint64_t before = NowNs();
    port.WriteByte(base_, high);
    const uint64_t after = NowNs();
    const uint64_t start = before + (after - before) / 2;
    HoldUntil(start + holdNs - (after - before) / 2);
    const uint64_t beforeRest = NowNs();
    port.WriteByte(base_, low);
    const uint64_t afterRest = NowNs();
    const uint64_t end = beforeRest + (afterRest - beforeRest) / 2;
    return static_cast<double>(end - start) / 1e9;
}

selftest::Report Port::SelfTest(selftest::Wiring wiring) {
    return selftest::Run(Open(), base_, wiring);
}

void Port::Close() {
    if (!port_) {
        return;
    }
    struct Release {
        Port& port;
        ~Release() {
            port.input_.reset();
            port.port_.reset();
        }
    } release{*this};
    if (input_) {
        input_->Restore();
    }
}

}  // namespace pyport
