// Port::Capture: the capture engine into a recording held in memory, with the options and the
// refusals of `portio capture`.
#include <cmath>
#include <stdexcept>

#include "capture/vcd.h"
#include "pyport.h"

namespace pyport {

namespace {

// The finite test is needed beside the comparison: NaN <= 0 is false, so NaN would otherwise pass.
// The caller's what names the offending argument at the start of the message.
void CheckSeconds(double seconds, const char* what) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        throw std::invalid_argument(std::string(what) + " takes a number of seconds above 0, not " +
                                    std::to_string(seconds));
    }
}

// Capture calls this before it opens the port, so a bad request is refused without touching the
// hardware. The trigger is parsed before preSeconds is looked at, because the pre check depends on
// options.trigger being set.
capture::Options OptionsOf(const CaptureRequest& request, uint16_t base) {
    capture::Options options;
    options.base = base;
    CheckSeconds(request.seconds, "capture");
    options.durationSeconds = request.seconds;
    if (request.rateHz) {
        if (!std::isfinite(*request.rateHz) || *request.rateHz <= 0) {
            throw std::invalid_argument(
                "rate takes samples per second above 0, or None for as "
                "fast as the port answers");
        }
        options.rateHz = *request.rateHz;
    }
    if (request.trigger) {
        const base::Result<capture::Trigger> trigger = capture::ParseTrigger(*request.trigger);
        if (!trigger.IsOk()) {
            throw std::invalid_argument("trigger: " + trigger.Message());
        }
        options.trigger = trigger.Value();
    }
    // Exactly 0 means no time before the trigger. A negative value or NaN also differs from 0, so
    // it reaches CheckSeconds and is refused rather than ignored.
    if (request.preSeconds != 0) {
        CheckSeconds(request.preSeconds, "pre");
        if (!options.trigger) {
            throw std::invalid_argument("pre keeps time before a trigger; give a trigger too");
        }
        options.preSeconds = request.preSeconds;
    }
    return options;
}

// The changes kept in memory: as many as a file the kit reads may hold, so whatever a capture
// keeps can be written and read back.
constexpr std::size_t kMaxChanges = capture::kMaxVcdChanges;

// Collects what the engine reports into a Trace. It holds references to the stop flag and the
// trigger, so both must outlive it. Setting that flag is how a full sink ends the capture, since
// the engine watches the same one.
class TraceSink final : public capture::Sink {
public:
    TraceSink(std::atomic<bool>& stop, const std::optional<capture::Trigger>& trigger)
        : stop_(stop), trigger_(trigger) {
        trace_.signals = capture::PortSignalNames();
        trace_.timescaleNs = 1;
    }

    void TriggerAt(uint64_t timeNs) override {
        // The trigger is dereferenced unchecked, so this may be called only for a capture that has
        // one.
        trace_.comments.push_back("trigger " + capture::TriggerText(*trigger_) + " at " +
                                  std::to_string(timeNs) + " ns");
    }
    void Start(portio::Levels levels) override {
        // The starting levels are stored as a sample at time 0, so samples holds one entry more
        // than there were changes.
        trace_.samples.push_back({0, levels, 0});
        started_ = true;
    }
    void Change(uint64_t timeNs, portio::Levels levels) override {
        // The comparison is > and not >= because of the starting sample. With a bound of 3, the
        // start and three changes make 4 samples; the fourth change finds 4 > 3 and is dropped.
        if (trace_.samples.size() > kMaxChanges) {
            // More changes may arrive before the engine sees the flag. They are dropped too, and
            // full_ keeps the warning and the stop to the first of them.
            if (!full_) {
                full_ = true;
                trace_.warning = "the capture stopped early: it had recorded " +
                                 std::to_string(kMaxChanges) +
                                 " changes, the most a recording in memory keeps";
                stop_.store(true);
            }
            return;
        }
        trace_.samples.push_back({timeNs, levels, 0});
    }
    void Gap(uint64_t startNs, uint64_t endNs) override { trace_.gaps.push_back({startNs, endNs}); }
    void Finish(const capture::Stats& stats) override {
        // The end is never earlier than the last sample, even if the elapsed time reported is
        // shorter.
        trace_.endNs = std::max(
            stats.elapsedNs, trace_.samples.empty() ? uint64_t{0} : trace_.samples.back().timeNs);
        // With 12 long gaps of which 10 were listed, 2 are noted as left out.
        if (stats.longGaps > stats.listedGaps) {
            trace_.gapsLeftOut = stats.longGaps - stats.listedGaps;
        }
    }

    bool Started() const { return started_; }
    capture::Trace& Trace() { return trace_; }

private:
    std::atomic<bool>& stop_;
    const std::optional<capture::Trigger>& trigger_;
    capture::Trace trace_;
    bool started_ = false;
    bool full_ = false;
};

}  // namespace

// Runs in a fixed order: check the options, open the port, switch the data lines if asked, sample,
// restore the lines, and only then decide whether there is a recording to return.
PortRecording Port::Capture(const CaptureRequest& request, std::atomic<bool>& stop) {
    capture::Options options = OptionsOf(request, base_);
    portio::PortAccess& port = Open();
    // As `portio capture --data-in`: the data lines are inputs for the capture and put back after
    // it, and a port that cannot switch them is refused before the first sample.
    std::optional<portio::InputMode> inputs;
    // When input_ is already set, nothing is switched here, and so nothing is put back afterwards
    // either.
    if (request.dataIn && !input_) {
        inputs.emplace(port, base_, /*dataInput=*/true, /*releaseControl=*/false);
    }
    options.dataIn = request.dataIn || input_.has_value();
    TraceSink sink(stop, options.trigger);
    // Set before the run, so that the trigger comment the sink adds comes after these two and the
    // rate comment last. The base appears in decimal: 0x378 reads 888.
    sink.Trace().comments = {"pinlark capture of the printer port at " + std::to_string(base_),
                             "access mode " + port.Name()};
    const capture::Stats stats = capture::Run(port, options, sink, capture::SystemClock(), stop);
    if (inputs) {
        inputs->Restore();
    }
    // Both messages dereference the trigger, so this relies on the engine calling Start for every
    // capture without one. The stop flag tells an interrupted wait from one that ran out.
    if (!sink.Started()) {
        throw NoRecording(stop.load() ? "the capture was stopped before its trigger " +
                                            capture::TriggerText(*options.trigger) + " fired"
                                      : "the trigger " + capture::TriggerText(*options.trigger) +
                                            " never fired, so nothing was recorded");
    }
    sink.Trace().comments.push_back(
        "achieved rate " + std::to_string(std::llround(stats.SamplesPerSecond())) +
        " samples per second, longest gap between samples " + std::to_string(stats.maxGapNs) +
        " ns, " + std::to_string(stats.longGaps) + " long gaps");
    PortRecording out;
    out.recording = capture::RecordingOf(sink.Trace());
    out.recording.warning = sink.Trace().warning;
    out.recording.gapsLeftOut = sink.Trace().gapsLeftOut;
    // Uses options.dataIn rather than request.dataIn, so data lines that were inputs before this
    // call count as well.
    out.sensed = capture::SensedLines(port.Name(), options.dataIn, /*controlReleased=*/false);
    return out;
}

}  // namespace pyport
