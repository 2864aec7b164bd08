#include "capture/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "capture/gap_list.h"
#include "sample.h"
#include "sampler.h"

namespace capture {

namespace {

using detail::kBlockTargetNs;
using detail::kNone;
using detail::kPendingCapacity;
using detail::kTick;
using detail::Pending;
using detail::Tables;
using detail::TickOf;
using detail::TickStart;
using portio::Levels;

// Blocks in the ring: the sampler can be 16 ahead of the recorder (one is always the sampler's
// own), about 16 ms of samples, so a sink that is slow for a moment (a file flushed to a slow
// disk) costs no sample.
constexpr std::size_t kRingBlocks = 17;
// How long the recorder waits for the sampler's next block when none is ready: about a block, so
// on a machine of few processors its wake-ups take little from the sampler.
constexpr auto kConsumerNap = std::chrono::microseconds(500);
constexpr uint64_t kProgressEveryNs = 250'000'000;

class Recorder {
public:
    Recorder(portio::PortAccess& port, const Options& options, Sink& sink, Clock& clock,
             const std::atomic<bool>& stop, const std::function<void(const Stats&)>& progress)
        : port_(port),
          sink_(sink),
          clock_(clock),
          stop_(stop),
          progress_(progress),
          trigger_(options.trigger),
          triggerOption_(options.trigger),
          samplerCpu_(options.samplerCpu),
          data_(options.base),
          status_(static_cast<uint16_t>(options.base + 1)),
          control_(static_cast<uint16_t>(options.base + 2)),
          interrupts_(options.ackInterrupts),
          gapList_(kMaxListedGaps, options.minListedGapNs) {
        if (interrupts_ != nullptr) {
            ackMask_ = Levels{1} << portio::IndexOf(*portio::LineNamed("nAck"));
        }
        pending_.reserve(kPendingCapacity + detail::kMostPerSample);
        if (options.durationSeconds) {
            const double ns = std::max(0.0, *options.durationSeconds) * 1e9;
            durationNs_ = ns >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(ns);
        }
        if (options.preSeconds > 0 && trigger_.Armed()) {
            const double ns = options.preSeconds * 1e9;
            preNs_ = ns >= 1.8e19 ? UINT64_MAX : std::max<uint64_t>(1, static_cast<uint64_t>(ns));
        }
        if (options.rateHz > 0) {
            const double period = 1e9 / options.rateHz;
            periodNs_ = period < 1         ? 1
                        : period >= 1.8e19 ? UINT64_MAX
                                           : static_cast<uint64_t>(period);
        }
    }

    Stats Go() {
        try {
            if (periodNs_ == 0) {
                FreeRunning();
            } else {
                FixedRate();
            }
        } catch (const portio::PortError&) {
            // What was recorded up to the failure is handed on, so a file still ends complete.
            // Before the recording began there is nothing to finish.
            if (started_) {
                Finish();
            }
            throw;
        }
        Finish();
        return stats_;
    }

private:
    // With interrupt-timed acknowledges the polled nAck is left out (held at its idle high
    // level): each pulse comes from the interrupt count instead, exactly once.
    detail::Reads ReadRaw() { return detail::ReadSample(port_, data_, status_, control_); }
    // The interrupts counted since the last look, each as a pulse of nAck (low, then high again)
    // at clock time `at`, the time they were counted. Before the recording began they are
    // dropped, as polled changes are.
    void TakeInterrupts(uint64_t at, std::vector<Pending>* into) {
        if (interrupts_ == nullptr) {
            return;
        }
        const uint64_t count = interrupts_->Take();
        if (!triggered_) {
            return;
        }
        stats_.interrupts += count;
        const Levels levels = into != nullptr ? last_ : current_;
        for (uint64_t i = 0; i < count; ++i) {
            if (into != nullptr) {
                into->push_back({at, levels & ~ackMask_});
                into->push_back({at, levels});
            } else {
                Record(at, levels & ~ackMask_);
                Record(at, levels);
            }
        }
        // Counted after the block's last sample: the recording reaches at least its last pulse.
        stats_.elapsedNs = std::max(stats_.elapsedNs, lastTimeNs_);
    }

    // Samples as fast as the port answers: the sampler's thread reads the port (sampler.h), and
    // this thread times each block it hands on and passes its changes to the sink. A change is
    // placed by interpolation between the block's clock readings: sample j of a tick of n
    // samples from c0 to c1 is taken at c0 + (c1 - c0) * (j + 1/2) / n. A tick that took much
    // longer than its samples need (the process was off the processor) shows as a gap of the
    // difference. Every block the sampler hands on is recorded, also those after the end.
    void FreeRunning() {
        detail::BlockRing ring(kRingBlocks);
        detail::SamplerSetup setup;
        setup.port = &port_;
        setup.clock = &clock_;
        setup.stop = &stop_;
        setup.data = data_;
        setup.status = status_;
        setup.control = control_;
        setup.ackMask = ackMask_;
        setup.trigger = trigger_.Armed() ? triggerOption_ : std::nullopt;
        setup.keepBeforeTrigger = preNs_ > 0;
        setup.interrupts = interrupts_;
        setup.cpu = samplerCpu_;
        detail::Sampler sampler(setup, ring);
        std::thread thread([&sampler] { sampler.Run(); });
        // On every way out (a sink's exception too) the sampler ends and is waited for.
        struct Joined {
            std::thread& thread;
            detail::Sampler& sampler;
            ~Joined() {
                sampler.Abandon();
                sampler.Halt();
                thread.join();
            }
        } joined{thread, sampler};
        bool endGiven = false;
        for (;;) {
            detail::Block* block = ring.Oldest();
            if (block == nullptr) {
                std::this_thread::sleep_for(kConsumerNap);
                continue;
            }
            stats_.droppedBlocks += block->droppedBefore;
            seenLevels_ = block->seenLevels;
            seenAny_ = block->seenAny;
            if (block->trigger != kNone) {
                triggerLevels_ = block->triggerLevels;
            }
            CloseBlock(*block);
            RecordInterrupts(block->released, block->interrupts);
            if (!endGiven && triggered_ && durationNs_) {
                sampler.EndAt(EndNs());
                endGiven = true;
            }
            if (Done()) {
                sampler.Halt();
            }
            const bool last = block->last;
            const std::exception_ptr error = block->error;
            ring.Release();
            if (error) {
                std::rethrow_exception(error);
            }
            if (last) {
                return;
            }
        }
    }

    // Interrupts the sampler counted after a block, each as a pulse of nAck at the time it was
    // counted; before the recording began they are dropped, as polled changes are.
    void RecordInterrupts(uint64_t at, uint64_t count) {
        if (!triggered_ || interrupts_ == nullptr) {
            return;
        }
        stats_.interrupts += count;
        const Levels levels = current_;
        for (uint64_t i = 0; i < count; ++i) {
            Record(at, levels & ~ackMask_);
            Record(at, levels);
        }
        // Counted after the block's last sample: the recording reaches at least its last pulse.
        stats_.elapsedNs = std::max(stats_.elapsedNs, lastTimeNs_);
    }

    // Times the block's samples from its ticks and hands its changes on.
    void CloseBlock(const detail::Block& block) {
        const std::size_t taken = block.taken;
        const std::vector<uint64_t>& ticks = block.ticks;
        const std::size_t blockTrigger = block.trigger;
        if (taken == 0) {
            return;
        }
        // Tick k holds its samples from ticks[k] to ticks[k + 1].
        auto tickLength = [&](std::size_t k) {
            return std::min(k == 0 ? std::size_t{1} : kTick, taken - TickStart(k));
        };
        auto stepOf = [&](std::size_t k) {
            return static_cast<double>(ticks[k + 1] - ticks[k]) /
                   static_cast<double>(tickLength(k));
        };
        const std::size_t tickCount = TickOf(taken - 1) + 1;
        // One sample's time: the fastest seen, else this block's after its first sample.
        const double sampleStep = fastestStep_ < 1e300 ? fastestStep_
                                  : tickCount > 1      ? stepOf(1)
                                                       : stepOf(0);
        auto timeOf = [&](std::size_t i) { return detail::SampleTime(block, i, sampleStep); };
        std::size_t first = 0;
        const bool wasTriggered = triggered_;
        if (!triggered_) {
            const std::size_t before = blockTrigger == kNone ? taken : blockTrigger;
            for (const Pending& change : block.pending) {
                if (change.at < before) {
                    Remember({timeOf(change.at), change.levels, change.straddle});
                }
            }
            if (before > 0) {
                seenNs_ = timeOf(before - 1);
                seenInTime_ = true;
                Forget(seenNs_);
            }
            if (blockTrigger == kNone) {
                return;
            }
            first = blockTrigger;
            Fire(timeOf(first));
            Begin();
        } else {
            NoteGap(timeOf(0));
        }
        if (fastestStep_ < 1e300) {
            typicalNs_ = fastestStep_;
        }
        for (const Pending& change : block.pending) {
            if (wasTriggered || change.at > first) {
                Record(timeOf(change.at), change.levels, change.straddle);
            }
        }
        for (std::size_t k = std::max<std::size_t>(TickOf(first), 1); k < tickCount; ++k) {
            const std::size_t length = tickLength(k);
            const double step = stepOf(k);
            if (length == kTick) {
                fastestStep_ = std::min(fastestStep_, step);
            }
            const std::size_t from = std::max(TickStart(k), first);
            if (TickStart(k) + length - from < 2) {
                continue;
            }
            // What the tick took beyond its samples at the fastest pace seen is a stall between
            // two of them; without one the gap is the step itself.
            const double stall = static_cast<double>(ticks[k + 1] - ticks[k]) -
                                 static_cast<double>(length - 1) * std::min(fastestStep_, step);
            if (length == kTick) {
                typicalNs_ = fastestStep_;
            }
            CountGap(static_cast<uint64_t>(std::llround(std::max(step, stall))), ticks[k + 1]);
        }
        // The first sample of the block stands apart from the second by the rest of its tick.
        if (taken > 1 && first == 0 && triggered_) {
            CountGap(timeOf(1) - std::min(timeOf(1), timeOf(0)), timeOf(1));
        }
        stats_.samples += taken - first;
        lastSampleNs_ = std::max(lastSampleNs_, timeOf(taken - 1));
        HandGaps();
        AfterBlock(ticks.back());
    }

    // Samples on a schedule of 1/rate. The clock is read once per sample here: at a chosen rate
    // the time between samples dwarfs it. A block is the samples due within the next block
    // target, read as one burst, and its changes go to the sink after the burst; a schedule that
    // fell behind skips the samples it missed rather than rushing to catch up, and the gap shows
    // in maxGapNs.
    void FixedRate() {
        uint64_t next = clock_.NowNs();
        while (KeepGoing()) {
            const uint64_t blockEnd = next + kBlockTargetNs;
            pending_.clear();
            try {
                portio::Burst burst(port_);
                do {
                    // A slow rate's next sample may lie past the end: the run ends on time.
                    const uint64_t end = EndNs();
                    clock_.SleepUntil(std::min(next, end), stop_);
                    if (!KeepGoing()) {
                        break;
                    }
                    const uint64_t at = clock_.NowNs();
                    if (at < next && at >= end) {
                        coveredNs_ = at;
                        stats_.elapsedNs = std::max(stats_.elapsedNs, at - originNs_);
                        break;
                    }
                    Take(at, ReadRaw());
                    next = NextSlot(next, at);
                } while (next < blockEnd && pending_.size() < kPendingCapacity && !Done());
            } catch (const portio::PortError&) {
                Deliver();
                throw;
            }
            Deliver();
        }
    }

    uint64_t NextSlot(uint64_t slot, uint64_t now) const {
        uint64_t next = slot + periodNs_;
        if (next <= now) {
            next += (now - next) / periodNs_ * periodNs_ + periodNs_;
        }
        return next;
    }

    // One sample of a chosen rate, kept until the block is delivered.
    void Take(uint64_t at, const detail::Reads& reads) {
        const Levels levels = detail::LevelsOf(Tables(), reads) | ackMask_;
        if (!triggered_) {
            if (trigger_.Armed() && !trigger_.Fires(levels)) {
                Levels seen = levels;
                if (preNs_ > 0 && !seenAny_) {
                    Remember({at, levels});
                } else if (preNs_ > 0) {
                    std::vector<Pending> changes;
                    seen = detail::AppendSample(changes, at, Tables(), reads, levels, seenLevels_);
                    for (const Pending& change : changes) {
                        Remember(change);
                    }
                }
                seenLevels_ = seen;
                seenAny_ = true;
                seenNs_ = at;
                seenInTime_ = true;
                Forget(at);
                TakeInterrupts(at, nullptr);  // dropped: the recording has not begun
                return;
            }
            triggerLevels_ = levels;
            last_ = levels;
            Fire(at);
            startDue_ = true;
            stats_.samples = 1;
            lastSampleNs_ = at;
            TakeInterrupts(at, &pending_);
            return;
        }
        NoteGap(at);
        ++stats_.samples;
        lastSampleNs_ = at;
        stats_.elapsedNs = std::max(lastTimeNs_, at > originNs_ ? at - originNs_ : 0);
        if (levels != last_ || reads.control != reads.controlAgain) {
            last_ = detail::AppendSample(pending_, at, Tables(), reads, levels, last_);
        }
        TakeInterrupts(at, &pending_);
    }

    void Deliver() {
        if (startDue_) {
            startDue_ = false;
            Begin();
        }
        for (const Pending& change : pending_) {
            Record(change.at, change.levels, change.straddle);
        }
        pending_.clear();
        HandGaps();
        if (triggered_) {
            AfterBlock(clock_.NowNs());
        }
    }

    // A change before the trigger, at a clock time; kept only while a time before the trigger is.
    void Remember(const Pending& change) {
        history_.push_back(change);
        if (history_.size() > kPreChanges) {
            history_.pop_front();
        }
    }

    // Drops what lies wholly before the time kept ahead of now: the first entry stays as the
    // levels in force when that time begins.
    void Forget(uint64_t now) {
        const uint64_t from = now > preNs_ ? now - preNs_ : 0;
        while (history_.size() >= 2 && history_[1].at <= from) {
            history_.pop_front();
        }
    }

    // The trigger fired on the sample at clock time at (triggerLevels_ holds its levels). The
    // recording begins with the sample before it, so the trigger's edge is a change in it, or
    // earlier, with the time kept before the trigger; only a trigger on the first sample of all
    // begins the recording itself.
    void Fire(uint64_t at) {
        triggered_ = true;
        triggerNs_ = at;
        originNs_ = at;
        baseLevels_ = triggerLevels_;
        if (seenInTime_) {
            originNs_ = seenNs_;
            baseLevels_ = seenLevels_;
            if (preNs_ > 0 && !history_.empty()) {
                const uint64_t from = at > preNs_ ? at - preNs_ : 0;
                originNs_ = std::min(seenNs_, std::max(history_.front().at, from));
                baseLevels_ = history_.front().levels;
                while (!history_.empty() && history_.front().at <= originNs_) {
                    baseLevels_ = history_.front().levels;
                    history_.pop_front();
                }
            } else {
                history_.clear();
            }
        }
        // Where the trigger lands once the kept changes are placed, each at least 1 ns after the
        // one before (as Record places them).
        uint64_t t = 0;
        for (const Pending& change : history_) {
            t = std::max(change.at - originNs_, t + 1);
        }
        triggerOffsetNs_ = seenInTime_ ? std::max(at - originNs_, t + 1) : 0;
    }

    // Hands the sink the beginning: the trigger's time, the first levels, the changes kept from
    // before the trigger and the trigger's own change.
    void Begin() {
        lastTimeNs_ = 0;
        started_ = true;
        if (trigger_.Armed()) {
            sink_.TriggerAt(triggerOffsetNs_);
        }
        sink_.Start(baseLevels_);
        current_ = baseLevels_;
        Levels levels = baseLevels_;
        for (const Pending& change : history_) {
            Record(change.at, change.levels, change.straddle);
            levels = change.levels;
        }
        history_.clear();
        if (triggerLevels_ != levels) {
            Record(triggerNs_, triggerLevels_);
        }
    }

    // The clock time the run ends at with a duration (counted from the trigger); far away without.
    uint64_t EndNs() const {
        if (!triggered_ || !durationNs_) {
            return UINT64_MAX;
        }
        const uint64_t from = originNs_ + triggerOffsetNs_;
        return *durationNs_ > UINT64_MAX - from ? UINT64_MAX : from + *durationNs_;
    }

    void NoteGap(uint64_t at) {
        if (at > lastSampleNs_) {
            CountGap(at - lastSampleNs_, at);
        }
    }

    // The longest gap, and the gaps longer than twice the typical interval: the period of a
    // chosen rate, else the step of an undisturbed tick (the fastest pace seen), unknown until
    // the first full tick. endNs is the clock time the gap ended at. A long gap goes into the
    // histogram, and into the list when it is among the longest so far; those are handed on
    // with the block's changes, between blocks.
    void CountGap(uint64_t gapNs, uint64_t endNs) {
        stats_.maxGapNs = std::max(stats_.maxGapNs, gapNs);
        const double typical = periodNs_ > 0 ? static_cast<double>(periodNs_) : typicalNs_;
        if (typical > 0 && static_cast<double>(gapNs) > 2 * typical) {
            ++stats_.longGaps;
            stats_.gapHistogram.Add(gapNs);
            const uint64_t end = endNs > originNs_ ? endNs - originNs_ : 0;
            const Gap gap{end > gapNs ? end - gapNs : 0, end};
            if (gapList_.Add(gap)) {
                gaps_.push_back(gap);
            }
            stats_.listedGaps = gapList_.Size();
        }
        stats_.typicalIntervalNs = static_cast<uint64_t>(std::llround(typical));
    }

    // Times are kept strictly increasing and at least 1 ns apart: interpolation within a block
    // of fast samples may round two neighbours onto the same nanosecond.
    void Record(uint64_t at, Levels levels, bool straddle = false) {
        uint64_t t = at > originNs_ ? at - originNs_ : 0;
        t = std::max(t, lastTimeNs_ + 1);
        lastTimeNs_ = t;
        ++stats_.changes;
        current_ = levels;
        sink_.Change(t, levels);
        if (straddle) {
            ++stats_.straddles;
            sink_.Straddle(t);
        }
    }

    // The gaps listed in the block just closed, in the order they happened.
    void HandGaps() {
        if (started_) {
            std::sort(gaps_.begin(), gaps_.end(),
                      [](const Gap& a, const Gap& b) { return a.endNs < b.endNs; });
            for (const Gap& gap : gaps_) {
                sink_.Gap(gap.startNs, gap.endNs);
            }
        }
        gaps_.clear();
    }

    void AfterBlock(uint64_t now) {
        if (!triggered_) {
            return;
        }
        const uint64_t covered = std::max(lastSampleNs_, coveredNs_);
        stats_.elapsedNs = std::max(lastTimeNs_, covered > originNs_ ? covered - originNs_ : 0);
        if (progress_ && now - lastProgressNs_ >= kProgressEveryNs) {
            lastProgressNs_ = now;
            progress_(stats_);
        }
    }

    // Without a trigger a run records at least its first sample, so even a stop that came before
    // the run leaves a complete recording of the levels.
    bool KeepGoing() const { return !Done() || (!triggered_ && !trigger_.Armed()); }

    bool Done() const {
        if (stop_.load(std::memory_order_relaxed)) {
            return true;
        }
        return triggered_ && durationNs_ && stats_.elapsedNs >= triggerOffsetNs_ &&
               stats_.elapsedNs - triggerOffsetNs_ >= *durationNs_;
    }

    // Also when the trigger never fired: the sink then gets Finish without Start.
    void Finish() { sink_.Finish(stats_); }

    portio::PortAccess& port_;
    Sink& sink_;
    Clock& clock_;
    const std::atomic<bool>& stop_;
    const std::function<void(const Stats&)>& progress_;
    detail::TriggerTest trigger_;
    std::optional<Trigger> triggerOption_;
    std::optional<int> samplerCpu_;
    uint16_t data_, status_, control_;
    portio::PortInterrupts* interrupts_;
    Levels ackMask_ = 0;    // nAck's bit when interrupts time it, else 0
    Levels current_ = 0;    // the levels the sink last got
    double typicalNs_ = 0;  // free running: the step of an undisturbed tick; 0: not yet known
    std::optional<uint64_t> durationNs_;
    uint64_t periodNs_ = 0;

    std::vector<Pending> pending_;
    std::vector<Gap> gaps_;  // listed in this block (recording times); at most one per sample
    GapList gapList_;
    double fastestStep_ = 1e300;
    bool triggered_ = false;
    bool startDue_ = false;  // a chosen rate's trigger fired; Start waits for the block's end
    bool started_ = false;
    Levels last_ = 0;
    Levels triggerLevels_ = 0;
    // Before the trigger: the latest sample's levels and clock time, and the changes kept.
    bool seenAny_ = false;     // a sample was read (its levels are in seenLevels_)
    bool seenInTime_ = false;  // ... and timed (seenNs_)
    Levels seenLevels_ = 0;
    uint64_t seenNs_ = 0;
    std::deque<Pending> history_;  // clock times
    uint64_t preNs_ = 0;
    Levels baseLevels_ = 0;  // the levels at the recording's time 0
    uint64_t triggerNs_ = 0;
    uint64_t triggerOffsetNs_ = 0;  // the trigger's time in the recording
    uint64_t originNs_ = 0;
    uint64_t lastTimeNs_ = 0;
    uint64_t lastSampleNs_ = 0;
    uint64_t coveredNs_ = 0;  // a slow rate's end, reached between two samples
    uint64_t lastProgressNs_ = 0;
    Stats stats_;
};

}  // namespace

Sink::~Sink() = default;

double Stats::SamplesPerSecond() const {
    if (elapsedNs == 0) {
        return 0;
    }
    return static_cast<double>(samples) * 1e9 / static_cast<double>(elapsedNs);
}

Stats Run(portio::PortAccess& port, const Options& options, Sink& sink, Clock& clock,
          const std::atomic<bool>& stop, const std::function<void(const Stats&)>& progress) {
    Recorder recorder(port, options, sink, clock, stop, progress);
    return recorder.Go();
}

}  // namespace capture
