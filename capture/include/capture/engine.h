// The capture engine: samples the data, status and control registers of one printer port through
// the port layer and hands on every change of the 17 connector lines with its time.
//
//   portio::PortAccess --reads--> Engine --Start/Change/Finish--> Sink (a VcdWriter, a window's
//                                                                     trace, a test's recorder)
//
// One sample reads the control register, the data register, the status register, then the control
// register again: nStrobe, a control line, latches the data lines, so it is read before them, and
// the second read shows a control change that came while the sample was read. Where the data and
// the control lines both changed in one sample, the reads cannot tell their order: the engine puts
// them in the handshake's order (the data before a falling nStrobe, after a rising one) and marks
// the change (Sink::Straddle), so it is never a silently wrong value.
//
// It keeps nothing but the last levels, so memory stays flat however long it runs. On a backend
// that claims the port (ppdev) it reads in bursts (portio::Burst) and gives the port back between
// them, so the program it watches can still reach the port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "capture/gap_list.h"
#include "portio/connector.h"
#include "portio/portio.h"

namespace capture {

// Start recording when a line has a level or makes an edge.
struct Trigger {
    enum class Kind { Low, High, Rise, Fall };
    const portio::Line* line = nullptr;
    Kind kind = Kind::Rise;
};

// "LINE=0", "LINE=1", "LINE=rise", "LINE=fall"; LINE is a line name (portio::LineNamed, any
// case) or a pin number 1..17. A one-line reason otherwise.
base::Result<Trigger> ParseTrigger(std::string_view text);
// The text ParseTrigger reads back to the same trigger ("nStrobe=fall").
std::string TriggerText(const Trigger& trigger);

struct Options {
    uint16_t base = 888;
    // Stop after this long (from the trigger, when there is one); unset: until stop is set. The
    // run ends at the first block end past it: about 1 ms later at most (10 ms where claiming the
    // port is slow, as on an emulated machine).
    std::optional<double> durationSeconds;
    // Samples per second; 0: as fast as the backend allows.
    double rateHz = 0;
    std::optional<Trigger> trigger;
    // With a trigger: the changes of this long before it are kept too (at most kPreChanges of
    // them), and the recording begins there. Without --pre it still begins with the sample before
    // the trigger, so the trigger's edge is an edge in the recording.
    double preSeconds = 0;
    // How the port's lines are driven, for SensedLines: the data lines set as inputs (reverse
    // mode), the four control outputs released (written high, open collector).
    bool dataIn = false;
    bool controlReleased = false;
    // Acknowledges timed by the port's interrupt (not owned; null: nAck is polled like every
    // line). The polled nAck is then left out, held high, and each interrupt counted becomes
    // one nAck pulse: a change to low and one back to high, 1 ns apart, at the time it was
    // counted (after each sample at a chosen rate, else after each block of about 1 ms). So a
    // pulse shorter than the time between two samples is still in the recording, once.
    portio::PortInterrupts* ackInterrupts = nullptr;
    // Long gaps shorter than this are counted but not listed (Sink::Gap): a file's tick, since no
    // pulse can hide in less than one tick of the file.
    uint64_t minListedGapNs = 0;
    // The processor the sampling thread runs on (sched_setaffinity; one left quiet for it keeps
    // its samples evenly spaced); unset: wherever the system puts it. Free-running only.
    std::optional<int> samplerCpu;
};

// The most changes kept from before the trigger; older ones are dropped and the recording starts
// later than asked.
inline constexpr std::size_t kPreChanges = std::size_t{1} << 20;

// Which of the 17 lines a read of the port senses at the connector, as a set of portio::Levels
// bits; the others read back what this computer last wrote (its latch, or the kernel's copy).
// The status lines are always sensed. The data lines are sensed only as inputs. The control lines
// are sensed only where released and read directly ("direct", "devport"); ppdev returns the
// kernel's copy and the simulation ("sim") its stored byte, and "auto" counts as ppdev, the first
// mode it tries.
portio::Levels SensedLines(std::string_view accessMode, bool dataIn, bool controlReleased);

// What a run achieved, also passed to the progress callback while it runs.
struct Stats {
    uint64_t samples = 0;    // samples (four register reads each) taken while recording
    uint64_t changes = 0;    // samples whose levels differed from the one before
    uint64_t elapsedNs = 0;  // from the recording's time 0 to the last sample
    // The longest time between two samples (the worst resolution), also across the gaps between
    // blocks and across a stall inside one (the process kept off the processor).
    uint64_t maxGapNs = 0;
    // The gaps longer than twice the typical interval between two samples: the period of a
    // chosen rate, else the time of one undisturbed sample (the fastest pace seen); that
    // interval is typicalIntervalNs (0 while not known, when nothing is counted).
    uint64_t longGaps = 0;
    uint64_t typicalIntervalNs = 0;
    // The long gaps by length, all of them.
    GapHistogram gapHistogram;
    // The long gaps in the run's list: the longest kMaxListedGaps of those at least
    // Options::minListedGapNs long, over the whole run. The rest are counted only.
    uint64_t listedGaps = 0;
    // Changes whose sample could not order a data change against a control change
    // (Sink::Straddle).
    uint64_t straddles = 0;
    // Interrupts recorded as nAck pulses (with Options::ackInterrupts).
    uint64_t interrupts = 0;
    // Blocks of free-running samples lost because the recording fell behind the sampler (the
    // sink was slow for longer than the sampler's ring holds); each is in a long gap.
    uint64_t droppedBlocks = 0;
    double SamplesPerSecond() const;
};

// The most long gaps a run lists; a sink that keeps what Sink::Gap hands it in a GapList of this
// bound keeps the same ones, so what it keeps stays bounded however long a run stalls again and
// again, and the list covers the whole run: the longest gaps, not the first.
inline constexpr uint64_t kMaxListedGaps = 100'000;

// Receives the recording. Times are nanoseconds from the first recorded sample (with a trigger,
// the sample before the trigger's, or the start of the time kept before it), strictly increasing
// and at least 1 ns apart. Calls come on the thread that called Run. Free-running, the port is
// sampled by a thread of its own meanwhile, which does nothing but sample and hands blocks of
// about 1 ms through a ring to Run's thread: a slow sink costs no sample until the ring is full,
// and then whole blocks are dropped (Stats::droppedBlocks) and show as long gaps, never as a
// stalled sampler. At a chosen rate the calls come between blocks, on the one thread, never while
// a ppdev claim is held. Exceptions thrown here end the run and pass on to the caller (without
// Finish).
//
// Free-running, the clock is read only every 256 samples; a change between two readings is placed
// by interpolation. With a rate, each sample has its own reading.
class Sink {
public:
    virtual ~Sink();
    // With a trigger, once, just before Start: the trigger's time in the recording (0 when it
    // fired on the first sample; later when the recording begins before it).
    virtual void TriggerAt(uint64_t /*timeNs*/) {}
    virtual void Start(portio::Levels levels) = 0;  // at time 0
    virtual void Change(uint64_t timeNs, portio::Levels levels) = 0;
    // A long gap (see Stats::longGaps): from startNs to endNs no sample was taken, so a pulse
    // there may have been missed. Each gap that enters the run's list (among the kMaxListedGaps
    // longest so far) comes once, so a list of that bound may later drop it for a longer one.
    // Comes after Start, at the end of the block it happened in, in the order the gaps happened;
    // not ordered with the Change calls of that block. A stall
    // inside a block of free-running samples is placed at the end of its clock reading's tick,
    // where it ended at the latest.
    virtual void Gap(uint64_t /*startNs*/, uint64_t /*endNs*/) {}
    // Right after the Change at timeNs: that change's sample saw both data and control lines
    // change, in an order its reads could not tell; the change before it puts them in the
    // handshake's order. A decoder marks a byte latched here as uncertain.
    virtual void Straddle(uint64_t /*timeNs*/) {}
    // Once, at the end, also after stop. When the trigger never fired, Finish comes without Start
    // (stats.samples is 0).
    virtual void Finish(const Stats& stats) = 0;
};

// A monotonic clock; tests pass a scripted one.
class Clock {
public:
    virtual ~Clock();
    virtual uint64_t NowNs() = 0;
    // Waits until NowNs() >= timeNs (or returns early when stop is set).
    virtual void SleepUntil(uint64_t timeNs, const std::atomic<bool>& stop) = 0;
};
// CLOCK_MONOTONIC. SleepUntil sets the calling thread's timer slack to 1 ns, so short sleeps of a
// fast schedule are not each late by the default 50 us, and sleeps in slices of 20 ms so a stop
// flag set by another thread is seen.
Clock& SystemClock();

// Records until the duration has passed or stop becomes true (a signal handler may set it), then
// calls sink.Finish and returns the stats. stop is checked at least once per block (about 1 ms);
// without a trigger at least one block is recorded even when stop was already set, so the sink
// always gets the levels. progress, when given, is called from the same thread a few times a
// second. A PortError from the port passes on after sink.Finish has been called with what was
// recorded, so a file is complete even then; when it comes before the recording began (the first
// read, or while waiting for the trigger) it passes on with neither Start nor Finish.
Stats Run(portio::PortAccess& port, const Options& options, Sink& sink, Clock& clock,
          const std::atomic<bool>& stop, const std::function<void(const Stats&)>& progress = {});

}  // namespace capture
