// One sample of the port: which registers it reads, in what order, and how a sample whose reads
// straddled a change of the control lines becomes changes of the recording.
//
// A sample reads control, data, status, then control again. nStrobe (a control line) latches the
// data lines at its falling edge, so the control register is read first: a data read that comes
// after it cannot pair a strobe level seen later with data seen earlier (a sample held up between
// its reads would otherwise put the previous byte at the fall). The second control read tells
// whether the control lines moved while the sample was being read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/engine.h"

#include "portio/connector.h"
#include "portio/portio.h"

namespace capture::detail {

// The levels one register contributes, for each of its 256 values, so a sample costs four table
// reads instead of a walk over the 17 lines.
struct LevelTables {
    std::array<std::array<portio::Levels, 256>, 3> byReg{};
    portio::Levels dataMask = 0;
    portio::Levels controlMask = 0;
    portio::Levels strobeMask = 0;

    LevelTables();
};

const LevelTables& Tables();

// A change kept until its block's end time is known.
struct Pending {
    uint64_t at;  // sample index in the block (free running) or clock time (fixed rate)
    portio::Levels levels;
    // The sample's reads could not tell whether this change of the data lines came before or
    // after the change of the control lines beside it; the order given is the handshake's.
    bool straddle = false;
};

// The most entries one sample adds to the pending changes.
inline constexpr std::size_t kMostPerSample = 2;

// The raw reads of one sample.
struct Reads {
    uint8_t control = 0;  // the first control read
    uint8_t data = 0;
    uint8_t status = 0;
    uint8_t controlAgain = 0;
};

inline Reads ReadSample(portio::PortAccess& port, uint16_t data, uint16_t status,
                        uint16_t control) {
    Reads r;
    r.control = port.ReadByte(control);
    r.data = port.ReadByte(data);
    r.status = port.ReadByte(status);
    r.controlAgain = port.ReadByte(control);
    return r;
}

// The sample's levels: the data and status as read, the control lines as the first read saw them.
// Data read after a control read belongs with that control level, whichever side of a later
// edge it fell on: pairing it with the second read could put data read before a strobe's fall
// at the fall.
inline portio::Levels LevelsOf(const LevelTables& t, const Reads& r) {
    return t.byReg[0][r.data] | t.byReg[1][r.status] | t.byReg[2][r.control];
}

// Appends what sample `at` shows, given its levels (LevelsOf, with whatever the caller adds) and
// `last`, the levels before it; returns the levels in force after it. Call it when the levels
// differ from last or the two control reads differ.
//  - The data lines changed, and so did the control lines (since the sample before, or between
//    the sample's two control reads): the reads cannot tell which came first. The changes go in
//    the handshake's order, the data before a falling nStrobe and after a rising one or another
//    control change, with the control lines as the second read saw them, and the first of the
//    two is marked as a straddle.
//  - Else the control lines as the first read saw them: a control change after it shows in the
//    next sample, and a pulse between the two reads is kept for one sample.
portio::Levels AppendSample(std::vector<Pending>& into, uint64_t at, const LevelTables& t,
                            const Reads& r, portio::Levels levels, portio::Levels last);

// Whether a sample fires the trigger, given the sample before it (none for the first).
class TriggerTest {
public:
    TriggerTest() = default;
    explicit TriggerTest(const std::optional<Trigger>& trigger) {
        if (!trigger || trigger->line == nullptr) {
            return;
        }
        armed_ = true;
        mask_ = portio::Levels{1} << portio::IndexOf(*trigger->line);
        wantHigh_ = trigger->kind == Trigger::Kind::High || trigger->kind == Trigger::Kind::Rise;
        edge_ = trigger->kind == Trigger::Kind::Rise || trigger->kind == Trigger::Kind::Fall;
    }

    bool Armed() const { return armed_; }

    bool Fires(portio::Levels levels) {
        const bool high = (levels & mask_) != 0;
        const bool fires = high == wantHigh_ && (!edge_ || (seen_ && previousHigh_ != high));
        seen_ = true;
        previousHigh_ = high;
        return fires;
    }

private:
    bool armed_ = false;
    portio::Levels mask_ = 0;
    bool wantHigh_ = false;
    bool edge_ = false;
    bool seen_ = false;
    bool previousHigh_ = false;
};

}  // namespace capture::detail
