/*
 * Turns raw register reads into changes of line levels, one bit per line. Tables built once map a
 * register's byte to levels, and AppendSample compares a sample with the levels before it and
 * queues what changed. Its result must be passed as `last` with the next sample, or changes would
 * be repeated or missed.
 */
#include "sample.h"

#include "capture/engine.h"

namespace capture::detail {

using portio::Levels;
using portio::Reg;

LevelTables::LevelTables() {
    for (const Reg reg : {Reg::Data, Reg::Status, Reg::Control}) {
        Levels mine = 0;
        for (const portio::Line& line : portio::kLines) {
            if (line.reg == reg) {
                mine |= Levels{1} << portio::IndexOf(line);
            }
        }
        if (reg == Reg::Data) {
            dataMask = mine;
        } else if (reg == Reg::Control) {
            controlMask = mine;
        }
        for (unsigned v = 0; v < 256; ++v) {
            portio::Registers regs;
            regs[reg] = static_cast<uint8_t>(v);
            // The mask drops the levels of other registers' lines, so entries can be OR-ed
            // together. Reg's values must match the indexes 0, 1 and 2 that readers use for data,
            // status and control.
            byReg[static_cast<std::size_t>(reg)][v] = portio::LevelsOf(regs) & mine;
        }
    }
    strobeMask = Levels{1} << portio::IndexOf(*portio::LineNamed("nStrobe"));
}

const LevelTables& Tables() {
    static const LevelTables tables;
    return tables;
}

Levels AppendSample(std::vector<Pending>& into, uint64_t at, const LevelTables& t, const Reads& r,
                    Levels levels, Levels last) {
    const Levels control = t.controlMask;
    const Levels changed = levels ^ last;
    const bool controlMoved = (changed & control) != 0 || r.control != r.controlAgain;
    if ((changed & t.dataMask) != 0 && controlMoved) {
        const Levels after = (levels & ~control) | t.byReg[2][r.controlAgain];
        const bool strobeFell = (last & t.strobeMask) != 0 && (after & t.strobeMask) == 0;
        // If nStrobe falls as data goes from 0x00 to 0x41, the first entry has 0x41 with nStrobe
        // still high. If it rises, the first entry has the new control lines with 0x00. Status
        // changes go with the first entry.
        const Levels between = strobeFell ? (after & ~control) | (last & control)
                                          : (after & ~t.dataMask) | (last & t.dataMask);
        into.push_back({at, between, true});
        if (after != between) {
            into.push_back({at, after, false});
        }
        return after;
    }
    // Nothing is queued when only the second control read differs.
    if (changed != 0) {
        into.push_back({at, levels, false});
    }
    return levels;
}

}  // namespace capture::detail

namespace capture {

using portio::Levels;
using portio::Reg;

portio::Levels SensedLines(std::string_view accessMode, bool dataIn, bool controlReleased) {
    // The simulation keeps what was written in its registers, as ppdev's copy does; its data
    // lines read what a device drives only in input mode.
    const bool direct = accessMode == "direct" || accessMode == "devport";
    Levels sensed = 0;
    for (const portio::Line& line : portio::kLines) {
        // In a mode other than the two direct ones, with data as output, only the status lines
        // remain.
        const bool yes = line.reg == Reg::Status || (line.reg == Reg::Data && dataIn) ||
                         (line.reg == Reg::Control && direct && controlReleased);
        if (yes) {
            sensed |= Levels{1} << portio::IndexOf(line);
        }
    }
    return sensed;
}

}  // namespace capture
