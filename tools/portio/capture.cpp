/*
 * Turns the capture command's arguments into a CaptureCommand and carries it out, recording a
 * parallel port's lines to a VCD or CSV file. RunCapture opens and tries the port, sets the lines'
 * directions, builds a FileSink and hands both to capture::Run, which reports back through the
 * sink. A trigger time must reach the sink before Start, because Start writes the header that
 * mentions it. Signals end a run through one shared flag. Afterwards the port's lines are put back
 * and the figures are printed to the error stream.
 */
#include "capture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "capture/trace.h"
#include "capture/vcd.h"
#include "capture/writer.h"
#include "cli.h"
#include "options.h"
#include "portchoice/portchoice.h"
#include "portio/portio.h"

namespace portiocli {

namespace {

// The highest base whose control register (base + 2) is still a port.
constexpr int64_t kHighestBase = 65533;
// Room in the header for the figures known only at the end.
constexpr std::size_t kLateWidth = 480;

// A signal handler receives no pointer to the running capture, so the flag has to be global.
// RunCapture passes it to capture::Run as the request to stop.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int /*signal*/) {
    // Relaxed order is enough, as the flag announces no other data that a reader would have to see
    // along with it.
    g_stop.store(true, std::memory_order_relaxed);
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) set the stop flag for the life of the object.
// Without SA_RESTART a sleep or a blocking read returns at once with EINTR, so the run sees the
// flag within one block; the file writes retry after EINTR.
class StopOnSignals {
public:
    StopOnSignals() {
        // Cleared before the handlers go in: done afterwards, it could wipe out a signal that
        // arrived in between.
        g_stop.store(false);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        // Each old action is stored at the index of its signal, which is how the destructor finds
        // it again.
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &old_[i]);
        }
    }
    ~StopOnSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &old_[i], nullptr);
        }
    }
    // A copy would put the old handlers back when it is destroyed, while the original still counts
    // on its own.
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    // The number of signals must match the size of old_, since both arrays are walked with one
    // index.
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> old_{};
};

// Accepts a text only as a whole: for 1.5s parsing stops at the s, so end is not the end of the
// text and the result is false. from_chars also reads inf and nan, which the finite test turns
// away, and it takes neither a leading space nor a plus sign. On failure *out keeps its value.
bool ParsePositive(std::string_view text, double* out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(v) || v <= 0) {
        return false;
    }
    *out = v;
    return true;
}

// Rounds to the given number of decimals, so 12.3456 with 1 gives 12.3. snprintf cuts a very large
// number off at 63 characters instead of writing past the buffer.
std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Adds no leading zeros: 888 gives 0x378 and 10 gives 0xa.
std::string Hex4(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// "longest gap between samples 2000 ns, 3 gaps longer than twice the typical 1000 ns (gap lengths
// <10us 3, <100us 0, <1ms 0, <10ms 0, >=10ms 0; 2 listed), sampling interval 1000 ns, 1 straddle
// marked"
std::string GapText(const capture::Stats& stats) {
    std::string text = "longest gap between samples " + std::to_string(stats.maxGapNs) + " ns, " +
                       std::to_string(stats.longGaps) + (stats.longGaps == 1 ? " gap" : " gaps") +
                       " longer than twice the typical ";
    // Zero means that no typical interval could be worked out, so the text says so instead of
    // printing 0 ns as if it were measured.
    if (stats.typicalIntervalNs == 0) {
        text += "interval (not known: too few samples)";
    } else {
        text += std::to_string(stats.typicalIntervalNs) + " ns";
    }
    // The count of listed gaps stands beside the histogram because it can be lower than the number
    // of long gaps: very short ones are not listed, nor are those past the duration.
    if (stats.longGaps > 0) {
        text +=
            " (" + stats.gapHistogram.Text() + "; " + std::to_string(stats.listedGaps) + " listed)";
    }
    return text + ", " + capture::SamplingIntervalText(stats.typicalIntervalNs) + ", " +
           std::to_string(stats.straddles) + (stats.straddles == 1 ? " straddle" : " straddles") +
           " marked";
}

// The recording goes to the file only once it begins, so a trigger that never fires leaves an
// earlier file as it was rather than one holding levels nobody recorded.
class FileSink final : public capture::Sink {
public:
    // The command is kept by reference and must outlive the sink. Opening the output can throw a
    // capture::VcdError, which RunCapture reports.
    FileSink(const CaptureCommand& command, uint64_t timescaleNs, std::vector<std::string> comments,
             std::vector<std::string> wireComments)
        : command_(command),
          file_(command.output),
          timescaleNs_(timescaleNs),
          comments_(std::move(comments)),
          wireComments_(std::move(wireComments)) {}

    // To be called only when a trigger is set, since the optional is read without a test, and
    // before Start, which uses both the time and the comment. The time also moves the end of the
    // recording, as the duration counts from the trigger.
    void TriggerAt(uint64_t timeNs) override {
        triggerNs_ = timeNs;
        const std::string trigger = capture::TriggerText(*command_.options.trigger);
        // At time 0 the very first sample met the trigger, so there is no earlier sample for the
        // longer text to refer to.
        if (timeNs == 0) {
            comments_.push_back("trigger " + trigger + " at time 0 (its first sample)");
        } else {
            comments_.push_back("trigger " + trigger + " at " + std::to_string(timeNs) +
                                " ns (time 0 is the sample before it" +
                                (command_.options.preSeconds > 0
                                     ? ", or the start of the time kept before it"
                                     : "") +
                                ")");
        }
    }
    void Start(portio::Levels levels) override {
        if (command_.format == CaptureFormat::Csv) {
            // A CSV file gets none of the comments; it is given the trigger time as a number
            // instead.
            writer_ = std::make_unique<capture::CsvWriter>(file_.Take(), command_.output,
                                                           capture::PortSignalNames(), timescaleNs_,
                                                           triggerNs_);
        } else {
            auto vcd = std::make_unique<capture::VcdWriter>(
                file_.Take(), command_.output, capture::PortSignalNames(), comments_, kLateWidth,
                timescaleNs_, wireComments_);
            // The plain pointer is taken before ownership moves to writer_. The object itself
            // stays where it is, so the pointer holds as long as writer_ does.
            vcd_ = vcd.get();
            writer_ = std::move(vcd);
        }
        writer_->Start(levels);
        // Flushed before the commit, so that the file already has its header and first levels when
        // it takes the place of an earlier one.
        writer_->Flush();
        file_.Commit();
    }
    // The run ends at the first block end past the duration; the file ends at the duration
    // itself, so a 10 s file is 10 s long (and within 1e8 ticks at the finest default tick).
    void Gap(uint64_t startNs, uint64_t endNs) override {
        // A gap that begins at or after the end is dropped and one that crosses it is cut: with a
        // 10 s duration and no trigger, a gap from 9.9 s to 10.4 s is written as 9.9 s to 10 s.
        if (startNs < EndNs()) {
            writer_->Gap(startNs, std::min(endNs, EndNs()));
        }
    }
    void Straddle(uint64_t timeNs) override {
        // An event exactly at the end still belongs to the file, unlike a gap starting there,
        // which would have no length left.
        if (timeNs <= EndNs()) {
            writer_->Straddle(timeNs);
        }
    }
    void Change(uint64_t timeNs, portio::Levels levels) override {
        if (timeNs <= EndNs()) {
            writer_->Change(timeNs, levels);
        }
    }
    void Finish(const capture::Stats& stats) override {
        // Without a writer the recording never began, and there is no file to complete.
        if (!writer_) {
            return;
        }
        // The file's end is cut to the duration, but the rate is worked out from the full time the
        // run took, because the samples were counted over that time. In a VCD this text goes into
        // the room of kLateWidth characters kept in the header, so mind that limit when adding to
        // it.
        writer_->Finish(std::min(stats.elapsedNs, EndNs()),
                        "achieved rate " + Fixed(stats.SamplesPerSecond(), 0) +
                            " samples per second (" + std::to_string(stats.samples) +
                            " samples in " + Fixed(static_cast<double>(stats.elapsedNs) / 1e9, 3) +
                            " s), " + GapText(AsWritten(stats)) +
                            (command_.ackIrq ? ", " + std::to_string(stats.interrupts) +
                                                   " interrupts recorded as nAck pulses"
                                             : std::string()));
    }
    // Does nothing until Start has made a writer, so it may be called at any time.
    void Flush() {
        if (writer_) {
            writer_->Flush();
        }
    }
    // The writer is made in Start and kept until the sink goes, so its presence answers whether
    // anything was recorded.
    bool Recorded() const { return writer_ != nullptr; }
    // The run's figures as the file has them: the gaps it lists (none past the duration).
    capture::Stats AsWritten(capture::Stats stats) const {
        // Works on its own copy of the figures. Only the VCD writer counts listed gaps, so a CSV
        // recording reports 0.
        stats.listedGaps = vcd_ != nullptr ? vcd_->ListedGaps() : 0;
        return stats;
    }

private:
    // The recording's end with a duration (counted from the trigger); far away without.
    uint64_t EndNs() const {
        // With the largest value as the end, the comparisons in Gap, Straddle and Change let
        // everything through.
        if (!command_.options.durationSeconds) {
            return UINT64_MAX;
        }
        // A duration of 10 s with the trigger at 2,000,000,000 ns ends at 12,000,000,000 ns.
        const double ns = *command_.options.durationSeconds * 1e9 + static_cast<double>(triggerNs_);
        // Converting a double that does not fit into 64 bits is undefined. The limit lies a little
        // below 2 to the power of 64, about 1.845e19, so whatever passes it can be converted.
        return ns >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(ns);
    }

    const CaptureCommand& command_;
    capture::OutputFile file_;
    uint64_t timescaleNs_;
    // Stays 0 in a run without a trigger, which makes the duration count from the start.
    uint64_t triggerNs_ = 0;
    std::vector<std::string> comments_;
    std::vector<std::string> wireComments_;
    std::unique_ptr<capture::Writer> writer_;
    capture::VcdWriter* vcd_ = nullptr;  // writer_ when it writes a VCD
};

// Used for both the running progress line and the final report, so that the two show the same
// figures in the same form.
std::string Figures(const capture::Stats& stats) {
    return Fixed(static_cast<double>(stats.elapsedNs) / 1e9, 1) + " s  " +
           std::to_string(stats.changes) + " changes  " + Fixed(stats.SamplesPerSecond(), 0) +
           " samples/s";
}

}  // namespace

// The explanations are written by hand, so a change to an option's meaning or default has to be
// made here as well.
std::string CaptureUsage() {
    return Synopsis("capture", "usage: ") +
           "Records every change of the port's 17 lines to FILE (VCD, or CSV with one row per "
           "change)\n"
           "until the duration has passed or Ctrl-C. BASE is the data register (888 by default); "
           "LINE\n"
           "is a line name such as nStrobe or D0, or a pin number 1 to 17; --pre keeps that long "
           "before\n"
           "the trigger. TICK is the file's time unit, such as 100ns or 1us (by default what one "
           "access\n"
           "of the access mode resolves: 100ns on sim, else 1us). --data-in makes the data lines\n"
           "inputs and --control-in releases the four control outputs for the capture, so that a\n"
           "device can drive them.\n"
           "--ack-irq records every nAck pulse by the port's interrupt, even one shorter than the "
           "time\n"
           "between two samples (ppdev, a port with an interrupt; it stays claimed while "
           "capturing).\n"
           "--sampler-cpu runs the sampling thread on processor N (one kept free of other work).\n";
}

// Collects everything in a local command and copies it out at the end, so *out is untouched after
// an error. When an option is repeated, the later value wins.
base::Status ParseCaptureArgs(const std::vector<std::string>& args, CaptureCommand* out) {
    CaptureCommand c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        // Help ends the parsing at once: later arguments are not looked at, and the checks for a
        // missing output or trigger do not apply.
        if (option == "-h" || option == "--help") {
            c.help = true;
            *out = c;
            return base::Status::Ok();
        }
        if (option.rfind("--", 0) != 0) {
            return base::Status::Error("capture takes options only, not " + option);
        }
        std::string value;
        const std::size_t eq = option.find('=');
        // When there is no equals sign, eq is npos and substr gives the whole text. For
        // --rate=1000 eq is 6, which splits it into --rate and 1000.
        const OptionEntry* entry = FindOption("capture", option.substr(0, eq));
        if (entry == nullptr) {
            return base::Status::Error("unknown capture option " + option.substr(0, eq));
        }
        // An entry without a value description is a plain switch, so a value attached to it is an
        // error and not silently dropped.
        if (entry->value.empty()) {
            if (eq != std::string::npos) {
                return base::Status::Error(option.substr(0, eq) + " takes no value");
            }
        } else if (eq != std::string::npos) {
            value = option.substr(eq + 1);
            // Cut down to the bare name, because the comparisons below expect it without the
            // value.
            option.resize(eq);
        } else if (i + 1 < args.size()) {
            // Moving i on keeps the value from being read as the next option. The value is taken
            // as it stands, even when it begins with two dashes.
            value = args[++i];
        } else {
            return base::Status::Error(option + " needs a value");
        }
        if (option == "--data-in") {
            c.dataIn = true;
        } else if (option == "--control-in") {
            c.controlIn = true;
        } else if (option == "--ack-irq") {
            c.ackIrq = true;
        } else if (option == "--address") {
            int64_t base = 0;
            // The range is tested on the wide type, before the number is narrowed to 16 bits. At
            // the highest base, 65533, the control register is port 65535, the last one there is.
            if (!ParseNumber(value, &base) || base < 0 || base > kHighestBase) {
                return base::Status::Error("--address takes a port from 0 to " +
                                           std::to_string(kHighestBase) +
                                           " (decimal or 0x hexadecimal), not " + value);
            }
            c.options.base = static_cast<uint16_t>(base);
        } else if (option == "--duration") {
            double seconds = 0;
            if (!ParsePositive(value, &seconds)) {
                return base::Status::Error("--duration takes a number of seconds above 0, not " +
                                           value);
            }
            c.options.durationSeconds = seconds;
        } else if (option == "--rate") {
            double hz = 0;
            if (!ParsePositive(value, &hz)) {
                return base::Status::Error("--rate takes samples per second above 0, not " + value);
            }
            c.options.rateHz = hz;
        } else if (option == "--trigger") {
            const base::Result<capture::Trigger> trigger = capture::ParseTrigger(value);
            if (!trigger.IsOk()) {
                return trigger.GetStatus();
            }
            c.options.trigger = trigger.Value();
        } else if (option == "--pre") {
            double seconds = 0;
            if (!ParsePositive(value, &seconds)) {
                return base::Status::Error("--pre takes a number of seconds above 0, not " + value);
            }
            c.options.preSeconds = seconds;
        } else if (option == "--sampler-cpu") {
            int64_t cpu = 0;
            // CPU_SETSIZE is the number of processors a cpu_set_t can describe, and RunCapture
            // looks this number up in such a set.
            if (!ParseNumber(value, &cpu) || cpu < 0 || cpu >= CPU_SETSIZE) {
                return base::Status::Error("--sampler-cpu takes a processor number from 0 to " +
                                           std::to_string(CPU_SETSIZE - 1) + ", not " + value);
            }
            c.options.samplerCpu = static_cast<int>(cpu);
        } else if (option == "--timescale") {
            const base::Result<uint64_t> ns = capture::ParseTimescale(value);
            if (!ns.IsOk()) {
                return base::Status::Error("--timescale: " + ns.Message());
            }
            c.timescaleNs = ns.Value();
        } else if (option == "--format") {
            if (value == "vcd") {
                c.format = CaptureFormat::Vcd;
            } else if (value == "csv") {
                c.format = CaptureFormat::Csv;
            } else {
                return base::Status::Error("--format takes vcd or csv, not " + value);
            }
        } else if (option == "--output") {
            // An empty name can come from --output= or from an empty argument, both of which count
            // as a value above.
            if (value.empty()) {
                return base::Status::Error("--output needs a file name");
            }
            c.output = value;
        } else {
            // Reached by an option that the table knows but no branch here handles, so a new table
            // entry needs a branch of its own.
            return base::Status::Error("unknown capture option " + option);
        }
    }
    // The checks that involve several options wait until the loop is done, because options may
    // come in any order.
    if (c.output.empty()) {
        return base::Status::Error("capture needs --output FILE");
    }
    // Zero stands for no --pre at all; the parser cannot produce it from a value, as it accepts
    // numbers above 0 only.
    if (c.options.preSeconds > 0 && !c.options.trigger) {
        return base::Status::Error("--pre keeps time before a trigger; give --trigger too");
    }
    // A trigger may have no line, so the pointer is tested before the name is read; such a trigger
    // is allowed with --ack-irq.
    if (c.ackIrq && c.options.trigger && c.options.trigger->line != nullptr &&
        std::string_view(c.options.trigger->line->name) == "nAck") {
        return base::Status::Error(
            "with --ack-irq nAck comes from the interrupt, after the samples, so it cannot "
            "trigger; trigger on another line or leave out --ack-irq");
    }
    *out = c;
    return base::Status::Ok();
}

// Returns 0 when a recording was written and the lines were put back, and 1 otherwise, including
// when a trigger did not fire. Messages and figures go to err.
int RunCapture(const CaptureCommand& command, std::ostream& err) {
    // A copy, because settings found out along the way are added to it. The sink keeps reading the
    // original command, whose trigger and duration are the same.
    capture::Options options = command.options;
    options.dataIn = command.dataIn;
    options.controlReleased = command.controlIn;
    const uint16_t base = options.base;
    if (options.samplerCpu) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        // Process id 0 means the calling thread. A failed query is treated like a processor that
        // is not allowed, and both are settled before the port is touched.
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
            !CPU_ISSET(*options.samplerCpu, &allowed)) {
            err << "portio: processor " << *options.samplerCpu
                << " is not one this capture may run on; `taskset -p $$` shows the processors "
                   "allowed, or leave out --sampler-cpu\n";
            return 1;
        }
    }
    std::unique_ptr<portio::PortAccess> port;
    // Declared after the port, so that it puts the lines back before the port is closed, on
    // every way out of this function.
    std::optional<portio::InputMode> inputs;
    // Declared after the port, so that it is given back (with the claim it holds) before the
    // port is closed.
    std::unique_ptr<portio::PortInterrupts> interrupts;
    try {
        port = portio::Open(portchoice::Configured());
        // One read of each register before the file is made: a port that cannot be read is
        // reported without leaving an empty file behind.
        portio::Burst burst(*port);
        // Offsets 0, 1 and 2 are the data, status and control registers: 888, 889 and 890 for the
        // usual base. The values are dropped; what counts is whether a read throws.
        for (int offset = 0; offset < 3; ++offset) {
            port->ReadByte(static_cast<uint16_t>(base + offset));
        }
        if (command.ackIrq) {
            interrupts = port->CountInterrupts(base);
            // Only a plain pointer is passed on, so interrupts must stay alive until the run is
            // over.
            options.ackInterrupts = interrupts.get();
        }
        // Done after the steps that are more likely to fail, so that a port that cannot be read or
        // has no usable interrupt is left with its lines as they were.
        inputs.emplace(*port, base, command.dataIn, command.controlIn);
        // This is a note and not an error, since the other lines can still be recorded usefully.
        if (command.controlIn && !port->ControlReadsPins(base)) {
            err << "portio: note: the control lines are released, but through " << port->Name()
                << " a control read gives back what was written, not the pins, so the file will "
                   "not show a device pulling them; use the direct or devport access to see "
                   "them.\n";
        }
    } catch (const portio::PortError& e) {
        err << "portio: cannot capture the port at " << base << ": " << e.what() << "\n";
        return 1;
    }

    const uint64_t timescaleNs =
        command.timescaleNs.value_or(capture::DefaultTimescaleNs(port->Name()));
    // A gap shorter than a tick of the file could hide no pulse the file could show.
    options.minListedGapNs = timescaleNs;
    // One bit for each line, set when the file shows the real level at the pin. The wire comments
    // and the count in the final report are both taken from it.
    const portio::Levels sensed =
        capture::SensedLines(port->Name(), options.dataIn, options.controlReleased);
    std::vector<std::string> comments = {
        "portio capture of the printer port at " + std::to_string(base) + " (" + Hex4(base) + ")",
        "access mode " + port->Name(),
        options.trigger ? std::string() : std::string("no trigger"),
        options.rateHz > 0 ? "requested rate " + Fixed(options.rateHz, 3) + " samples per second"
                           : std::string("sampled as fast as the port answers"),
        std::string("each wire is the electrical level at the connector pin (1 = high); a sensed "
                    "wire reads the pin, an echoed one what this computer last wrote to it"),
    };
    // Affects the wording of the notes only; the claim itself is held by the interrupts object.
    const bool claimed = port->Name() == "ppdev" || port->Name() == "auto";
    if (command.ackIrq) {
        comments.emplace_back(
            "nAck is interrupt-timed: the polled nAck is not recorded; each interrupt of the port "
            "is one nAck pulse (low, then high one tick later) at the time its count was read, "
            "within one sample interval (or about 1 ms when sampled as fast as the port answers) "
            "after the pulse");
        if (claimed) {
            comments.emplace_back(
                "the port stayed claimed for the whole capture: the kernel gives a port's "
                "interrupts only to the program that has claimed it");
        }
    }
    // With a trigger set, the list above contains an empty entry where the text about no trigger
    // would stand. It is removed here, and TriggerAt adds the real trigger text later.
    std::erase(comments, std::string());
    std::vector<std::string> wireComments;
    for (const portio::Line& line : portio::kLines) {
        // Shifts the line's bit down to the lowest place: for index 3 a mask of binary 1000
        // becomes 1, which means sensed.
        const bool yes = ((sensed >> portio::IndexOf(line)) & 1) != 0;
        if (command.ackIrq && std::string_view(line.name) == "nAck") {
            // This branch adds an entry too, so the list keeps one entry for each line in the
            // order of kLines.
            wireComments.emplace_back("nAck interrupt-timed");
            continue;
        }
        wireComments.push_back(std::string(line.name) + (yes ? " sensed" : " echoed"));
    }
    std::unique_ptr<FileSink> sink;
    try {
        // Made after the port has been tried, so that an unreadable port leaves no trace in the
        // output folder.
        sink = std::make_unique<FileSink>(command, timescaleNs, comments, wireComments);
    } catch (const capture::VcdError& e) {
        err << "portio: " << e.what() << "\n";
        return 1;
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::function<void(const capture::Stats&)> progress;
    // Called a few times a second while recording: what was recorded goes to the file, so a
    // capture killed outright loses less than a second.
    progress = [&err, &sink, terminal](const capture::Stats& stats) {
        // The flush happens with or without a terminal; only the progress text depends on one. The
        // carriage return rewrites a single line, which would clutter a log file.
        sink->Flush();
        if (terminal) {
            // The trailing spaces cover what is left of a longer line printed before.
            err << "\r" << Figures(stats) << "    " << std::flush;
        }
    };
    if (options.trigger && terminal) {
        err << "portio: waiting for " << capture::TriggerText(*options.trigger)
            << " (Ctrl-C ends)\n";
    }

    // Installed just before the run, so until then Ctrl-C ends the program in the usual way. The
    // object lives to the end of the function, so a second Ctrl-C cannot cut off the work of
    // putting the lines back.
    StopOnSignals signals;
    capture::Stats stats;
    int status = 0;
    try {
        stats = capture::Run(*port, options, *sink, capture::SystemClock(), g_stop, progress);
    } catch (const portio::PortError& e) {
        // Ends the progress line, so that the message does not begin in the middle of it.
        if (terminal) {
            err << "\n";
        }
        err << "portio: the capture stopped because the port could not be read: " << e.what()
            << "\n";
        // The file was put in place when recording began, so it remains after this failure.
        // Without a recording there is no such file to point to.
        if (sink->Recorded()) {
            err << "portio: " << command.output << " holds what was recorded until then.\n";
        }
        return 1;
    } catch (const capture::VcdError& e) {
        if (terminal) {
            err << "\n";
        }
        err << "portio: " << e.what() << "\n";
        return 1;
    }
    if (terminal) {
        err << "\n";
    }
    try {
        // Called here and not left to the destructor, because a failure can still be reported and
        // can still change the exit status. The report below follows either way, since the
        // recording itself is complete.
        inputs->Restore();
    } catch (const portio::PortError& e) {
        err << "portio: the port's lines could not be put back as they were: " << e.what()
            << "\nportio: reloading the driver resets the port: sudo modprobe -r lp ppdev "
               "parport_pc && sudo modprobe -a parport_pc ppdev lp\n";
        status = 1;
    }
    // A run that waited for its trigger until the end has no figures worth printing, so it gets
    // this message instead of the report.
    if (!sink->Recorded() && options.trigger) {
        err << "portio: the trigger " << capture::TriggerText(*options.trigger)
            << " never fired, so nothing was recorded and " << command.output
            << " was not written.\n";
        status = 1;
    } else {
        // The gap figures pass through AsWritten, so that the number of listed gaps agrees with
        // the file.
        err << "portio: " << Figures(stats) << ", " << GapText(sink->AsWritten(stats)) << ", "
            << std::popcount(sensed) << " of " << portio::kLines.size()
            << " lines sensed, written to " << command.output << "\n";
        if (command.ackIrq) {
            err << "portio: " << stats.interrupts << " interrupts recorded as nAck pulses"
                << (claimed ? "; the port was claimed for the whole capture, as the kernel gives "
                              "its interrupts only to the program that has claimed it, so other "
                              "programs could not use it meanwhile"
                            : "")
                << "\n";
        }
    }
    return status;
}

}  // namespace portiocli
