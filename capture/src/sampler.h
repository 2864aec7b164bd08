// The free-running sampler: a thread that does nothing but sample the port, in blocks, and hand
// each block (its changes and its clock readings) to the recorder through a ring of blocks set
// aside before it starts. Timing the changes, the gaps, the trigger's bookkeeping, the sink and
// its file all run on the recorder's thread beside it, so none of them holds up a sample.
//
// A full ring never makes the sampler wait: the block it could not hand on is dropped and its
// time becomes one long gap of the recording (the recorder sees no sample in it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "capture/engine.h"
#include "sample.h"

namespace capture::detail {

// A block of free-running samples should take about this long: long enough that the two clock
// reads and the claim and release around it cost nothing per sample, short enough that another
// program waits at most this long for a ppdev port and that a stop is seen at once.
inline constexpr uint64_t kBlockTargetNs = 1'000'000;
inline constexpr uint64_t kLongestBlockNs = 10'000'000;
inline constexpr std::size_t kFirstBlock = 16;
// Samples between two clock reads: enough that the clock costs about 1% of the samples' time on
// the simulation, few enough that a stall of the process inside a block is seen where it
// happened (a tick is a few microseconds there, and a whole block on ppdev).
inline constexpr std::size_t kTick = 256;
inline constexpr std::size_t kMaxBlock = std::size_t{1} << 20;
// Changes kept in one block; a block that fills it ends early, so a port that changes on every
// sample costs shorter blocks, never more memory.
inline constexpr std::size_t kPendingCapacity = 4096;
inline constexpr std::size_t kNone = SIZE_MAX;

// Tick 0 is the first sample alone; tick k > 0 holds samples 1 + (k - 1) * kTick on.
inline std::size_t TickOf(std::size_t i) {
    return i == 0 ? 0 : 1 + (i - 1) / kTick;
}
inline std::size_t TickStart(std::size_t k) {
    return k == 0 ? 0 : 1 + (k - 1) * kTick;
}

struct Block {
    std::vector<Pending> pending;  // changes by sample index in the block
    // Clock readings: before the block, after its first sample, after every kTick samples.
    std::vector<uint64_t> ticks;
    std::size_t taken = 0;        // samples read
    std::size_t trigger = kNone;  // the sample that fired the trigger
    portio::Levels triggerLevels = 0;
    // Before the trigger: the latest sample's levels (as kept), once one was read.
    portio::Levels seenLevels = 0;
    bool seenAny = false;
    uint64_t released = 0;       // the clock after the port was given back
    uint64_t interrupts = 0;     // counted after the block
    uint64_t droppedBefore = 0;  // blocks lost to a full ring since the one before
    std::exception_ptr error;    // what ended the sampler in this block (a PortError)
    bool last = false;           // the sampler ends after this block
};

// Single producer (the sampler), single consumer (the recorder); every block is allocated
// before the sampler starts.
class BlockRing {
public:
    explicit BlockRing(std::size_t slots);
    // The producer's next block to fill (always the same one until it is published).
    Block& Filling() { return slots_[head_.load(std::memory_order_relaxed) % slots_.size()]; }
    // Hands the filled block on; false (and nothing handed) when the ring is full: when all
    // slots but the one being filled wait for the consumer.
    bool Publish();
    // Waits for room and hands the block on: only for the sampler's last block.
    void PublishLast(const std::atomic<bool>& consumerGone);
    // The consumer's oldest block, or null when none is ready.
    Block* Oldest();
    void Release();

private:
    std::vector<Block> slots_;
    std::atomic<std::size_t> head_{0};  // blocks published
    std::atomic<std::size_t> tail_{0};  // blocks released
};

struct SamplerSetup {
    portio::PortAccess* port = nullptr;
    Clock* clock = nullptr;
    const std::atomic<bool>* stop = nullptr;
    uint16_t data = 0, status = 0, control = 0;
    portio::Levels ackMask = 0;
    std::optional<Trigger> trigger;
    bool keepBeforeTrigger = false;  // a time before the trigger is kept: record its changes
    portio::PortInterrupts* interrupts = nullptr;
    std::optional<int> cpu;  // the processor the sampler runs on
};

class Sampler {
public:
    Sampler(const SamplerSetup& setup, BlockRing& ring);
    // The thread's body: samples until stop, Halt or the end, then hands on its last block.
    void Run();
    // Asks the sampler to end after its current block (the recorder is done).
    void Halt() { halt_.store(true, std::memory_order_relaxed); }
    // The clock time at which the recording's duration is reached; the sampler ends with the
    // first block whose last sample is at or after it.
    void EndAt(uint64_t clockNs) { endNs_.store(clockNs, std::memory_order_relaxed); }
    // The recorder has left (an exception of the sink): the last block is not waited for.
    void Abandon() { gone_.store(true, std::memory_order_relaxed); }

private:
    std::size_t SampleBlock(Block& block, std::size_t n);
    void AdaptBlockTarget(const Block& block);
    bool MustEnd(const Block& block) const;

    SamplerSetup setup_;
    BlockRing& ring_;
    std::atomic<bool> halt_{false};
    std::atomic<bool> gone_{false};
    std::atomic<uint64_t> endNs_{UINT64_MAX};
    // The sampler's own view; a dropped block puts them back as they were before it.
    struct State {
        bool triggered = false;
        portio::Levels last = 0;
        portio::Levels seenLevels = 0;
        bool seenAny = false;
        TriggerTest trigger;
    } state_;
    double overheadNs_ = -1;
    uint64_t blockTargetNs_ = kBlockTargetNs;
};

// A clock time of sample i of a block, from its tick readings, as the recorder places it
// (samples in tick 0 take half of sampleStepNs before the tick's end).
uint64_t SampleTime(const Block& block, std::size_t i, double sampleStepNs);

}  // namespace capture::detail
