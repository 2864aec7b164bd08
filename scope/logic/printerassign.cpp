/*
 * Decodes printer bytes from a recording whose signals may have arbitrary names, by rebuilding the
 * chosen signals as a trace shaped like a capture of the port. An assignment maps the printer's
 * lines to indexes into recording.signals, so it holds only for the recording it was made with. It
 * comes from a guess by name or from a header comment; the parser runs the check itself, while a
 * guess must still pass it before decoding. The decoder merges the tracks into samples in
 * nanoseconds, lets the port's own decoder and rule checks work on those, and then turns their
 * times back into the recording's ticks.
 */
#include "printerassign.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "capture/trace.h"

namespace scope {

namespace {

// A name below its scopes, lower case, without the '_' and '-' tools put between words.
std::string Plain(const std::string& name) {
    // Only what follows the last dot counts: "top.port.DATA_3" becomes "data3". A name without a
    // dot is taken whole.
    const std::size_t dot = name.rfind('.');
    std::string plain;
    for (const char c : std::string_view(name).substr(dot == std::string::npos ? 0 : dot + 1)) {
        if (c != '_' && c != '-' && c != ' ') {
            // The cast to unsigned char is needed because tolower is undefined for a negative
            // char, which a byte above 127 can be.
            plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return plain;
}

bool OneOf(const std::string& plain, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), plain) != names.end();
}

// The line a wire's name suggests, if any.
std::optional<std::size_t> LineOfName(const std::string& plain) {
    if (OneOf(plain, {"strobe", "nstrobe", "stroben", "stb", "nstb", "stbn", "strb", "nstrb"})) {
        return kStrobeLine;
    }
    if (OneOf(plain, {"busy", "nbusy"})) {
        return kBusyLine;
    }
    if (OneOf(plain, {"ack", "nack", "ackn", "acknowledge", "nacknowledge"})) {
        return kAckLine;
    }
    for (std::size_t bit = 0; bit < 8; ++bit) {
        const std::string n = std::to_string(bit);
        if (OneOf(plain, {"d" + n, "data" + n, "d[" + n + "]", "data[" + n + "]", "pd" + n})) {
            return kFirstDataLine + bit;
        }
    }
    return std::nullopt;
}

bool IsBusName(const std::string& plain) {
    return OneOf(plain, {"d", "data", "d[7:0]", "data[7:0]", "pd", "pd[7:0]"});
}

bool IsWire(const capture::Recording& recording, std::size_t signal) {
    return signal < recording.signals.size() &&
           recording.signals[signal].kind == capture::SignalKind::Wire;
}

bool IsByteBus(const capture::Recording& recording, std::size_t signal) {
    return signal < recording.signals.size() &&
           recording.signals[signal].kind == capture::SignalKind::Vector &&
           recording.signals[signal].width == 8;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The level of bit `bit` (0 the last digit) in value i of a track: a 1, or low for 0, x and z.
bool HighAt(const capture::Track& track, std::size_t i, std::size_t bit) {
    // Digits are stored with the highest bit first, so bit 0 of an 8-bit value is digit 7 and bit
    // 7 is digit 0. For a one-bit wire the index is 0.
    return track.DigitsOf(i)[track.width - 1 - bit] == '1';
}

}  // namespace

// Walks the signals once and lets the first that fits a line keep it; later ones with the same
// meaning are ignored. The result may be incomplete, so it needs CheckAssignment before it is
// decoded.
PrinterAssignment GuessAssignment(const capture::Recording& recording) {
    PrinterAssignment assignment;
    for (std::size_t s = 0; s < recording.signals.size(); ++s) {
        const capture::Track& track = recording.signals[s];
        const std::string plain = Plain(track.name);
        if (track.kind == capture::SignalKind::Wire) {
            const std::optional<std::size_t> line = LineOfName(plain);
            if (line && !assignment.lines.at(*line)) {
                assignment.lines.at(*line) = s;
            }
        } else if (IsByteBus(recording, s) && !assignment.dataBus && IsBusName(plain)) {
            assignment.dataBus = s;
        }
    }
    // A bus of eight wires named as lines is taken over a vector only when every one is there.
    const bool allWires = std::all_of(assignment.lines.begin() + kFirstDataLine,
                                      assignment.lines.begin() + kFirstDataLine + 8,
                                      [](const auto& line) { return line.has_value(); });
    // The assignment should leave here with one source for the data, not both. With D0 to D6 as
    // wires and a vector "data", the vector wins and the seven wires are cleared; with D7 there
    // too, the vector is dropped. With no vector, a partial set of wires stays, and
    // CheckAssignment names the first line that is missing.
    if (allWires) {
        assignment.dataBus.reset();
    } else if (assignment.dataBus) {
        std::fill(assignment.lines.begin() + kFirstDataLine,
                  assignment.lines.begin() + kFirstDataLine + 8, std::nullopt);
    }
    return assignment;
}

// Reports the first fault only, going through the lines in their order and then the bus.
// DecodeAssigned relies on what is proved here: the indexes are in range and the tracks have the
// kind and width their lines need.
base::Status CheckAssignment(const capture::Recording& recording,
                             const PrinterAssignment& assignment) {
    // Maps each signal taken so far to the line that took it, so that an error can name both
    // lines.
    std::map<std::size_t, std::string_view> taken;
    const auto take = [&](std::size_t signal, std::string_view line) -> base::Status {
        const auto [at, isNew] = taken.emplace(signal, line);
        if (!isNew) {
            // Indexing without a bounds check is sound here because take is called only after
            // IsWire or IsByteBus has found the index in range.
            return base::Status::Error(Quoted(recording.signals[signal].name) + " is given to " +
                                       std::string(at->second) + " and to " + std::string(line) +
                                       "; give each line a signal of its own.");
        }
        return base::Status::Ok();
    };
    for (std::size_t line = 0; line < kPrinterLines; ++line) {
        const bool data = line >= kFirstDataLine && line < kFirstDataLine + 8;
        // With a bus given, entries for D0 to D7 are neither checked nor decoded, so leftover
        // wires there do no harm.
        if (data && assignment.dataBus) {
            continue;
        }
        const std::optional<std::size_t> signal = assignment.lines.at(line);
        if (!signal) {
            // Only nStrobe and the data lines are required; an empty Busy or nAck passes.
            if (line == kStrobeLine || data) {
                return base::Status::Error(
                    "No signal is given to " + std::string(kPrinterLineNames.at(line)) +
                    "; the bytes need nStrobe and D0 to D7 (or an 8-bit data bus).");
            }
            continue;
        }
        if (!IsWire(recording, *signal)) {
            return base::Status::Error(
                std::string(kPrinterLineNames.at(line)) + " must be a one-bit wire; " +
                (*signal < recording.signals.size() ? Quoted(recording.signals[*signal].name)
                                                    : std::string("the signal given")) +
                " is none.");
        }
        if (base::Status s = take(*signal, kPrinterLineNames.at(line)); !s.IsOk()) {
            return s;
        }
    }
    if (assignment.dataBus) {
        if (!IsByteBus(recording, *assignment.dataBus)) {
            return base::Status::Error("The data bus must be a vector of 8 bits; " +
                                       (*assignment.dataBus < recording.signals.size()
                                            ? Quoted(recording.signals[*assignment.dataBus].name)
                                            : std::string("the signal given")) +
                                       " is none.");
        }
        if (base::Status s = take(*assignment.dataBus, kDataBusKey); !s.IsOk()) {
            return s;
        }
    }
    return base::Status::Ok();
}

// Writes the form that ParseAssignmentComment reads, with lines that have no signal left out. The
// indexes must be valid, since at() throws for one out of range.
std::string AssignmentComment(const capture::Recording& recording,
                              const PrinterAssignment& assignment) {
    std::string text(kAssignmentWord);
    for (std::size_t line = 0; line < kPrinterLines; ++line) {
        // The bus is written once, in the place where D0 would stand, and the test below then
        // skips the eight single data lines.
        if (line == kFirstDataLine && assignment.dataBus) {
            text += " " + std::string(kDataBusKey) + "=" +
                    recording.signals.at(*assignment.dataBus).name;
        }
        const bool data = line >= kFirstDataLine && line < kFirstDataLine + 8;
        if (const std::optional<std::size_t> signal = assignment.lines.at(line);
            signal && !(data && assignment.dataBus)) {
            text += " " + std::string(kPrinterLineNames.at(line)) + "=" +
                    recording.signals.at(*signal).name;
        }
    }
    return text;
}

// The word must end where the comment ends or at white space, so "printer nStrobe=stb" is an
// assignment and "printers" is not.
bool IsAssignmentComment(std::string_view comment) {
    return comment.substr(0, kAssignmentWord.size()) == kAssignmentWord &&
           (comment.size() == kAssignmentWord.size() ||
            std::isspace(static_cast<unsigned char>(comment[kAssignmentWord.size()])) != 0);
}

// Reads the words one by one and stops at the first that is wrong, then holds the whole to
// CheckAssignment. The comment that holds just the word "printer" therefore fails there, for want
// of nStrobe.
base::Result<PrinterAssignment> ParseAssignmentComment(const capture::Recording& recording,
                                                       std::string_view comment) {
    if (!IsAssignmentComment(comment)) {
        return base::Status::Error("the comment holds no printer assignment");
    }
    // A multimap because several signals may carry one name; std::less<> lets it be searched by
    // string_view without building a string.
    std::multimap<std::string, std::size_t, std::less<>> byName;
    for (std::size_t s = 0; s < recording.signals.size(); ++s) {
        byName.emplace(recording.signals[s].name, s);
    }
    PrinterAssignment assignment;
    std::vector<bool> given(kPrinterLines + 1, false);  // the last: the bus
    comment.remove_prefix(kAssignmentWord.size());
    while (true) {
        const std::size_t from = comment.find_first_not_of(" \t\r\n");
        if (from == std::string_view::npos) {
            break;
        }
        comment.remove_prefix(from);
        // For the last word find_first_of returns npos, and the minimum turns that into the length
        // of what is left.
        const std::size_t to = std::min(comment.find_first_of(" \t\r\n"), comment.size());
        const std::string_view word = comment.substr(0, to);
        comment.remove_prefix(to);
        // The first '=' splits the word, so a signal's name may itself contain one.
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            return base::Status::Error("the printer comment's word " + Quoted(word) +
                                       " is no LINE=SIGNAL");
        }
        const std::string_view key = word.substr(0, equals);
        const std::string_view name = word.substr(equals + 1);
        const auto [first, last] = byName.equal_range(name);
        if (first == last) {
            return base::Status::Error("the printer comment gives " + Quoted(key) + " the signal " +
                                       Quoted(name) + ", which the file does not declare");
        }
        // A name that several signals carry stands for the one of the line's kind; two of that
        // kind leave it open which.
        std::optional<std::size_t> signal;
        std::size_t fitting = 0;
        for (auto it = first; it != last; ++it) {
            if (key == kDataBusKey ? IsByteBus(recording, it->second)
                                   : IsWire(recording, it->second)) {
                signal = signal.value_or(it->second);
                ++fitting;
            }
        }
        if (fitting > 1) {
            return base::Status::Error("the printer comment gives " + Quoted(key) + " " +
                                       Quoted(name) +
                                       ", a name that more than one signal of the file has");
        }
        // Slots 0 to 10 are the lines in the order of kPrinterLineNames, and slot 11 is the bus.
        // The key must match a line's name exactly, case included.
        std::size_t slot = kPrinterLines;
        if (key != kDataBusKey) {
            const auto line = std::find(kPrinterLineNames.begin(), kPrinterLineNames.end(), key);
            if (line == kPrinterLineNames.end()) {
                return base::Status::Error("the printer comment names " + Quoted(key) +
                                           ", which is none of nStrobe, D0 to D7, D0-D7, Busy "
                                           "and nAck");
            }
            slot = static_cast<std::size_t>(line - kPrinterLineNames.begin());
        }
        if (given[slot]) {
            return base::Status::Error("the printer comment gives " + Quoted(key) + " twice");
        }
        // When no signal of the name has the right kind, the first one is stored all the same, so
        // that CheckAssignment can say what is wrong with it.
        given[slot] = true;
        (slot == kPrinterLines ? assignment.dataBus : assignment.lines.at(slot)) =
            signal.value_or(first->second);
    }
    if (base::Status s = CheckAssignment(recording, assignment); !s.IsOk()) {
        return base::Status::Error("the printer comment does not hold: " + s.Message());
    }
    return assignment;
}

namespace {

// One source of levels for the port-shaped trace: a wire to one line, or the bus to eight.
struct Source {
    // Points into the recording, which must outlive the source.
    const capture::Track* track = nullptr;
    std::vector<std::size_t> lines;  // the port line of bit 0, 1, ... of the track's value
    // Advances as the merge in DecodeAssigned takes values; at track->Values() the source is used
    // up.
    std::size_t next = 0;            // the next value to take
};

// Gives only the bits of this source's lines; the caller clears those lines with MaskOf before it
// puts them in.
capture::SignalLevels LevelsOf(const Source& source, std::size_t value) {
    capture::SignalLevels levels = 0;
    for (std::size_t bit = 0; bit < source.lines.size(); ++bit) {
        if (HighAt(*source.track, value, bit)) {
            levels |= capture::SignalLevels{1} << source.lines[bit];
        }
    }
    return levels;
}

capture::SignalLevels MaskOf(const Source& source) {
    capture::SignalLevels mask = 0;
    for (const std::size_t line : source.lines) {
        mask |= capture::SignalLevels{1} << line;
    }
    return mask;
}

}  // namespace

// Works in three steps whose order matters: merge the tracks into a port trace in nanoseconds, run
// every check on that trace, and only then convert the results to ticks.
PrinterDecoding DecodeAssigned(const capture::Recording& recording,
                               const PrinterAssignment& assignment,
                               const std::optional<Resolution>& resolution) {
    // The port lines of a capture (capture/trace.h): nStrobe, D0-D7, nAck, Busy, then the rest.
    constexpr std::array<std::size_t, kPrinterLines> kPortLine{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    std::vector<Source> sources;
    for (std::size_t line = 0; line < kPrinterLines; ++line) {
        const bool data = line >= kFirstDataLine && line < kFirstDataLine + 8;
        if (const auto signal = assignment.lines.at(line);
            signal && !(data && assignment.dataBus)) {
            sources.push_back({&recording.signals.at(*signal), {kPortLine.at(line)}});
        }
    }
    if (assignment.dataBus) {
        Source bus{&recording.signals.at(*assignment.dataBus), {}};
        for (std::size_t bit = 0; bit < 8; ++bit) {
            bus.lines.push_back(kPortLine.at(kFirstDataLine + bit));
        }
        sources.push_back(std::move(bus));
    }
    // With a tick of 10 ns, tick 7 is 70 ns. With a tick of 100 ps, ticks 20 to 29 all become 2
    // ns, which is why the merge below must join samples.
    const auto nsOf = [&recording](uint64_t tick) {
        // Whole: a tick of 1 ns or more is a whole number of nanoseconds (up to 100 s, so any
        // tick a file may hold fits, see the reader's bound).
        return recording.fsPerTick >= capture::kFsPerNs
                   ? tick * (recording.fsPerTick / capture::kFsPerNs)
                   : tick / (capture::kFsPerNs / recording.fsPerTick);
    };

    capture::Trace port;
    port.signals = capture::PortSignalNames();
    // Runs parallel to port.samples: each push or pop on one needs the same on the other, or
    // tickOf would return the tick of another sample.
    std::vector<uint64_t> sampleTicks;  // the tick each sample began at
    // Without nAck, the line stays high: no pulse, and the rule that waits for one is left out.
    capture::SignalLevels levels =
        assignment.lines.at(kAckLine) ? 0 : capture::SignalLevels{1} << kPortLine.at(kAckLine);
    // Each round takes the earliest tick still waiting in a source and applies the changes of all
    // sources at that tick together, so that lines that change at once land in one sample. A line
    // that has no value yet reads low, and so does Busy when it is not assigned.
    while (true) {
        std::optional<uint64_t> tick;
        for (const Source& source : sources) {
            if (source.next < source.track->Values()) {
                const uint64_t t = source.track->ticks[source.next];
                tick = tick ? std::min(*tick, t) : t;
            }
        }
        if (!tick) {
            break;
        }
        for (Source& source : sources) {
            if (source.next < source.track->Values() && source.track->ticks[source.next] == *tick) {
                levels = (levels & ~MaskOf(source)) | LevelsOf(source, source.next);
                ++source.next;
            }
        }
        const uint64_t ns = nsOf(*tick);
        if (!port.samples.empty() && port.samples.back().timeNs == ns) {
            // Changes within one nanosecond: the last levels of it stand.
            port.samples.back().levels = levels;
            // If the joined change leads back to the levels before it, the sample no longer marks
            // a change and is removed. With 100 ps ticks, a line that rises at tick 20 and falls
            // at tick 27 leaves no trace at 2 ns.
            if (port.samples.size() >= 2 &&
                port.samples[port.samples.size() - 2].levels == levels) {
                port.samples.pop_back();
                sampleTicks.pop_back();
            }
        } else if (port.samples.empty() || port.samples.back().levels != levels) {
            port.samples.push_back({ns, levels, 0});
            sampleTicks.push_back(*tick);
        }
    }
    // The trace must not end before its last sample, even if the recording's end tick lies
    // earlier.
    port.endNs = std::max(nsOf(recording.endTick),
                          port.samples.empty() ? uint64_t{0} : port.samples.back().timeNs);
    for (const capture::TickSpan& gap : recording.gaps) {
        port.gaps.push_back({nsOf(gap.startTick), nsOf(gap.endTick)});
    }
    for (const uint64_t tick : recording.straddleTicks) {
        port.straddles.push_back(nsOf(tick));
    }
    // A file finer than 1 ns reads as 1 ns, as the reader counts it.
    const uint64_t tickNs = std::max<uint64_t>(nsOf(1), 1);
    port.timescaleNs = tickNs;

    // Goes back from nanoseconds to ticks. A time that is a sample's gets the tick the sample
    // began at: with 100 ps ticks, a change at tick 27 is sampled at 2 ns and returns as 27, not
    // 20. Other times are computed, so 3 ns without a sample gives tick 30; with ticks coarser
    // than 1 ns the result is rounded down.
    const auto tickOf = [&](uint64_t ns) {
        const auto at =
            std::lower_bound(port.samples.begin(), port.samples.end(), ns,
                             [](const capture::Sample& s, uint64_t t) { return s.timeNs < t; });
        if (at != port.samples.end() && at->timeNs == ns) {
            return sampleTicks[static_cast<std::size_t>(at - port.samples.begin())];
        }
        return recording.fsPerTick >= capture::kFsPerNs
                   ? ns / (recording.fsPerTick / capture::kFsPerNs)
                   : ns * (capture::kFsPerNs / recording.fsPerTick);
    };
    PrinterDecoding decoding;
    decoding.bytes = DecodeBytes(port);
    std::vector<HandshakeMark> marks = CheckHandshake(port);
    // With nAck held high no pulse can follow a byte, so a missing acknowledge would say nothing
    // about the printer. These marks go before RulesNotJudged is given the list.
    std::erase_if(marks, [&assignment](const HandshakeMark& mark) {
        return mark.fault == Fault::NoAck && !assignment.lines.at(kAckLine);
    });
    // Judged on the nanoseconds, before the times become ticks. A file says nothing of how it
    // was sampled, so its tick stands for the interval.
    decoding.notJudged =
        RulesNotJudged(port, resolution.value_or(Resolution{tickNs, tickNs, false}), marks);
    // An entry without a strobe time has nothing to convert and stays as it is.
    for (NotJudged& entry : decoding.notJudged) {
        if (entry.strobeNs) {
            entry.strobeNs = tickOf(*entry.strobeNs);
        }
    }
    decoding.windows.reserve(decoding.bytes.size());
    for (StrobedByte& byte : decoding.bytes) {
        const uint64_t fallNs = byte.timeNs;
        // StrobeWindow looks the strobe up by its fall in nanoseconds, so it must be asked before
        // byte.timeNs is overwritten with a tick.
        const TimeSpan window = StrobeWindow(port, fallNs);
        // Its end on the tick at or after it, so the hold time stays inside.
        uint64_t toTick = tickOf(window.toNs);
        // With a tick of 1 µs, a rise at 3,000 ns and a hold of 500 ns end the window at 3,500 ns.
        // tickOf gives 3, which is too early, so the end moves to tick 4. The start is rounded
        // down, which keeps the set-up time inside as well.
        if (nsOf(toTick) < window.toNs) {
            ++toTick;
        }
        decoding.windows.push_back({tickOf(window.fromNs), toTick});
        byte.timeNs = tickOf(fallNs);
    }
    // From here on the fields named Ns hold ticks, so the marks must not be passed to anything
    // that expects nanoseconds.
    for (HandshakeMark& mark : marks) {
        mark.timeNs = tickOf(mark.timeNs);
        mark.strobeNs = tickOf(mark.strobeNs);
    }
    decoding.marks = std::move(marks);
    return decoding;
}

}  // namespace scope
