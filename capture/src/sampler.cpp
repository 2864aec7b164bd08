#include "sampler.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace capture::detail {

using portio::Levels;

BlockRing::BlockRing(std::size_t slots) : slots_(std::max<std::size_t>(slots, 2)) {
    for (Block& block : slots_) {
        block.pending.reserve(kPendingCapacity + kMostPerSample);
        block.ticks.reserve(kMaxBlock / kTick + 3);
    }
}

bool BlockRing::Publish() {
    // One slot is always the one being filled, never one the consumer still reads.
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= slots_.size() - 1) {
        return false;
    }
    head_.store(head + 1, std::memory_order_release);
    return true;
}

void BlockRing::PublishLast(const std::atomic<bool>& consumerGone) {
    // The sampling is over here, so waiting costs no sample.
    while (!Publish()) {
        if (consumerGone.load(std::memory_order_relaxed)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

Block* BlockRing::Oldest() {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) {
        return nullptr;
    }
    return &slots_[tail % slots_.size()];
}

void BlockRing::Release() {
    tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

Sampler::Sampler(const SamplerSetup& setup, BlockRing& ring) : setup_(setup), ring_(ring) {
    state_.trigger = TriggerTest(setup.trigger);
}

uint64_t SampleTime(const Block& block, std::size_t i, double sampleStepNs) {
    const std::vector<uint64_t>& ticks = block.ticks;
    const std::size_t k = TickOf(i);
    if (k == 0) {
        // Tick 0 also holds the claim, which came before the sample: the sample is placed half
        // a sample's time before the tick's end.
        const double half = sampleStepNs / 2;
        return ticks[1] - std::min(ticks[1] - ticks[0], static_cast<uint64_t>(std::llround(half)));
    }
    const std::size_t length = std::min(kTick, block.taken - TickStart(k));
    const double step = static_cast<double>(ticks[k + 1] - ticks[k]) / static_cast<double>(length);
    return ticks[k] + static_cast<uint64_t>(step * (static_cast<double>(i - TickStart(k)) + 0.5));
}

bool Sampler::MustEnd(const Block& block) const {
    if (setup_.stop->load(std::memory_order_relaxed) || halt_.load(std::memory_order_relaxed)) {
        // Without a trigger at least one block is recorded, so even a stop that came before the
        // run leaves a complete recording of the levels.
        return state_.triggered || state_.trigger.Armed();
    }
    const uint64_t end = endNs_.load(std::memory_order_relaxed);
    return end != UINT64_MAX && block.taken > 1 && SampleTime(block, block.taken - 1, 0) >= end;
}

// Samples as fast as the port answers, in blocks, each one burst, so a ppdev port is claimed
// once per block and given back between blocks. Reading the clock for each sample would cost
// more than the four register reads on the simulation, so it is read before the block, after
// its first sample (which pays for the claim, so that cost is not spread over the others), then
// after every kTick samples, and after the release.
//
// A block lasts about kBlockTargetNs, so another program waits at most that long for the port.
// Where claiming and releasing cost more than a tenth of that (an emulated machine), blocks grow
// to twelve times that cost, up to kLongestBlockNs, so the claims never take more than about a
// twelfth of the time.
void Sampler::Run() {
    if (setup_.cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(*setup_.cpu, &set);
        // A processor that cannot be had leaves the sampler where the system puts it.
        (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    }
    Clock& clock = *setup_.clock;
    std::size_t blockLength = kFirstBlock;
    uint64_t dropped = 0;
    for (;;) {
        Block& block = ring_.Filling();
        const State before = state_;
        block.pending.clear();
        block.ticks.clear();
        block.trigger = kNone;
        block.error = nullptr;
        block.interrupts = 0;
        block.droppedBefore = dropped;
        const uint64_t t0 = clock.NowNs();
        block.ticks.push_back(t0);
        try {
            portio::Burst burst(*setup_.port);
            SampleBlock(block, blockLength);
        } catch (const portio::PortError&) {
            if (block.ticks.size() < TickOf(block.taken == 0 ? 0 : block.taken - 1) + 2) {
                block.ticks.push_back(clock.NowNs());
            }
            block.error = std::current_exception();
        }
        block.released = clock.NowNs();
        if (!block.error && setup_.interrupts != nullptr) {
            try {
                block.interrupts = setup_.interrupts->Take();
            } catch (const portio::PortError&) {
                block.error = std::current_exception();
            }
        }
        block.seenLevels = state_.seenLevels;
        block.seenAny = state_.seenAny;
        block.last = block.error != nullptr || MustEnd(block);
        if (block.last) {
            ring_.PublishLast(gone_);
            return;
        }
        AdaptBlockTarget(block);
        const uint64_t took = std::max<uint64_t>(block.released - t0, 1);
        const std::size_t taken = block.taken;
        if (ring_.Publish()) {
            dropped = 0;
        } else {
            // The recorder fell behind: this block is lost, as if no sample had been taken, and
            // the next begins from what the recorder has.
            state_ = before;
            ++dropped;
        }
        // Aim the next block at the target length from this one's rate, growing at most
        // fourfold at a time so a slow moment of the machine cannot make one block huge.
        const double next = static_cast<double>(taken) * static_cast<double>(blockTargetNs_) /
                            static_cast<double>(took);
        blockLength = std::clamp(static_cast<std::size_t>(next), std::size_t{1},
                                 std::min(kMaxBlock, std::max<std::size_t>(taken, 1) * 4));
    }
}

// The claim, the release and the clock readings around them, as what the block took beyond its
// samples.
void Sampler::AdaptBlockTarget(const Block& block) {
    const std::vector<uint64_t>& ticks = block.ticks;
    if (block.taken < 2 || ticks.size() < 3) {
        return;
    }
    const double step =
        static_cast<double>(ticks.back() - ticks[1]) / static_cast<double>(block.taken - 1);
    const double overhead = std::max(0.0, static_cast<double>(ticks[1] - ticks[0]) - step) +
                            static_cast<double>(block.released - ticks.back());
    overheadNs_ = overheadNs_ < 0 ? overhead : 0.75 * overheadNs_ + 0.25 * overhead;
    blockTargetNs_ =
        std::clamp(static_cast<uint64_t>(12 * overheadNs_), kBlockTargetNs, kLongestBlockNs);
}

// Reads up to n samples, reading the clock after each tick; ends early when the block's changes
// are full. A PortError leaves block.taken at the samples read, so the block can still be timed
// and handed on. The loops work on local copies of what they need, so the compiler keeps them in
// registers across the calls into the backend.
std::size_t Sampler::SampleBlock(Block& block, std::size_t n) {
    portio::PortAccess& port = *setup_.port;
    Clock& clock = *setup_.clock;
    std::vector<Pending>& pending = block.pending;
    const uint16_t data = setup_.data;
    const uint16_t status = setup_.status;
    const uint16_t control = setup_.control;
    const Levels ack = setup_.ackMask;
    const auto& tables = Tables();
    auto read = [&port, data, status, control] { return ReadSample(port, data, status, control); };
    std::size_t i = 0;
    block.taken = 0;
    try {
        bool full = false;
        std::size_t tick = 1;  // the first sample is a tick of its own
        while (i < n && !full) {
            const std::size_t end = std::min(n, i + tick);
            tick = kTick;
            if (!state_.triggered) {
                // Before the trigger: the levels of the latest sample, and with a time kept
                // before the trigger, every change (the first sample counts as one).
                const bool keep = setup_.keepBeforeTrigger;
                for (; i < end; ++i) {
                    const Reads reads = read();
                    const Levels levels = LevelsOf(tables, reads) | ack;
                    if (!state_.trigger.Armed() || state_.trigger.Fires(levels)) {
                        block.trigger = i;
                        if (setup_.interrupts != nullptr) {
                            setup_.interrupts->Take();  // before the trigger: not recorded
                        }
                        block.triggerLevels = levels;
                        state_.last = levels;
                        state_.triggered = true;
                        ++i;
                        break;
                    }
                    Levels seen = levels;
                    if (keep && !state_.seenAny) {
                        pending.push_back({i, levels});
                    } else if (keep) {
                        seen = AppendSample(pending, i, tables, reads, levels, state_.seenLevels);
                    }
                    state_.seenLevels = seen;
                    state_.seenAny = true;
                    if (pending.size() >= kPendingCapacity) {
                        ++i;
                        full = true;
                        break;
                    }
                }
            }
            if (!full && state_.triggered) {
                Levels last = state_.last;
                for (; i < end; ++i) {
                    const Reads reads = read();
                    const Levels levels = LevelsOf(tables, reads) | ack;
                    if (levels != last || reads.control != reads.controlAgain) [[unlikely]] {
                        last = AppendSample(pending, i, tables, reads, levels, last);
                        if (pending.size() >= kPendingCapacity) {
                            ++i;
                            full = true;
                            break;
                        }
                    }
                }
                state_.last = last;
            }
            if (i == end || full) {
                block.ticks.push_back(clock.NowNs());
            }
        }
    } catch (const portio::PortError&) {
        block.taken = i;
        if (state_.triggered && !pending.empty() && block.trigger == kNone) {
            state_.last = pending.back().levels;
        }
        throw;
    }
    block.taken = i;
    return i;
}

}  // namespace capture::detail
