// Loopback self-test of a printer port. A loopback plug joins output lines of the connector to
// input lines; the test drives every output line of the connector with walking ones and walking
// zeros, so each wired output meets every other line at both levels, and reads whether its input
// follows, so that a broken line, or two lines joined, is named by its pins.
//
//   PortAccess (any backend) --Run--> Report (per pin pair: what was written, what was read and
//   which fault explains it) --Format--> lines for a terminal
//
// Run touches only the data and control registers of the port (and reads its status register);
// it puts both back as it found them when it ends, also when an access throws. It holds one burst
// for the whole run, so another program waits for a shared port at most that long.
// Every conversion between pins and register bits goes through portio/connector.h, so the
// hardware inversions (nStrobe, nAutoFd, nSelectIn, Busy) are handled in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portio/portio.h"

namespace selftest {

enum class Wiring { A, B, Auto };

// One wire of a plug: an output pin and the input pin it feeds.
struct Wire {
    int out = 0;
    int in = 0;
    friend bool operator==(const Wire&, const Wire&) = default;
};

// The wires of plug A (data to status: 2-15, 3-13, 4-12, 5-10, 6-11) or B (control and data to
// status: 1-13, 2-15, 16-10, 17-11, 14-12), in the order a report lists them; empty for Auto.
std::span<const Wire> WiresOf(Wiring wiring);
// "A", "B" or "auto".
std::string_view WiringName(Wiring wiring);
// Case-insensitive "A", "B" or "auto"; nullopt for anything else.
std::optional<Wiring> WiringNamed(std::string_view name);

enum class Fault {
    None,             // the input followed its output
    StuckHigh,        // the input read high whatever was driven
    StuckLow,         // the input read low whatever was driven
    Shorted,          // the input read the AND of its own output and another pair's: lines joined
    ShortedToUnused,  // the same with an output line the plug does not use
    NotFollowing,     // the input changed, but in a way none of the above explains
};

// The output driven to one level and what its input then read.
struct Probe {
    bool written = false;
    bool read = false;
};

struct PairResult {
    Wire wire;
    std::string_view outName, inName;  // IEEE 1284 names of the two pins
    Fault fault = Fault::None;
    Wire shortedWith;              // Shorted: the pair whose line this one is joined to
    int shortedPin = 0;            // ShortedToUnused: the pin of the line this one is joined to
    std::string_view shortedName;  // and its IEEE 1284 name
    Probe walkingOne;              // this output high, the other outputs low
    Probe walkingZero;             // this output low, the other outputs high
    bool Passed() const { return fault == Fault::None; }
};

struct Report {
    uint16_t base = 0;
    Wiring asked = Wiring::Auto;
    // The plug the pairs belong to; nullopt when Auto found no plug: no input followed any wired
    // output of either wiring. A wiring the user named is always tested pair by pair, so a dead
    // port lists each failing pair.
    std::optional<Wiring> wiring;
    std::vector<PairResult> pairs;  // empty when no plug was found
    // When a named wiring fails: the other wiring, if every one of its pairs passes on this port,
    // which means the plug in the port is wired that way.
    std::optional<Wiring> otherWiringPasses;
    bool NoPlug() const { return !wiring.has_value(); }
    bool AllPassed() const;
};

// Tests the printer port whose data register is `base`. Auto tries A, then B when A does not
// pass, and keeps the wiring whose inputs follow their outputs best. A named wiring that fails is
// followed by a run of the other wiring, to tell a wrong choice from a broken port. The printer is
// never given a strobe while it is selected and out of reset, so a printer left on the port prints
// nothing. Throws portio::PortError when the port refuses an access (after putting back what it
// could).
Report Run(portio::PortAccess& ports, uint16_t base, Wiring wiring);

// What went wrong with one pair, named by the pair ("line 2-15 is stuck high"); empty when it
// passed.
std::string FaultText(const PairResult& pair);
// The report's conclusion: that every pair passes, which pairs fail (and that the other wiring
// passes, when it does), or, when no plug was found, what to plug in.
std::string Summary(const Report& report);

// One line per pin pair, pass or FAIL with what was written, read and the fault, then a summary;
// for no plug, a short explanation of what to plug in instead of a list of failures.
std::string Format(const Report& report);

}  // namespace selftest
