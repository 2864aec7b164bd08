#include "enginecapturer.h"

#include <cmath>
#include <exception>
#include <memory>

#include "base/status.h"
#include "capture/engine.h"
#include "capture/trace.h"
#include "portchoice/portchoice.h"
#include "portio/connector.h"
#include "portio/portio.h"

namespace scope {

namespace {

// The engine's recording, handed on to the window's LiveTrace as it comes.
class LiveSink final : public capture::Sink {
public:
    LiveSink(LiveTrace& into, std::vector<std::string> comments, std::string trigger,
             bool keptBefore)
        : into_(into),
          comments_(std::move(comments)),
          trigger_(std::move(trigger)),
          keptBefore_(keptBefore) {}
    void TriggerAt(uint64_t timeNs) override {
        // In the words of a capture file, which the window reads back for the T key.
        comments_.push_back("trigger " + trigger_ + " at " +
                            (timeNs == 0 ? std::string("time 0 (its first sample)")
                                         : std::to_string(timeNs) +
                                               (keptBefore_ ? " ns (time 0 is the start of the "
                                                              "time kept before it)"
                                                            : " ns (time 0 is the sample before "
                                                              "it)")));
    }
    void Start(portio::Levels levels) override {
        into_.Begin(capture::PortSignalNames(), comments_, levels);
    }
    void Change(uint64_t timeNs, portio::Levels levels) override { into_.Add(timeNs, levels); }
    void Gap(uint64_t startNs, uint64_t endNs) override { into_.AddGap(startNs, endNs); }
    void Straddle(uint64_t timeNs) override { into_.AddStraddle(timeNs); }
    void Finish(const capture::Stats& stats) override {
        into_.Extend(stats.elapsedNs);
        into_.Progress(stats.SamplesPerSecond(), stats.maxGapNs);
        // In the words a capture file uses, so the window and a saved file read them alike.
        into_.Note("achieved rate " + std::to_string(std::llround(stats.SamplesPerSecond())) +
                   " samples per second");
        // With the typical interval, so the handshake check knows how finely it sampled.
        into_.Note("longest gap between samples " + std::to_string(stats.maxGapNs) + " ns" +
                   (stats.typicalIntervalNs == 0
                        ? std::string()
                        : ", " + std::to_string(stats.longGaps) + " gaps longer than twice " +
                              "the typical " + std::to_string(stats.typicalIntervalNs) + " ns"));
    }

private:
    LiveTrace& into_;
    std::vector<std::string> comments_;
    std::string trigger_;
    bool keptBefore_;
};

}  // namespace

EngineCapturer::~EngineCapturer() {
    Stop();
}

std::string EngineCapturer::CheckTrigger(const std::string& trigger) {
    if (trigger.empty()) {
        return {};
    }
    return capture::ParseTrigger(trigger).Message();
}

void EngineCapturer::Start(const CaptureChoice& choice, LiveTrace& into) {
    Stop();
    capture::Options options;
    options.base = choice.base;
    options.dataIn = choice.dataIn;
    if (!choice.trigger.empty()) {
        const base::Result<capture::Trigger> parsed = capture::ParseTrigger(choice.trigger);
        if (!parsed.IsOk()) {
            into.End(parsed.Message());
            return;
        }
        options.trigger = parsed.Value();
        options.preSeconds = choice.preSeconds;
    }
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this, options, &into] {
        try {
            // The port is opened on this thread: a PortAccess belongs to the thread using it.
            const std::unique_ptr<portio::PortAccess> port = portio::Open(portchoice::Configured());
            // After the port, so the data lines are outputs again before the port is closed, on
            // every way out, a failure included.
            const portio::InputMode inputs(*port, options.base, options.dataIn, false);
            std::vector<std::string> comments = {"port " + std::to_string(options.base),
                                                 "access " + port->Name()};
            // As a capture file says it: which lines the port reads back and which only echo
            // what was written, so the window marks the echoed ones.
            const portio::Levels sensed =
                capture::SensedLines(port->Name(), options.dataIn, options.controlReleased);
            for (const portio::Line& line : portio::kLines) {
                const bool yes = ((sensed >> portio::IndexOf(line)) & 1) != 0;
                comments.push_back(std::string(line.name) + (yes ? " sensed" : " echoed"));
            }
            LiveSink sink(into, std::move(comments),
                          options.trigger ? capture::TriggerText(*options.trigger) : std::string(),
                          options.preSeconds > 0);
            capture::Run(*port, options, sink, capture::SystemClock(), stop_,
                         [&into](const capture::Stats& stats) {
                             into.Extend(stats.elapsedNs);
                             into.Progress(stats.SamplesPerSecond(), stats.maxGapNs);
                         });
            into.End({});
        } catch (const std::exception& e) {
            into.End(e.what());
        }
        running_ = false;
    });
}

void EngineCapturer::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool EngineCapturer::Running() const {
    return running_;
}

}  // namespace scope
