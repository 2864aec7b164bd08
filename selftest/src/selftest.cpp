#include "selftest/selftest.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "portio/connector.h"

namespace selftest {

namespace {

using portio::Levels;
using portio::Line;
using portio::Registers;

constexpr std::array<Wire, 5> kWiringA{{{2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11}}};
constexpr std::array<Wire, 5> kWiringB{{{1, 13}, {2, 15}, {16, 10}, {17, 11}, {14, 12}}};

// Control bit 5 turns the data lines into inputs on a bidirectional port; they must drive.
constexpr uint8_t kReverse = 0x20;

const Line& LineOf(int pin) {
    return *portio::LineOfPin(pin);
}

Levels Bit(int pin) {
    return Levels{1} << portio::IndexOf(LineOf(pin));
}

// The data and control registers as the test last wrote (or first found) them, so that only a
// register that changes is written.
class Driver {
public:
    Driver(portio::PortAccess& ports, uint16_t base) : ports_(ports), base_(base) {
        found_.data = ports_.ReadByte(base_);
        found_.control = ports_.ReadByte(Control());
        now_ = found_;
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    // Puts back what was found, whatever happened in between; a port that refuses even that has
    // already reported its error through the access that failed first.
    ~Driver() {
        try {
            // Both registers are written: after a failed access the port may not hold what the
            // test last wrote.
            ports_.WriteByte(base_, found_.data);
            now_.data = found_.data;
            SetControl(found_.control);
        } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report
        }
    }

    const Registers& Found() const { return found_; }

    void Set(const Registers& want) {
        if (want.data != now_.data) {
            ports_.WriteByte(base_, want.data);
            now_.data = want.data;
        }
        if (want.control != now_.control) {
            SetControl(want.control);
        }
    }

    // The status register, with data and control as they are now.
    Levels Read() {
        Registers regs = now_;
        regs.status = ports_.ReadByte(static_cast<uint16_t>(base_ + 1));
        return portio::LevelsOf(regs);
    }

private:
    uint16_t Control() const { return static_cast<uint16_t>(base_ + 2); }

    // A printer takes the data byte when nStrobe goes low while it is selected (nSelectIn low) and
    // out of reset (nInit high). Such a step is split in two: nStrobe goes low while nSelectIn is
    // still high, then the printer is selected with nStrobe already low, so no strobe edge ever
    // reaches a listening printer.
    void SetControl(uint8_t control) {
        const Line& strobe = LineOf(1);
        const Line& init = LineOf(16);
        const Line& selectIn = LineOf(17);
        Registers want = now_;
        want.control = control;
        const bool strobeFalls = portio::LevelOf(strobe, now_) && !portio::LevelOf(strobe, want);
        const bool listening = portio::LevelOf(init, want) && !portio::LevelOf(selectIn, want);
        if (strobeFalls && listening) {
            Registers deselected = want;
            portio::SetLevel(selectIn, true, deselected);
            ports_.WriteByte(Control(), deselected.control);
            now_.control = deselected.control;
        }
        ports_.WriteByte(Control(), control);
        now_.control = control;
    }

    portio::PortAccess& ports_;
    uint16_t base_;
    Registers found_;
    Registers now_;
};

// What the inputs read in each drive pattern of one wiring. Every output line of the connector
// is driven, not only the plug's: a line the plug leaves alone keeps whatever level it was left
// at, and joined to a plug line at a high level it would hide the short, or at a low level make
// the plug line look stuck low.
struct Observations {
    std::span<const Wire> wires;
    // The pins driven: the wired outputs in the wiring's order, then every other output line.
    std::vector<int> outs;
    std::vector<Levels> driven;  // per pattern: the levels the outputs were given
    std::vector<Levels> read;    // per pattern: the levels read at the connector
    // Pattern 2k drives outs[k] high and the others low; 2k + 1 drives it low, the others high.
    // Each output thus meets every other one at both levels.

    bool Level(const std::vector<Levels>& of, std::size_t pattern, int pin) const {
        return (of[pattern] & Bit(pin)) != 0;
    }
    // Whether the input of wire `input` read what output pin `out` was given in every pattern.
    bool Follows(std::size_t input, int out) const {
        for (std::size_t p = 0; p < read.size(); ++p) {
            if (Level(read, p, wires[input].in) != Level(driven, p, out)) {
                return false;
            }
        }
        return true;
    }
    int Passing() const {
        int n = 0;
        for (std::size_t i = 0; i < wires.size(); ++i) {
            n += Follows(i, wires[i].out) ? 1 : 0;
        }
        return n;
    }
    int FollowingAny() const {
        int n = 0;
        for (std::size_t i = 0; i < wires.size(); ++i) {
            for (const Wire& wire : wires) {
                if (Follows(i, wire.out)) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    }
    // Whether the input of wire `input` read the AND of its own output and output pin `other` in
    // every pattern: joined lines carry the AND of their drivers, whichever two pins touch.
    bool JoinedWith(std::size_t input, int other) const {
        for (std::size_t p = 0; p < read.size(); ++p) {
            if (Level(read, p, wires[input].in) !=
                (Level(driven, p, wires[input].out) && Level(driven, p, other))) {
                return false;
            }
        }
        return true;
    }
};

Observations Drive(Driver& driver, Wiring wiring) {
    Observations obs;
    obs.wires = WiresOf(wiring);
    for (const Wire& wire : obs.wires) {
        obs.outs.push_back(wire.out);
    }
    for (const Line& line : portio::kLines) {
        const int pin = portio::IndexOf(line) + 1;
        if (line.output && std::find(obs.outs.begin(), obs.outs.end(), pin) == obs.outs.end()) {
            obs.outs.push_back(pin);
        }
    }
    Registers base = driver.Found();
    base.control = static_cast<uint8_t>(base.control & ~kReverse);
    for (std::size_t k = 0; k < obs.outs.size(); ++k) {
        for (const bool high : {true, false}) {
            Registers regs = base;
            Levels driven = 0;
            for (std::size_t j = 0; j < obs.outs.size(); ++j) {
                const bool level = (j == k) == high;
                portio::SetLevel(LineOf(obs.outs[j]), level, regs);
                driven |= level ? Bit(obs.outs[j]) : 0;
            }
            driver.Set(regs);
            obs.driven.push_back(driven);
            obs.read.push_back(driver.Read());
        }
    }
    return obs;
}

PairResult Diagnose(const Observations& obs, std::size_t i) {
    const Wire& wire = obs.wires[i];
    PairResult pair;
    pair.wire = wire;
    pair.outName = LineOf(wire.out).name;
    pair.inName = LineOf(wire.in).name;
    pair.walkingOne = {true, obs.Level(obs.read, 2 * i, wire.in)};
    pair.walkingZero = {false, obs.Level(obs.read, 2 * i + 1, wire.in)};
    if (obs.Follows(i, wire.out)) {
        return pair;
    }
    bool everHigh = false;
    bool everLow = false;
    for (std::size_t p = 0; p < obs.read.size(); ++p) {
        (obs.Level(obs.read, p, wire.in) ? everHigh : everLow) = true;
    }
    if (!everLow) {
        pair.fault = Fault::StuckHigh;
        return pair;
    }
    if (!everHigh) {
        pair.fault = Fault::StuckLow;
        return pair;
    }
    for (std::size_t o = 0; o < obs.wires.size(); ++o) {
        if (o != i && obs.JoinedWith(i, obs.wires[o].out)) {
            pair.fault = Fault::Shorted;
            pair.shortedWith = obs.wires[o];
            return pair;
        }
    }
    for (std::size_t k = obs.wires.size(); k < obs.outs.size(); ++k) {
        if (obs.JoinedWith(i, obs.outs[k])) {
            pair.fault = Fault::ShortedToUnused;
            pair.shortedPin = obs.outs[k];
            pair.shortedName = LineOf(obs.outs[k]).name;
            return pair;
        }
    }
    pair.fault = Fault::NotFollowing;
    return pair;
}

std::string PortName(uint16_t base) {
    std::ostringstream text;
    text << base << " (0x" << std::hex << base << ")";
    return text.str();
}

std::string WireText(const Wire& wire) {
    return std::to_string(wire.out) + "-" + std::to_string(wire.in);
}

std::string WiresText(Wiring wiring) {
    std::string text;
    for (const Wire& wire : WiresOf(wiring)) {
        text += (text.empty() ? "" : ", ") + WireText(wire);
    }
    return text;
}

}  // namespace

std::span<const Wire> WiresOf(Wiring wiring) {
    switch (wiring) {
        case Wiring::A:
            return kWiringA;
        case Wiring::B:
            return kWiringB;
        case Wiring::Auto:
            break;
    }
    return {};
}

std::string_view WiringName(Wiring wiring) {
    switch (wiring) {
        case Wiring::A:
            return "A";
        case Wiring::B:
            return "B";
        case Wiring::Auto:
            break;
    }
    return "auto";
}

std::optional<Wiring> WiringNamed(std::string_view name) {
    for (const Wiring wiring : {Wiring::A, Wiring::B, Wiring::Auto}) {
        const std::string_view known = WiringName(wiring);
        if (name.size() == known.size()) {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                same = (name[i] | 0x20) == (known[i] | 0x20);
            }
            if (same) {
                return wiring;
            }
        }
    }
    return std::nullopt;
}

bool Report::AllPassed() const {
    if (NoPlug()) {
        return false;
    }
    for (const PairResult& pair : pairs) {
        if (!pair.Passed()) {
            return false;
        }
    }
    return true;
}

Report Run(portio::PortAccess& ports, uint16_t base, Wiring wiring) {
    const portio::Burst burst(ports);
    Driver driver(ports, base);
    Report report;
    report.base = base;
    report.asked = wiring;

    Wiring chosen = wiring == Wiring::B ? Wiring::B : Wiring::A;
    Observations obs = Drive(driver, chosen);
    if (wiring == Wiring::Auto && obs.Passing() < static_cast<int>(obs.wires.size())) {
        Observations other = Drive(driver, Wiring::B);
        if (other.Passing() > obs.Passing() ||
            (other.Passing() == obs.Passing() && other.FollowingAny() > obs.FollowingAny())) {
            obs = std::move(other);
            chosen = Wiring::B;
        }
    }
    // Only a search may conclude that there is no plug: the user who names a wiring is told
    // which of its pairs fail, a dead port included.
    if (wiring == Wiring::Auto && obs.FollowingAny() == 0) {
        return report;
    }
    report.wiring = chosen;
    for (std::size_t i = 0; i < obs.wires.size(); ++i) {
        report.pairs.push_back(Diagnose(obs, i));
    }
    if (wiring != Wiring::Auto && !report.AllPassed()) {
        const Wiring other = wiring == Wiring::A ? Wiring::B : Wiring::A;
        const Observations tried = Drive(driver, other);
        if (tried.Passing() == static_cast<int>(tried.wires.size())) {
            report.otherWiringPasses = other;
        }
    }
    return report;
}

std::string FaultText(const PairResult& pair) {
    // A fault lies anywhere along the line: either pin, the plug or the wire between them.
    const std::string line = "line " + WireText(pair.wire);
    switch (pair.fault) {
        case Fault::None:
            break;
        case Fault::StuckHigh:
            return line + " is stuck high";
        case Fault::StuckLow:
            return line + " is stuck low";
        case Fault::Shorted:
            return line + " is shorted with line " + WireText(pair.shortedWith);
        case Fault::ShortedToUnused:
            return line + " is shorted with pin " + std::to_string(pair.shortedPin) + " (" +
                   std::string(pair.shortedName) + "), which the plug does not use";
        case Fault::NotFollowing:
            return line + " does not follow what pin " + std::to_string(pair.wire.out) + " drives";
    }
    return {};
}

std::string Summary(const Report& report) {
    std::ostringstream out;
    if (report.NoPlug()) {
        out << "Found no loopback plug on the port at " << PortName(report.base)
            << ": no input line follows any output of wiring A or B.\n"
            << "Plug in a loopback plug wired as A (pins " << WiresText(Wiring::A) << ") or B ("
            << WiresText(Wiring::B) << ") and run the test again.\n";
        return out.str();
    }
    std::vector<std::string> failed;
    for (const PairResult& pair : report.pairs) {
        if (!pair.Passed()) {
            failed.push_back(WireText(pair.wire));
        }
    }
    if (failed.empty()) {
        out << "All " << report.pairs.size() << " pin pairs pass.\n";
    } else {
        out << failed.size() << " of " << report.pairs.size() << " pin pairs fail:";
        for (std::size_t i = 0; i < failed.size(); ++i) {
            out << (i == 0 ? " " : ", ") << failed[i];
        }
        out << ".\n";
        if (report.asked != Wiring::Auto && failed.size() == report.pairs.size() &&
            !report.otherWiringPasses) {
            out << "No pair passes: check that a loopback plug wired as "
                << WiringName(*report.wiring) << " (pins " << WiresText(*report.wiring)
                << ") is in the port, or run the test with wiring auto.\n";
        }
    }
    if (report.otherWiringPasses) {
        const std::string other(WiringName(*report.otherWiringPasses));
        out << "All pairs of wiring " << other << " pass: the plug is wired as " << other
            << ". Run the test with wiring " << other << ", or auto to detect it.\n";
    }
    return out.str();
}

std::string Format(const Report& report) {
    if (report.NoPlug()) {
        return Summary(report);
    }
    std::ostringstream out;
    out << "Loopback self-test of the port at " << PortName(report.base) << ", wiring "
        << WiringName(*report.wiring) << (report.asked == Wiring::Auto ? " (detected)" : "")
        << ":\n";
    for (const PairResult& pair : report.pairs) {
        out << "pin " << pair.wire.out << " (" << pair.outName << ") -> pin " << pair.wire.in
            << " (" << pair.inName << "): " << (pair.Passed() ? "pass" : "FAIL")
            << ", wrote 1 read " << pair.walkingOne.read << ", wrote 0 read "
            << pair.walkingZero.read;
        if (!pair.Passed()) {
            out << ": " << FaultText(pair);
        }
        out << "\n";
    }
    out << Summary(report);
    return out.str();
}

}  // namespace selftest
