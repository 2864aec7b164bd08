// Test doubles for the logic of pinlark: a port space with recording port objects, a display that
// remembers its indicators and labels, and a settings store in memory. Shared by the logic tests
// and the window tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "convert.h"
#include "port.h"
#include "refresh.h"
#include "settings.h"

namespace pinlark::testing {

// Names a parameterised test row by its `name` member, so a failure says which behaviour broke.
struct RowName {
    template <class Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};

// 64 KiB of port registers shared by the fake port objects, and one log of every access in the
// order made ("Port1.Address=text:888", "Port2.Value?", ...). Bursts are logged apart, in
// `bursts`, with the number of accesses logged by then ("begin@0", "end@11"), so they show which
// accesses a burst covered and the access log stays as it is without bursts.
struct FakePortSpace {
    std::map<int, int> registers;
    std::vector<std::string> log;
    std::vector<std::string> bursts;
    // When set, the access whose log entry equals failAt throws AutomationError(failMessage).
    std::optional<std::string> failAt;
    std::string failMessage = "Port access refused";

    int at(int port) const {
        auto it = registers.find(port & 0xFFFF);
        return it == registers.end() ? 0 : it->second;
    }
};

// Behaves like a VESKO control with Bits 8 behind the late-bound layer: text arguments convert
// by the automation rules, Value reads and writes one byte of the space.
class FakePort : public PortObject {
public:
    FakePort(std::string name, FakePortSpace& space, int32_t address)
        : name_(std::move(name)), space_(space), address_(address) {}

    void putAddress(std::string_view text) override {
        record(".Address=text:" + std::string(text));
        address_ = toLong(text);
    }
    void putAddress(double number) override {
        record(".Address=number:" + numberText(number));
        address_ = static_cast<int32_t>(roundHalfEven(number));
    }
    int32_t address() override {
        record(".Address?");
        return address_;
    }
    int32_t value() override {
        record(".Value?");
        return space_.at(address_);
    }
    void putValue(int32_t v) override {
        record(".Value=" + std::to_string(v));
        space_.registers[address_ & 0xFFFF] = v & 0xFF;
    }
    void putValue(std::string_view text) override {
        record(".Value=text:" + std::string(text));
        space_.registers[address_ & 0xFFFF] = toLong(text) & 0xFF;
    }

private:
    static int32_t toLong(std::string_view text) {
        const double r = roundHalfEven(textToDouble(text));
        if (r < -2147483648.0 || r > 2147483647.0) {
            throw AutomationError("Overflow");
        }
        return static_cast<int32_t>(r);
    }
    static std::string numberText(double v) {
        return v == std::floor(v) ? std::to_string(static_cast<long long>(v)) : std::to_string(v);
    }
    void record(const std::string& what) {
        const std::string entry = name_ + what;
        space_.log.push_back(entry);
        if (space_.failAt && *space_.failAt == entry) {
            throw AutomationError(space_.failMessage);
        }
    }

    std::string name_;
    FakePortSpace& space_;
    int32_t address_;
};

// Behaves like a VESKO control's bursts: "begin refused" when told to refuse.
class FakeBurst : public PortBurst {
public:
    explicit FakeBurst(FakePortSpace& space) : space_(space) {}
    bool begin() noexcept override {
        if (refuse) {
            space_.bursts.emplace_back("begin refused");
            return false;
        }
        space_.bursts.push_back("begin@" + std::to_string(space_.log.size()));
        return true;
    }
    void end() noexcept override {
        space_.bursts.push_back("end@" + std::to_string(space_.log.size()));
    }
    bool refuse = false;

private:
    FakePortSpace& space_;
};

// Port1..Port3 as Form1 stores them: Address 888, 889, 890, with the bursts of their module.
struct FakePorts {
    FakePortSpace space;
    FakePort data{"Port1", space, 888};
    FakePort status{"Port2", space, 889};
    FakePort control{"Port3", space, 890};
    FakeBurst burst{space};
    PortSet set() { return {data, status, control, &burst}; }
};

class FakeDisplay : public PinDisplay {
public:
    bool isLit(int pin) const override { return lit.count(pin) != 0 && lit.at(pin); }
    void setLit(int pin, bool on) override {
        lit[pin] = on;
        setOrder.push_back(pin);
    }
    void setRegisterText(Register r, std::string_view text) override { labels[r] = text; }

    std::vector<int> litPins() const {
        std::vector<int> pins;
        for (const auto& [pin, on] : lit) {
            if (on) {
                pins.push_back(pin);
            }
        }
        return pins;
    }

    std::map<int, bool> lit;
    std::vector<int> setOrder;
    std::map<Register, std::string> labels;
};

// A settings store in memory that logs reads, writes and commits ("read SaveSettings",
// "write Left=1357.5", "commit").
class FakeSettingsStore : public SettingsStore {
public:
    std::string read(std::string_view key, std::string_view defaultText) override {
        log.push_back("read " + std::string(key));
        auto it = values.find(std::string(key));
        return it == values.end() ? std::string(defaultText) : it->second;
    }
    void write(std::string_view key, const std::string& text) override {
        log.push_back("write " + std::string(key) + "=" + text);
        values[std::string(key)] = text;
    }
    base::Status commit() override {
        log.emplace_back("commit");
        if (commitError) {
            return base::Status::Error(*commitError);
        }
        return base::Status::Ok();
    }
    std::string location() const override { return "/fake/settings.ini"; }

    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        for (const auto& e : log) {
            if (e.rfind("write ", 0) == 0) {
                w.push_back(e);
            }
        }
        return w;
    }

    std::map<std::string, std::string> values;
    std::vector<std::string> log;
    std::optional<std::string> commitError;
};

}  // namespace pinlark::testing
