// The capture engine on a scripted port and a scripted clock: which changes it keeps, the times it
// gives them, the trigger, how a run ends and what it reports.
#include <gtest/gtest.h>

#include <sched.h>
#include <functional>
#include <map>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/status.h"
#include "capture/engine.h"
#include "capture/trace.h"
#include "kittest/row_name.h"

namespace capture {
namespace {

using portio::Levels;
using portio::Registers;

constexpr uint16_t kBase = 0x278;

Registers RegistersFor(Levels levels) {
    Registers regs;
    for (const portio::Line& line : portio::kLines) {
        portio::SetLevel(line, ((levels >> portio::IndexOf(line)) & 1) != 0, regs);
    }
    return regs;
}

Levels Bit(const char* name) {
    return Levels{1} << portio::IndexOf(*portio::LineNamed(name));
}

// Register values by sample: sample n reads script(n), or byRead(n, k) for its read k (0 to 3)
// where that is set. Each sample is four reads of the registers of kBase; a read of any other
// port fails the test. failAt makes sample n's reads throw.
class FakePort final : public portio::PortAccess {
public:
    explicit FakePort(std::function<Registers(uint64_t)> script) : script_(std::move(script)) {}

    uint8_t ReadByte(uint16_t port) override {
        if (port < kBase || port > kBase + 2) {
            throw std::logic_error("read of a port outside the capture's registers");
        }
        if (burstDepth_ == 0) {
            ++readsOutsideBursts_;
        }
        reader.store(std::this_thread::get_id());
        cpu.store(sched_getcpu());
        const uint64_t sample = reads_ / kReadsPerSample;
        const auto read = static_cast<int>(reads_ % kReadsPerSample);
        if (failAt_ && sample >= *failAt_) {
            throw portio::PortError("the port went away");
        }
        if (read == 0 && onSample) {
            onSample(sample);
        }
        if (order.size() < kReadsPerSample) {
            order.push_back(static_cast<uint16_t>(port - kBase));
        }
        ++reads_;
        ++readsThisBurst_;
        maxReadsPerBurst_ = std::max(maxReadsPerBurst_, readsThisBurst_);
        const Registers regs = byRead ? byRead(sample, read) : script_(sample);
        return regs[static_cast<portio::Reg>(port - kBase)];
    }
    uint16_t ReadWord(uint16_t) override { throw std::logic_error("the capture reads bytes"); }
    void WriteByte(uint16_t, uint8_t) override { throw std::logic_error("the capture writes"); }
    void WriteWord(uint16_t, uint16_t) override { throw std::logic_error("the capture writes"); }
    std::string Name() const override { return "fake"; }
    void BeginBurst() noexcept override {
        if (burstDepth_++ == 0) {
            ++bursts_;
            readsThisBurst_ = 0;
            if (onBurst) {
                onBurst(bursts_);
            }
        }
    }
    void EndBurst() noexcept override {
        if (burstDepth_ > 0) {
            --burstDepth_;
        }
    }

    uint64_t Samples() const { return reads_ / kReadsPerSample; }

    static constexpr uint64_t kReadsPerSample = 4;
    std::function<Registers(uint64_t)> script_;
    std::function<Registers(uint64_t, int)> byRead;
    std::vector<uint16_t> order;  // the registers the first sample read, by offset from kBase
    std::atomic<std::thread::id> reader;     // the thread of the latest read
    std::atomic<int> cpu{-1};                // and the processor it ran on
    std::function<void(uint64_t)> onSample;  // before the first read of each sample
    std::function<void(uint64_t)> onBurst;   // as burst n (from 1) begins
    std::optional<uint64_t> failAt_;
    std::atomic<uint64_t> reads_{0};
    int burstDepth_ = 0;
    uint64_t bursts_ = 0;
    uint64_t readsThisBurst_ = 0;
    uint64_t maxReadsPerBurst_ = 0;
    uint64_t readsOutsideBursts_ = 0;
};

// Time passes with the samples read (nsPerSample each), with sleeps, and with whatever a test
// adds (a slow sink); onNow sees every reading, so a test can set stop at a time.
class FakeClock final : public Clock {
public:
    FakeClock(const FakePort& port, uint64_t nsPerSample)
        : port_(port), nsPerSample_(nsPerSample) {}

    uint64_t Time() const { return kOrigin + port_.Samples() * nsPerSample_ + extra_; }
    uint64_t NowNs() override {
        const uint64_t now = Time();
        if (onNow) {
            onNow(now);
        }
        return now;
    }
    void SleepUntil(uint64_t timeNs, const std::atomic<bool>&) override {
        sleeps.push_back(timeNs);
        if (timeNs > Time()) {
            extra_ += timeNs - Time();
        }
    }

    static constexpr uint64_t kOrigin = 1'000'000'000;
    std::atomic<uint64_t> extra_{0};
    std::vector<uint64_t> sleeps;
    std::function<void(uint64_t)> onNow;

private:
    const FakePort& port_;
    uint64_t nsPerSample_;
};

// Also checks that every call comes on the thread that called Run, and, where that thread also
// read the port (at a chosen rate), never while the port is claimed: writing a file there would
// keep the port from the program the capture watches.
struct Recorder final : Sink {
    int BurstDepthHere() const {
        if (port == nullptr) {
            return 0;
        }
        if (runner != std::thread::id()) {
            EXPECT_EQ(std::this_thread::get_id(), runner) << "a sink call on another thread";
        }
        return port->reader.load() == std::this_thread::get_id() ? port->burstDepth_ : 0;
    }
    void TriggerAt(uint64_t timeNs) override {
        EXPECT_EQ(starts, 0) << "the trigger's time after Start";
        if (onTrigger) {
            onTrigger(timeNs);
        }
    }
    void Start(Levels levels) override {
        EXPECT_EQ(BurstDepthHere(), 0) << "Start inside a burst";
        ++starts;
        first = levels;
    }
    void Change(uint64_t timeNs, Levels levels) override {
        EXPECT_EQ(starts, 1) << "a change before Start";
        EXPECT_EQ(BurstDepthHere(), 0) << "a change inside a burst";
        changes.push_back({timeNs, levels});
        if (onChange) {
            onChange();
        }
    }
    void Gap(uint64_t startNs, uint64_t endNs) override {
        EXPECT_EQ(starts, 1) << "a gap before Start";
        EXPECT_EQ(BurstDepthHere(), 0) << "a gap inside a burst";
        EXPECT_LT(startNs, endNs);
        gaps.emplace_back(startNs, endNs);
    }
    void Straddle(uint64_t timeNs) override {
        EXPECT_FALSE(changes.empty()) << "a straddle before any change";
        EXPECT_EQ(changes.empty() ? 0 : changes.back().timeNs, timeNs)
            << "a straddle marks the change just handed on";
        straddles.push_back(timeNs);
    }
    void Finish(const Stats& s) override {
        ++finishes;
        stats = s;
    }

    int starts = 0;
    std::vector<uint64_t> straddles;
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    int finishes = 0;
    Levels first = 0;
    std::vector<Sample> changes;
    Stats stats;
    std::function<void()> onChange;
    std::function<void(uint64_t)> onTrigger;
    const FakePort* port = nullptr;
    std::thread::id runner;
};

// Levels that hold from a sample on: {sample, levels}, the first at sample 0.
std::function<Registers(uint64_t)> Steps(const std::vector<std::pair<uint64_t, Levels>>& steps) {
    return [steps](uint64_t sample) {
        Levels levels = steps.front().second;
        for (const auto& [from, l] : steps) {
            if (sample >= from) {
                levels = l;
            }
        }
        return RegistersFor(levels);
    };
}

Options ForBase(std::optional<double> seconds = std::nullopt) {
    Options options;
    options.base = kBase;
    options.durationSeconds = seconds;
    return options;
}

class EngineTest : public testing::Test {
protected:
    Stats RunFor(FakePort& port, FakeClock& clock, const Options& options) {
        sink_.port = &port;
        sink_.runner = std::this_thread::get_id();
        return capture::Run(port, options, sink_, clock, stop_, {});
    }

    Recorder sink_;
    std::atomic<bool> stop_{false};
};

// Every register bit, inverted or not: all register values 0 to 255 in turn on each register
// give the connector levels of portio::LevelsOf, so the engine's tables agree with the one table
// of the lines.
TEST_F(EngineTest, LevelsOfEveryRegisterValueAgreeWithTheConnectorTable) {
    auto script = [](uint64_t sample) {
        sample = std::min<uint64_t>(sample, 767);
        const auto v = static_cast<uint8_t>(sample % 256);
        const auto reg = static_cast<std::size_t>(sample / 256 % 3);
        Registers regs{0x5A, 0xA5, 0x0C};
        regs[static_cast<portio::Reg>(reg)] = v;
        return regs;
    };
    FakePort port(script);
    FakeClock clock(port, 100);
    clock.onNow = [&](uint64_t) {
        if (port.Samples() >= 768) {
            stop_ = true;
        }
    };
    RunFor(port, clock, ForBase());
    ASSERT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.first, portio::LevelsOf(script(0)));
    std::vector<Sample> expected;
    Levels last = portio::LevelsOf(script(0));
    for (uint64_t s = 1; s < 768; ++s) {
        const Levels levels = portio::LevelsOf(script(s));
        if (levels != last) {
            expected.push_back({s * 100, levels});
            last = levels;
        }
    }
    ASSERT_GE(expected.size(), 500U);
    EXPECT_EQ(sink_.changes, expected);
    // All registers at 0: the inverted lines nStrobe, Busy, nAutoFd and nSelectIn are high.
    EXPECT_EQ(portio::LevelsOf(Registers{}),
              Bit("nStrobe") | Bit("Busy") | Bit("nAutoFd") | Bit("nSelectIn"));
}

// One sample reads control, data, status, then control again: the strobe before the data it
// latches.
TEST_F(EngineTest, ASampleReadsTheControlRegisterBeforeAndAfterTheData) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 100);
    RunFor(port, clock, ForBase(0.001));
    EXPECT_EQ(port.order, (std::vector<uint16_t>{2, 0, 1, 2}));
}

// Sample 20 of a run at 100 ns a sample (at 2,000 ns) is scripted read by read: its first control
// read sees `firstControl`'s control lines, its other reads `during`'s lines; the samples before
// it read `before`, those after it `after`.
struct StraddleRow {
    const char* what;
    Levels before;
    Levels firstControl;
    Levels during;
    Levels after;
    std::vector<Sample> changes;  // as the sink gets them
    std::vector<uint64_t> straddles;
};

Levels Byte(uint8_t v) {
    return portio::LevelsOf(Registers{v, 0x78, 0x0C}) & ~portio::LevelsOf(Registers{0, 0x78, 0x0C});
}
const Levels kIdle = portio::LevelsOf(Registers{0, 0x78, 0x0C});  // nStrobe high, data 0
const Levels kW = kIdle | Byte('W');
const Levels kU = kIdle | Byte('u');
const Levels kStrobe = Levels{1} << portio::IndexOf(*portio::LineNamed("nStrobe"));

class StraddleTest : public EngineTest, public testing::WithParamInterface<StraddleRow> {};

TEST_P(StraddleTest, ChangesComeInAnOrderTheDecoderReadsRight) {
    const StraddleRow& row = GetParam();
    FakePort port(Steps({{0, 0}}));
    port.byRead = [&row](uint64_t sample, int read) {
        const Levels levels = sample < 20   ? row.before
                              : sample > 20 ? row.after
                              : read == 0   ? row.firstControl
                                            : row.during;
        return RegistersFor(levels);
    };
    FakeClock clock(port, 100);
    RunFor(port, clock, ForBase(0.0001));
    EXPECT_EQ(sink_.first, row.before);
    EXPECT_EQ(sink_.changes, row.changes);
    EXPECT_EQ(sink_.straddles, row.straddles);
    EXPECT_EQ(sink_.stats.straddles, row.straddles.size());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StraddleTest,
    testing::Values(
        // 'u' was on the lines samples before the fall; the fall came after the first control
        // read, so it shows in the next sample, with data read after it.
        StraddleRow{"strobe falls between the control reads of a sample, data set before",
                    kU,
                    kU,
                    kU & ~kStrobe,
                    kU & ~kStrobe,
                    {{2100, kU & ~kStrobe}},
                    {}},
        // The sample was held up after its first control read: its data read still saw 'W',
        // its second control read the strobe low. 'W' stays with the high strobe; the fall is
        // the next sample's, whose reads see 'u' as well: the decoder reads 'u'. Pairing the
        // data with the second control read would put 'W' at the fall.
        StraddleRow{"a sample held up between its reads across a set-up and a fall",
                    kW,
                    kW,
                    kW & ~kStrobe,
                    kU & ~kStrobe,
                    {{2100, kU}, {2101, kU & ~kStrobe}},
                    {2100}},
        // The sample before read 'W' and a high strobe; this one reads 'u' and a low strobe.
        // The reads cannot tell which changed first: the data goes first, as the handshake
        // has it, and the change is marked.
        StraddleRow{"data and a falling strobe in one sample",
                    kW,
                    kW & ~kStrobe,
                    kU & ~kStrobe,
                    kU & ~kStrobe,
                    {{2000, kU}, {2001, kU & ~kStrobe}},
                    {2000}},
        StraddleRow{"data and a strobe that falls between the control reads in one sample",
                    kW,
                    kW,
                    kU & ~kStrobe,
                    kU & ~kStrobe,
                    {{2000, kU}, {2001, kU & ~kStrobe}},
                    {2000}},
        // At a rising strobe the byte was latched; new data comes after the rise.
        StraddleRow{"data and a rising strobe in one sample",
                    kW & ~kStrobe,
                    kW,
                    kU,
                    kU,
                    {{2000, kW}, {2001, kU}},
                    {2000}},
        StraddleRow{"data and a strobe that rises between the control reads in one sample",
                    kW & ~kStrobe,
                    kW & ~kStrobe,
                    kU,
                    kU,
                    {{2000, kW}, {2001, kU}},
                    {2000}},
        // A strobe pulse shorter than one sample: only the first control read saw it low.
        StraddleRow{"a strobe pulse between the control reads of one sample",
                    kU,
                    kU & ~kStrobe,
                    kU,
                    kU,
                    {{2000, kU & ~kStrobe}, {2100, kU}},
                    {}},
        StraddleRow{"data alone changes", kW, kW, kU, kU, {{2000, kU}}, {}}),
    kittest::RowName{});

// At a chosen rate each sample is read the same way, and a straddle is marked there too.
TEST_F(EngineTest, AChosenRateOrdersAndMarksAStraddleToo) {
    FakePort port(Steps({{0, 0}}));
    port.byRead = [](uint64_t sample, int) {
        return RegistersFor(sample < 3 ? kW : kU & ~kStrobe);
    };
    FakeClock clock(port, 0);
    Options options = ForBase(0.005);
    options.rateHz = 1000;
    RunFor(port, clock, options);
    EXPECT_EQ(sink_.changes, (std::vector<Sample>{{3'000'000, kU}, {3'000'001, kU & ~kStrobe}}));
    EXPECT_EQ(sink_.straddles, (std::vector<uint64_t>{3'000'000}));
}

// The clock is read only around blocks; a change inside one is placed by interpolation. With a
// clock that advances evenly per sample the placement is exact: sample n at n * 100 ns.
TEST_F(EngineTest, KeepsOnlyChangesEachAtItsSamplesTime) {
    const Levels idle = portio::LevelsOf(Registers{0x00, 0x78, 0x0C});
    FakePort port(Steps({{0, idle},
                         {5, idle ^ Bit("D3")},
                         {6, idle ^ Bit("D3") ^ Bit("Busy")},
                         {100, idle ^ Bit("D3") ^ Bit("Busy") ^ Bit("nStrobe")},
                         {50'000, idle ^ Bit("D3")}}));
    FakeClock clock(port, 100);
    const Stats stats = RunFor(port, clock, ForBase(0.01));
    EXPECT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_EQ(sink_.first, idle);
    const std::vector<Sample> expected{{500, idle ^ Bit("D3")},
                                       {600, idle ^ Bit("D3") ^ Bit("Busy")},
                                       {10'000, idle ^ Bit("D3") ^ Bit("Busy") ^ Bit("nStrobe")},
                                       {5'000'000, idle ^ Bit("D3")}};
    EXPECT_EQ(sink_.changes, expected);
    EXPECT_EQ(stats.changes, 4U);
    EXPECT_EQ(stats.maxGapNs, 100U) << "samples every 100 ns, also across blocks";
    EXPECT_EQ(stats.samples, port.Samples());
    EXPECT_EQ(stats.elapsedNs, (port.Samples() - 1) * 100);
    EXPECT_EQ(sink_.stats.samples, stats.samples) << "Finish gets the run's figures";
}

// A port that changes on every sample fills the changes a block keeps; the block then ends early
// and nothing is lost.
TEST_F(EngineTest, AChangeOnEverySampleIsEveryOneKept) {
    FakePort port([](uint64_t sample) {
        return Registers{static_cast<uint8_t>(sample & 1), 0, 0};
    });
    FakeClock clock(port, 10);
    clock.onNow = [&](uint64_t) {
        if (port.Samples() >= 20'000) {
            stop_ = true;
        }
    };
    RunFor(port, clock, ForBase());
    ASSERT_GE(sink_.changes.size(), 19'999U);
    for (std::size_t i = 0; i < sink_.changes.size(); ++i) {
        ASSERT_EQ(sink_.changes[i].timeNs, (i + 1) * 10) << "change " << i;
        ASSERT_EQ(sink_.changes[i].levels & Bit("D0"), (i % 2 == 0) ? Bit("D0") : 0U);
    }
}

// When samples come faster than the clock can tell apart, times still rise by at least 1 ns.
TEST_F(EngineTest, TimesRiseStrictlyWhenTheClockStandsStill) {
    FakePort port([](uint64_t sample) { return Registers{static_cast<uint8_t>(sample), 0, 0}; });
    FakeClock clock(port, 0);
    clock.onNow = [&](uint64_t) {
        if (port.Samples() >= 1000) {
            stop_ = true;
        }
    };
    RunFor(port, clock, ForBase());
    ASSERT_GE(sink_.changes.size(), 999U);
    uint64_t last = 0;
    for (const Sample& change : sink_.changes) {
        ASSERT_GT(change.timeNs, last);
        last = change.timeNs;
    }
}

// Each block is one burst, and no burst holds the port much longer than the block target of
// about 1 ms (10,000 samples of 100 ns), so another program gets the port in between.
TEST_F(EngineTest, ReadsInBurstsOfAboutAMillisecond) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 100);
    RunFor(port, clock, ForBase(0.05));
    EXPECT_EQ(port.readsOutsideBursts_, 0U);
    EXPECT_EQ(port.burstDepth_, 0) << "every burst ended";
    EXPECT_LE(port.maxReadsPerBurst_, FakePort::kReadsPerSample * 10'000);
    EXPECT_GE(port.bursts_, 50U);
}

// Time that passes between blocks (here the clock jumps as the fifth block claims the port)
// counts in the longest gap.
TEST_F(EngineTest, LongestGapIncludesTheTimeBetweenBlocks) {
    FakePort port(Steps({{0, 0}, {50, Bit("D0")}}));
    FakeClock clock(port, 100);
    port.onBurst = [&](uint64_t burst) {
        if (burst == 5) {
            clock.extra_ += 7000;
        }
    };
    const Stats stats = RunFor(port, clock, ForBase(0.01));
    EXPECT_EQ(stats.maxGapNs, 7100U);
}

// The sampler does not wait for the sink: while the sink is busy with the first change, the port
// is sampled on (a block of about 1 ms at a time, well within the ring), and nothing of it is
// lost: every change keeps its time and no gap shows.
TEST_F(EngineTest, SamplingGoesOnWhileTheSinkIsBusy) {
    FakePort port(Steps({{0, 0}, {50, Bit("D0")}, {60'000, Bit("D1")}, {70'000, 0}}));
    FakeClock clock(port, 100);
    uint64_t during = 0;
    sink_.onChange = [&] {
        if (sink_.changes.size() != 1) {
            return;
        }
        const uint64_t from = port.Samples();
        // Waits for the sampler, not for a time: the bound only keeps a broken engine from hanging.
        for (int i = 0; i < 10'000 && port.Samples() < from + 80'000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        during = port.Samples() - from;
    };
    const Stats stats = RunFor(port, clock, ForBase(0.02));
    EXPECT_GE(during, 80'000U) << "the port was not sampled while the sink was busy";
    EXPECT_EQ(sink_.changes,
              (std::vector<Sample>{{5'000, Bit("D0")}, {6'000'000, Bit("D1")}, {7'000'000, 0}}));
    EXPECT_EQ(stats.maxGapNs, 100U);
    EXPECT_EQ(stats.droppedBlocks, 0U);
}

// A sink busy for longer than the ring holds: the sampler never waits, whole blocks are dropped
// and show as a long gap, and the recording goes on with the levels as they are after it.
TEST_F(EngineTest, AFullRingDropsBlocksAndListsTheirTimeAsAGap) {
    FakePort port(Steps({{0, 0}, {50, Bit("D0")}, {500'000, Bit("D1")}, {1'500'000, Bit("D2")}}));
    FakeClock clock(port, 100);
    sink_.onChange = [&] {
        if (sink_.changes.size() != 1) {
            return;
        }
        for (int i = 0; i < 10'000 && port.Samples() < 1'000'000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const Stats stats = RunFor(port, clock, ForBase(0.2));
    EXPECT_GE(port.Samples(), 1'000'000U) << "the sampler waited for the sink";
    EXPECT_GT(stats.droppedBlocks, 0U);
    ASSERT_FALSE(sink_.changes.empty());
    EXPECT_EQ(sink_.changes.back(), (Sample{150'000'000, Bit("D2")})) << "after the lost blocks";
    uint64_t longest = 0;
    for (const auto& [start, end] : sink_.gaps) {
        longest = std::max(longest, end - start);
    }
    EXPECT_GE(longest, 1'000'000U)
        << "the lost blocks are one gap of at least a block"
        << " dropped " << stats.droppedBlocks << " gaps " << sink_.gaps.size() << " long "
        << stats.longGaps << " samples " << stats.samples << " of " << port.Samples();
    EXPECT_EQ(stats.maxGapNs, longest);
}

// The sampler runs on the processor it is given.
TEST_F(EngineTest, TheSamplerRunsOnTheChosenProcessor) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int chosen = -1;
    for (int c = CPU_SETSIZE - 1; c >= 0 && chosen < 0; --c) {
        if (CPU_ISSET(c, &allowed)) {
            chosen = c;
        }
    }
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 100);
    Options options = ForBase(0.005);
    options.samplerCpu = chosen;
    RunFor(port, clock, options);
    EXPECT_EQ(port.cpu.load(), chosen);
    EXPECT_NE(port.reader.load(), std::this_thread::get_id()) << "sampled on a thread of its own";
}

// A stall between two samples inside a block (the process was kept off the processor) is not
// spread over the block's samples: it shows as a gap of its own length, and the changes after it
// keep their times.
TEST_F(EngineTest, AStallInsideABlockShowsAsAGap) {
    FakePort port(Steps({{0, 0}, {40'000, Bit("D4")}, {45'000, 0}}));
    FakeClock clock(port, 100);
    port.onSample = [&](uint64_t sample) {
        if (sample == 43'210) {
            clock.extra_ += 300'000;
        }
    };
    const Stats stats = RunFor(port, clock, ForBase(0.01));
    EXPECT_EQ(stats.maxGapNs, 300'100U);
    ASSERT_EQ(sink_.changes.size(), 2U);
    EXPECT_EQ(sink_.changes[0].timeNs, 4'000'000U);
    EXPECT_EQ(sink_.changes[1].timeNs, 4'500'000U + 300'000U) << "the stall before it counts";
}

// A claim that costs much (ppdev on an emulated machine): its time is not spread over the
// block's samples, so every change keeps the time its sample was read at; blocks grow so the
// claims cost about a twelfth of the time; and the time a claim takes shows as a gap.
TEST_F(EngineTest, ACostlyClaimKeepsTimesExactAndLengthensBlocks) {
    FakePort port([](uint64_t sample) {
        return Registers{static_cast<uint8_t>((sample / 3001) % 2 == 0 ? 0 : 0x40), 0, 0};
    });
    FakeClock clock(port, 100);
    std::map<uint64_t, uint64_t> readAt;  // sample -> clock time at its first read
    port.onSample = [&](uint64_t sample) {
        if (port.readsThisBurst_ == 0) {
            clock.extra_ += 500'000;
        }
        readAt[sample] = clock.Time();
    };
    const Stats stats = RunFor(port, clock, ForBase(0.06));
    ASSERT_GE(sink_.changes.size(), 20U);
    for (std::size_t c = 0; c < sink_.changes.size(); ++c) {
        const uint64_t sample = 3001 * (c + 1);
        ASSERT_EQ(sink_.changes[c].timeNs, readAt.at(sample) - readAt.at(0)) << "change " << c;
    }
    EXPECT_GT(port.maxReadsPerBurst_, FakePort::kReadsPerSample * 10'000)
        << "blocks longer than 1 ms";
    EXPECT_LE(port.maxReadsPerBurst_, FakePort::kReadsPerSample * 100'000)
        << "no block longer than 10 ms";
    EXPECT_GE(static_cast<double>(stats.samples) * 100 / static_cast<double>(stats.elapsedNs),
              0.88);
    EXPECT_GE(stats.maxGapNs, 500'000U);
    EXPECT_LE(stats.maxGapNs, 500'200U);
}

struct TriggerRow {
    const char* what;
    bool startsHigh;  // nStrobe's level in samples 0-19; it toggles every 20 samples
    Trigger::Kind kind;
    uint64_t fires;  // the sample
};

class TriggerTest : public EngineTest, public testing::WithParamInterface<TriggerRow> {};

// nStrobe is an inverted line: the trigger waits for the level at the pin, not the register bit.
// D5 changes a few samples into every stretch, before and after the trigger. A trigger after the
// first sample begins the recording with the sample before it, so its edge is a change in the
// recording (a decoder clocked on that edge sees it).
TEST_P(TriggerTest, RecordsFromTheSampleBeforeTheTriggerOn) {
    const TriggerRow& row = GetParam();
    auto levelsAt = [&](uint64_t sample) {
        const bool high = ((sample / 20) % 2 == 0) == row.startsHigh;
        const bool d5 = (sample % 20) >= 7;
        return (high ? Bit("nStrobe") : 0) | (d5 ? Bit("D5") : 0) | Bit("nInit");
    };
    FakePort port([&](uint64_t sample) { return RegistersFor(levelsAt(sample)); });
    FakeClock clock(port, 100);
    Options options = ForBase(0.001);
    options.trigger = Trigger{portio::LineNamed("nStrobe"), row.kind};
    uint64_t triggerAt = UINT64_MAX;
    sink_.onTrigger = [&](uint64_t timeNs) { triggerAt = timeNs; };
    const Stats stats = RunFor(port, clock, options);

    ASSERT_EQ(sink_.starts, 1);
    const uint64_t origin = row.fires == 0 ? 0 : row.fires - 1;
    EXPECT_EQ(sink_.first, levelsAt(origin));
    EXPECT_EQ(triggerAt, (row.fires - origin) * 100);
    ASSERT_FALSE(sink_.changes.empty());
    std::size_t c = 0;
    if (row.fires > 0) {
        EXPECT_EQ(sink_.changes[c++], (Sample{100, levelsAt(row.fires)})) << "the trigger's edge";
    }
    // The next change after the trigger sample: D5 at sample 7 of a stretch, or nStrobe at the
    // next stretch.
    const uint64_t next =
        row.fires % 20 < 7 ? row.fires - row.fires % 20 + 7 : row.fires + 20 - row.fires % 20;
    ASSERT_GT(sink_.changes.size(), c);
    EXPECT_EQ(sink_.changes[c], (Sample{(next - origin) * 100, levelsAt(next)}));
    EXPECT_EQ(stats.samples, port.Samples() - row.fires) << "samples count from the trigger";
    EXPECT_GE(stats.elapsedNs - triggerAt, 1'000'000U) << "the duration counts from the trigger";
    EXPECT_EQ(stats.elapsedNs, (port.Samples() - 1 - origin) * 100);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TriggerTest,
    testing::Values(TriggerRow{"low at once", false, Trigger::Kind::Low, 0},
                    TriggerRow{"fall waits for a high first", false, Trigger::Kind::Fall, 40},
                    TriggerRow{"high at once", true, Trigger::Kind::High, 0},
                    TriggerRow{"rise waits for a low first", true, Trigger::Kind::Rise, 40},
                    TriggerRow{"high later", false, Trigger::Kind::High, 20},
                    TriggerRow{"rise", false, Trigger::Kind::Rise, 20},
                    TriggerRow{"low later", true, Trigger::Kind::Low, 20},
                    TriggerRow{"fall", true, Trigger::Kind::Fall, 20}),
    kittest::RowName{});

// --pre: the changes of the time before the trigger come first, from where that time begins;
// older ones are not kept. D0 changes at samples 1000, 5000 and 8000; nStrobe rises at 10,000.
// At 100 ns a sample, 0.0004 s before the trigger is sample 6000 on.
TEST_F(EngineTest, TheTimeBeforeTheTriggerIsKept) {
    FakePort port(Steps({{0, 0},
                         {1000, Bit("D0")},
                         {5000, 0},
                         {8000, Bit("D0")},
                         {10'000, Bit("D0") | Bit("nStrobe")},
                         {12'000, Bit("nStrobe")}}));
    FakeClock clock(port, 100);
    Options options = ForBase(0.001);
    options.trigger = Trigger{portio::LineNamed("nStrobe"), Trigger::Kind::Rise};
    options.preSeconds = 0.0004;
    uint64_t triggerAt = 0;
    sink_.onTrigger = [&](uint64_t timeNs) { triggerAt = timeNs; };
    const Stats stats = RunFor(port, clock, options);

    ASSERT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.first, Levels{0}) << "the levels when the kept time begins";
    EXPECT_EQ(triggerAt, 400'000U);
    EXPECT_EQ(sink_.changes, (std::vector<Sample>{{200'000, Bit("D0")},
                                                  {400'000, Bit("D0") | Bit("nStrobe")},
                                                  {600'000, Bit("nStrobe")}}));
    EXPECT_GE(stats.elapsedNs, 400'000U + 1'000'000U) << "the duration counts from the trigger";
}

// A capture that began less than --pre before the trigger keeps all it saw.
TEST_F(EngineTest, ATriggerSoonAfterTheStartKeepsAllBeforeIt) {
    FakePort port(Steps({{0, Bit("Busy")}, {30, 0}, {50, Bit("nAck")}}));
    FakeClock clock(port, 100);
    Options options = ForBase(0.0001);
    options.trigger = Trigger{portio::LineNamed("nAck"), Trigger::Kind::Rise};
    options.preSeconds = 10;
    const Stats stats = RunFor(port, clock, options);
    ASSERT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.first, Bit("Busy"));
    ASSERT_GE(sink_.changes.size(), 2U);
    EXPECT_EQ(sink_.changes[0], (Sample{3'000, 0}));
    EXPECT_EQ(sink_.changes[1], (Sample{5'000, Bit("nAck")}));
    EXPECT_GT(stats.samples, 0U);
}

// At a chosen rate too the recording begins with the sample before the trigger and keeps the
// time before it: samples are 1 ms apart, D4 rises at sample 2 and nAck at sample 6.
TEST_F(EngineTest, AChosenRateKeepsTheTimeBeforeTheTrigger) {
    FakePort port(Steps({{0, 0}, {2, Bit("D4")}, {6, Bit("D4") | Bit("nAck")}}));
    FakeClock clock(port, 0);
    Options options = ForBase(0.005);
    options.rateHz = 1000;
    options.trigger = Trigger{portio::LineNamed("nAck"), Trigger::Kind::Rise};
    uint64_t triggerAt = 0;
    sink_.onTrigger = [&](uint64_t timeNs) { triggerAt = timeNs; };

    RunFor(port, clock, options);
    EXPECT_EQ(sink_.first, Bit("D4")) << "the sample before the trigger";
    EXPECT_EQ(triggerAt, 1'000'000U);
    EXPECT_EQ(sink_.changes, (std::vector<Sample>{{1'000'000, Bit("D4") | Bit("nAck")}}));

    Recorder withPre;
    withPre.onTrigger = [&](uint64_t timeNs) { triggerAt = timeNs; };
    FakePort again(Steps({{0, 0}, {2, Bit("D4")}, {6, Bit("D4") | Bit("nAck")}}));
    FakeClock clock2(again, 0);
    options.preSeconds = 0.0055;  // from sample 0.5 on: sample 0's levels hold there
    withPre.port = &again;
    capture::Run(again, options, withPre, clock2, stop_, {});
    EXPECT_EQ(withPre.first, Levels{0});
    EXPECT_EQ(triggerAt, 5'500'000U);
    EXPECT_EQ(withPre.changes,
              (std::vector<Sample>{{1'500'000, Bit("D4")}, {5'500'000, Bit("D4") | Bit("nAck")}}));
}

// A rate slower than the duration: the run ends at the duration, not at the next sample.
TEST_F(EngineTest, ASlowRateStillEndsAtTheDuration) {
    FakePort port(Steps({{0, Bit("D3")}}));
    FakeClock clock(port, 0);
    Options options = ForBase(0.3);
    options.rateHz = 0.1;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(stats.samples, 1U);
    EXPECT_EQ(stats.elapsedNs, 300'000'000U);
    ASSERT_FALSE(clock.sleeps.empty());
    EXPECT_EQ(clock.sleeps.back(), FakeClock::kOrigin + 300'000'000) << "no sleep past the end";
    EXPECT_EQ(sink_.finishes, 1);
}

struct SensedRow {
    const char* what;
    const char* mode;
    bool dataIn;
    bool controlReleased;
    std::vector<const char*> sensed;  // besides the five status lines
};

class SensedTest : public testing::TestWithParam<SensedRow> {};

TEST_P(SensedTest, SaysWhichLinesReadThePins) {
    const SensedRow& row = GetParam();
    Levels want = Bit("nAck") | Bit("Busy") | Bit("PError") | Bit("Select") | Bit("nFault");
    for (const char* name : row.sensed) {
        want |= Bit(name);
    }
    EXPECT_EQ(SensedLines(row.mode, row.dataIn, row.controlReleased), want);
}

const std::vector<const char*> kData{"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
const std::vector<const char*> kControl{"nStrobe", "nAutoFd", "nInit", "nSelectIn"};
std::vector<const char*> Both() {
    std::vector<const char*> both = kData;
    both.insert(both.end(), kControl.begin(), kControl.end());
    return both;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SensedTest,
    testing::Values(SensedRow{"ppdev outputs echo", "ppdev", false, false, {}},
                    SensedRow{"ppdev reverse senses data", "ppdev", true, false, kData},
                    SensedRow{"ppdev control is the kernels copy", "ppdev", false, true, {}},
                    SensedRow{"auto counts as ppdev", "auto", true, true, kData},
                    SensedRow{"direct outputs echo", "direct", false, false, {}},
                    SensedRow{"direct released control", "direct", false, true, kControl},
                    SensedRow{"devport both", "devport", true, true, Both()},
                    SensedRow{"the simulation echoes its outputs", "sim", false, false, {}},
                    SensedRow{"the simulation senses a device in input mode", "sim", true, true,
                              kData}),
    kittest::RowName{});

TEST_F(EngineTest, ATriggerThatNeverFiresRecordsNothing) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 100);
    clock.onNow = [&](uint64_t now) { stop_ = now >= FakeClock::kOrigin + 2'000'000; };
    Options options = ForBase(0.001);
    options.trigger = Trigger{portio::LineNamed("D7"), Trigger::Kind::Rise};
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(sink_.starts, 0);
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_EQ(stats.samples, 0U);
    EXPECT_GT(port.Samples(), 10'000U) << "it sampled, waiting, until stop";
}

// The stop flag (set by a signal handler in the command) ends the run within a block.
TEST_F(EngineTest, StopEndsTheRunWithinABlock) {
    FakePort port(Steps({{0, 0}, {30'000, Bit("D1")}}));
    FakeClock clock(port, 100);
    clock.onNow = [&](uint64_t now) {
        if (now >= FakeClock::kOrigin + 5'000'000) {
            stop_ = true;
        }
    };
    const Stats stats = RunFor(port, clock, ForBase());
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_EQ(sink_.changes.size(), 1U);
    EXPECT_GE(port.Samples(), 50'000U);
    EXPECT_LE(port.Samples(), 50'000U + 10'000U) << "no more than one block after the stop";
    EXPECT_EQ(stats.samples, port.Samples());
}

// A stop drains: what the sampler read up to the stop reaches the sink, however far the sink is
// behind when it comes. The sink is busy from its first change until the stop has come and the
// sampler has ended (its reads stand still); the port's lines changed just before the stop.
struct StopCase {
    const char* name;
    uint64_t stopSample;      // the sample the stop is set at (100 ns each)
    uint64_t changeBefore;    // the lines change this many samples before it
    uint64_t readBeforeFree;  // the samples read before the sink frees itself, at least
    bool dropsBlocks;         // the ring overflowed meanwhile
};

class StopDrainTest : public EngineTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopDrainTest, WhatWasReadBeforeTheStopReachesTheSink) {
    const StopCase& c = GetParam();
    const uint64_t changeAt = c.stopSample - c.changeBefore;
    FakePort port(Steps({{0, 0}, {50, Bit("D0")}, {changeAt, Bit("D1")}}));
    port.onSample = [&](uint64_t sample) {
        if (sample == c.stopSample) {
            stop_ = true;
        }
    };
    FakeClock clock(port, 100);
    sink_.onChange = [&] {
        if (sink_.changes.size() != 1) {
            return;
        }
        // Waits for the sampler, not for a time: the bound only keeps a broken engine from hanging.
        uint64_t seen = 0;
        for (int i = 0; i < 10'000; ++i) {
            const uint64_t now = port.Samples();
            if (stop_ && now >= c.readBeforeFree && now == seen) {
                break;
            }
            seen = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const Stats stats = RunFor(port, clock, ForBase());
    EXPECT_EQ(sink_.finishes, 1);
    ASSERT_FALSE(sink_.changes.empty());
    EXPECT_EQ(sink_.changes.back(), (Sample{changeAt * 100, Bit("D1")}))
        << "the change just before the stop";
    EXPECT_EQ(stats.droppedBlocks > 0, c.dropsBlocks) << stats.droppedBlocks << " dropped";
    if (!c.dropsBlocks) {
        EXPECT_EQ(stats.samples, port.Samples()) << "every sample read was recorded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StopDrainTest,
    testing::Values(
        // The blocks queued in the ring while the sink was busy (about 6 ms of them, within what
        // the ring holds), and the sampler's last one.
        StopCase{"QueuedBlocks", 60'000, 1'000, 0, false},
        // The ring was full when the stop came, so blocks before it were dropped; the sampler's
        // last block, with the stop's own sample, still waits for room.
        StopCase{"FullRing", 400'000, 0, 400'000, true}),
    kittest::RowName{});

// Even a stop that came before the run leaves a recording of the levels when nothing waits for a
// trigger.
TEST_F(EngineTest, AStopBeforeTheRunStillRecordsTheLevels) {
    FakePort port(Steps({{0, Bit("Select")}}));
    FakeClock clock(port, 100);
    stop_ = true;
    const Stats stats = RunFor(port, clock, ForBase());
    EXPECT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.first, Bit("Select"));
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_GE(stats.samples, 1U);
}

// A port that fails mid-run: what was recorded is finished before the error passes on.
TEST_F(EngineTest, APortErrorMidRunFinishesTheRecordingFirst) {
    FakePort port(Steps({{0, 0}, {100, Bit("D2")}, {2000, 0}}));
    port.failAt_ = 2500;
    FakeClock clock(port, 100);
    EXPECT_THROW(RunFor(port, clock, ForBase()), portio::PortError);
    EXPECT_EQ(sink_.starts, 1);
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_EQ(sink_.changes, (std::vector<Sample>{{10'000, Bit("D2")}, {200'000, 0}}));
    EXPECT_EQ(sink_.stats.samples, 2500U);
    EXPECT_EQ(port.burstDepth_, 0) << "the claim was given back";
}

// A sink that fails (a file that cannot be written) ends the run at once: its exception passes
// on once the sampler has ended (a thread left running would end the process), and the port is
// not left claimed.
TEST_F(EngineTest, ASinksExceptionEndsTheRunAndTheSampler) {
    FakePort port(Steps({{0, 0}, {100, Bit("D2")}}));
    FakeClock clock(port, 100);
    sink_.onChange = [] { throw std::runtime_error("the disk is full"); };
    EXPECT_THROW(RunFor(port, clock, ForBase()), std::runtime_error);
    EXPECT_EQ(sink_.finishes, 0);
    EXPECT_EQ(port.burstDepth_, 0) << "the claim was given back";
}

TEST_F(EngineTest, APortThatCannotBeReadAtAllIsThrownBeforeStart) {
    FakePort port(Steps({{0, 0}}));
    port.failAt_ = 0;
    FakeClock clock(port, 100);
    EXPECT_THROW(RunFor(port, clock, ForBase()), portio::PortError);
    EXPECT_EQ(sink_.starts, 0);
    EXPECT_EQ(sink_.finishes, 0);
}

// A chosen rate samples on a schedule: sample n at n periods, whatever the port's speed.
TEST_F(EngineTest, AChosenRateSamplesOnSchedule) {
    FakePort port(Steps({{0, 0}, {3, Bit("PError")}, {7, 0}}));
    FakeClock clock(port, 0);
    Options options = ForBase(0.02);
    options.rateHz = 1000;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(sink_.changes, (std::vector<Sample>{{3'000'000, Bit("PError")}, {7'000'000, 0}}));
    EXPECT_EQ(stats.maxGapNs, 1'000'000U);
    EXPECT_EQ(stats.samples, 21U) << "0 to 20 ms";
    EXPECT_EQ(stats.elapsedNs, 20'000'000U);
    ASSERT_GE(clock.sleeps.size(), 21U);
    EXPECT_EQ(clock.sleeps[5], FakeClock::kOrigin + 5'000'000);
}

// A schedule that fell behind (a slow sink here) skips the samples it missed instead of taking
// them late in a rush, and the gap shows.
TEST_F(EngineTest, AChosenRateThatFellBehindSkipsAhead) {
    FakePort port(Steps({{0, 0}, {3, Bit("PError")}}));
    FakeClock clock(port, 0);
    sink_.onChange = [&] { clock.extra_ += 3'500'000; };
    Options options = ForBase(0.02);
    options.rateHz = 1000;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(stats.maxGapNs, 3'500'000U);
    EXPECT_LE(stats.samples, 19U);
    for (std::size_t i = 5; i < clock.sleeps.size(); ++i) {
        EXPECT_EQ((clock.sleeps[i] - FakeClock::kOrigin) % 1'000'000, 0U) << "back on the grid";
    }
}

// Free running, the typical interval is one undisturbed sample; a stall of the process inside a
// block is one long gap, and an even pace has none.
TEST_F(EngineTest, FreeRunningCountsAStallAsOneLongGap) {
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "with a stall" : "without");
        Recorder sink;
        FakePort port(Steps({{0, 0}}));
        FakeClock clock(port, 100);
        port.onSample = [&](uint64_t sample) {
            if (stall && sample == 43'210) {
                clock.extra_ += 300'000;
            }
        };
        sink.port = &port;
        const Stats stats = capture::Run(port, ForBase(0.01), sink, clock, stop_, {});
        EXPECT_EQ(stats.typicalIntervalNs, 100U);
        EXPECT_EQ(stats.longGaps, stall ? 1U : 0U);
    }
}

// Gaps longer than twice the period of a chosen rate are counted, and each reaches the sink with
// where it lies in the recording: from the last sample before it to the first after it. A late
// sample within two periods is only the longest gap. The sink's stalls come after the changes at
// 3, 6 and 10 ms.
TEST_F(EngineTest, AChosenRateCountsAndHandsEachLongGapWithItsTimes) {
    FakePort port(Steps({{0, 0}, {3, Bit("PError")}, {6, 0}, {10, Bit("Busy")}}));
    FakeClock clock(port, 0);
    const std::vector<uint64_t> stalls{1'500'000, 2'500'000, 5'000'000};
    std::size_t next = 0;
    sink_.onChange = [&] {
        if (next < stalls.size()) {
            clock.extra_ += stalls[next++];
        }
    };
    Options options = ForBase(0.05);
    options.rateHz = 1000;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(stats.typicalIntervalNs, 1'000'000U);
    EXPECT_EQ(stats.longGaps, 2U) << "2.5 ms and 5 ms, not 1.5 ms";
    EXPECT_EQ(stats.maxGapNs, 5'000'000U);
    EXPECT_EQ(stats.listedGaps, 2U);
    ASSERT_EQ(sink_.gaps.size(), 2U) << "2.5 ms and 5 ms, not 1.5 ms";
    EXPECT_EQ(sink_.gaps[0].second - sink_.gaps[0].first, 2'500'000U);
    EXPECT_EQ(sink_.gaps[1].second - sink_.gaps[1].first, 5'000'000U);
    // The stalls come after the changes they follow; each gap begins at a sample on the grid.
    EXPECT_GE(sink_.gaps[0].first, sink_.changes[1].timeNs);
    EXPECT_GE(sink_.gaps[1].first, sink_.changes[2].timeNs);
    EXPECT_LT(sink_.gaps[0].second, sink_.gaps[1].first);
    EXPECT_EQ(sink_.gaps[0].first % 1'000'000, 0U);
}

// Free running, a stall inside a block reaches the sink as one gap of its length, ending at the
// clock reading after it (within one tick of 256 samples) and before the next change.
TEST_F(EngineTest, FreeRunningHandsAStallAsOneGapWhereItHappened) {
    FakePort port(Steps({{0, 0}, {40'000, Bit("D4")}, {45'000, 0}}));
    FakeClock clock(port, 100);
    port.onSample = [&](uint64_t sample) {
        if (sample == 43'210) {
            clock.extra_ += 300'000;
        }
    };
    const Stats stats = RunFor(port, clock, ForBase(0.01));
    ASSERT_EQ(sink_.gaps.size(), 1U);
    EXPECT_EQ(stats.listedGaps, stats.longGaps);
    const auto [start, end] = sink_.gaps[0];
    EXPECT_EQ(end - start, 300'100U);
    EXPECT_GE(end, 4'321'000U + 300'000U);
    EXPECT_LE(end, 4'321'000U + 300'000U + 256 * 100U);
    EXPECT_LT(end, sink_.changes[1].timeNs);
}

// A run that stalls on every sample, each stall as long, lists kMaxListedGaps gaps (the earlier of
// equals) and counts the rest.
TEST_F(EngineTest, ListsAtMostTheBoundOfGapsAndCountsTheRest) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 0);
    port.onSample = [&](uint64_t) { clock.extra_ += 10'000; };
    Options options = ForBase(1.2);
    options.rateHz = 1e6;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_GT(stats.longGaps, kMaxListedGaps);
    EXPECT_EQ(stats.listedGaps, kMaxListedGaps);
    EXPECT_EQ(sink_.gaps.size(), kMaxListedGaps);
}

// Stalls that grow longer through the run: the list ends with the longest, the last ones, not the
// first, and a sink that keeps what it is handed in a list of the same bound keeps the same.
TEST_F(EngineTest, ListsTheLongestGapsOfTheWholeRun) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 0);
    port.onSample = [&](uint64_t sample) { clock.extra_ += 10'000 + sample; };
    clock.onNow = [&](uint64_t) {
        if (port.Samples() >= kMaxListedGaps + 20'000) {
            stop_ = true;
        }
    };
    Options options = ForBase();
    options.rateHz = 1e6;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_GT(stats.longGaps, kMaxListedGaps + 19'000);
    EXPECT_EQ(stats.listedGaps, kMaxListedGaps);
    EXPECT_EQ(stats.gapHistogram.Total(), stats.longGaps);
    EXPECT_GT(sink_.gaps.size(), kMaxListedGaps) << "each longer gap is handed on";
    GapList kept(kMaxListedGaps);
    for (const auto& [start, end] : sink_.gaps) {
        kept.Add({start, end});
    }
    const std::vector<Gap> list = kept.InTimeOrder();
    ASSERT_EQ(list.size(), kMaxListedGaps);
    EXPECT_EQ(list.back(), (Gap{sink_.gaps.back().first, sink_.gaps.back().second}));
    EXPECT_GT(list.front().startNs, sink_.gaps[19'000].first) << "the first gaps gave way";
}

// Long gaps shorter than the file's tick are counted, but not listed.
TEST_F(EngineTest, GapsShorterThanTheListsLeastAreCountedOnly) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 0);
    port.onSample = [&](uint64_t) { clock.extra_ += 10'000; };
    Options options = ForBase(0.05);
    options.rateHz = 1e6;
    options.minListedGapNs = 20'000;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_GT(stats.longGaps, 1000U);
    EXPECT_EQ(stats.listedGaps, 0U);
    EXPECT_TRUE(sink_.gaps.empty());
    EXPECT_EQ(stats.gapHistogram.counts[1], stats.longGaps) << "11 us each";
}

// Interrupts the port counted, as the capture reads them: Take gives what was raised before the
// samples read so far. raisedBefore[n] interrupts come just before sample n, so the capture
// counts them after reading it.
class FakeInterrupts final : public portio::PortInterrupts {
public:
    FakeInterrupts(const FakePort& port, std::map<uint64_t, uint64_t> raisedBefore)
        : port_(port), raised_(std::move(raisedBefore)) {}
    uint64_t Take() override {
        ++takes;
        uint64_t count = 0;
        while (!raised_.empty() && raised_.begin()->first < port_.Samples()) {
            count += raised_.begin()->second;
            raised_.erase(raised_.begin());
        }
        return count;
    }
    int takes = 0;

private:
    const FakePort& port_;
    std::map<uint64_t, uint64_t> raised_;
};

// Every interrupt is one nAck pulse (low, then high 1 ns later) at the sample it was counted
// after, however short the pulse: the polled nAck, low from sample 5 to 8 here, is left out so
// no pulse comes twice, and the other lines' changes keep their times (D1 at 6 and 8 ms).
TEST_F(EngineTest, EachInterruptIsOneAcknowledgePulseAtAChosenRate) {
    const Levels ack = Bit("nAck");
    const Levels idle = ack | Bit("Select");
    FakePort port(Steps({{0, idle}, {5, idle & ~ack}, {6, (idle & ~ack) | Bit("D1")}, {8, idle}}));
    FakeClock clock(port, 0);
    FakeInterrupts interrupts(port, {{4, 1}, {8, 2}});
    Options options = ForBase(0.01);
    options.rateHz = 1000;
    options.ackInterrupts = &interrupts;
    const Stats stats = RunFor(port, clock, options);
    EXPECT_EQ(sink_.first, idle);
    const std::vector<Sample> expected{{4'000'000, idle & ~ack},      {4'000'001, idle},
                                       {6'000'000, idle | Bit("D1")}, {8'000'000, idle},
                                       {8'000'001, idle & ~ack},      {8'000'002, idle},
                                       {8'000'003, idle & ~ack},      {8'000'004, idle}};
    EXPECT_EQ(sink_.changes, expected);
    EXPECT_EQ(stats.interrupts, 3U);
}

// Free running, the count is read once per block: all interrupts arrive, each as one pulse, and
// the interrupts before the trigger are not the recording's.
TEST_F(EngineTest, FreeRunningRecordsEveryInterruptOnceAfterTheTrigger) {
    const Levels ack = Bit("nAck");
    FakePort port(Steps({{0, ack}, {20'000, ack | Bit("D7")}}));
    FakeClock clock(port, 100);
    std::map<uint64_t, uint64_t> raised;
    for (uint64_t n = 100; n < 90'000; n += 1'000) {
        raised[n] = 1 + n % 3;  // 1 to 3 at a time
    }
    uint64_t afterTrigger = 0;
    for (const auto& [n, count] : raised) {
        afterTrigger += n > 20'000 ? count : 0;
    }
    FakeInterrupts interrupts(port, raised);
    Options options = ForBase(0.01);
    options.trigger = Trigger{portio::LineNamed("D7"), Trigger::Kind::Rise};
    options.ackInterrupts = &interrupts;
    const Stats stats = RunFor(port, clock, options);
    uint64_t pulses = 0;
    capture::SignalLevels before = sink_.first;
    for (const Sample& change : sink_.changes) {
        if ((before & ack) != 0 && (change.levels & ack) == 0) {
            ++pulses;
            EXPECT_EQ(change.levels | ack, before) << "only nAck falls, at " << change.timeNs;
        }
        before = change.levels;
    }
    EXPECT_EQ((before & ack), ack) << "every pulse ends high";
    EXPECT_GT(interrupts.takes, 10);
    EXPECT_GE(stats.elapsedNs, sink_.changes.back().timeNs) << "the recording ends after them";
    EXPECT_EQ(stats.interrupts, afterTrigger);
    EXPECT_EQ(pulses, afterTrigger);
}

TEST_F(EngineTest, ProgressIsReportedAFewTimesASecond) {
    FakePort port(Steps({{0, 0}}));
    FakeClock clock(port, 10'000);
    std::vector<Stats> seen;
    capture::Run(port, ForBase(1.0), sink_, clock, stop_,
                 [&](const Stats& s) { seen.push_back(s); });
    EXPECT_GE(seen.size(), 3U);
    EXPECT_LE(seen.size(), 5U);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].samples, seen[i - 1].samples);
    }
}

TEST(Stats, SamplesPerSecond) {
    Stats stats;
    EXPECT_EQ(stats.SamplesPerSecond(), 0.0) << "nothing elapsed";
    stats.samples = 500;
    stats.elapsedNs = 1'000'000;
    EXPECT_DOUBLE_EQ(stats.SamplesPerSecond(), 500'000.0);
}

struct ParseRow {
    const char* what;
    const char* text;
    const char* line;  // nullptr: refused
    Trigger::Kind kind;
};

class ParseTriggerTest : public testing::TestWithParam<ParseRow> {};

TEST_P(ParseTriggerTest, ReadsLineAndKind) {
    const ParseRow& row = GetParam();
    const base::Result<Trigger> parsed = ParseTrigger(row.text);
    if (row.line == nullptr) {
        EXPECT_FALSE(parsed.IsOk());
        EXPECT_FALSE(parsed.Message().empty());
        return;
    }
    ASSERT_TRUE(parsed.IsOk()) << parsed.Message();
    const Trigger& trigger = parsed.Value();
    ASSERT_NE(trigger.line, nullptr);
    EXPECT_EQ(trigger.line->name, row.line);
    EXPECT_EQ(trigger.kind, row.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTriggerTest,
    testing::Values(ParseRow{"name and fall", "nStrobe=fall", "nStrobe", Trigger::Kind::Fall},
                    ParseRow{"name in any case", "d0=1", "D0", Trigger::Kind::High},
                    ParseRow{"kind in any case", "NSELECTIN=Rise", "nSelectIn",
                             Trigger::Kind::Rise},
                    ParseRow{"pin number", "11=0", "Busy", Trigger::Kind::Low},
                    ParseRow{"pin 1", "1=fall", "nStrobe", Trigger::Kind::Fall},
                    ParseRow{"pin 17", "17=1", "nSelectIn", Trigger::Kind::High},
                    ParseRow{"no kind", "nStrobe", nullptr, Trigger::Kind::Rise},
                    ParseRow{"empty kind", "D0=", nullptr, Trigger::Kind::Rise},
                    ParseRow{"empty line", "=1", nullptr, Trigger::Kind::Rise},
                    ParseRow{"ground pin", "18=1", nullptr, Trigger::Kind::Rise},
                    ParseRow{"pin 0", "0=1", nullptr, Trigger::Kind::Rise},
                    ParseRow{"pin with letters", "1x=1", nullptr, Trigger::Kind::Rise},
                    ParseRow{"unknown name", "Strobe=1", nullptr, Trigger::Kind::Rise},
                    ParseRow{"level 2", "D0=2", nullptr, Trigger::Kind::Rise},
                    ParseRow{"edge misspelt", "D0=falling", nullptr, Trigger::Kind::Rise}),
    kittest::RowName{});

TEST(TriggerText, ReadsBackToTheSameTriggerForEveryLineAndKind) {
    for (const portio::Line& line : portio::kLines) {
        for (const auto kind :
             {Trigger::Kind::Low, Trigger::Kind::High, Trigger::Kind::Rise, Trigger::Kind::Fall}) {
            const Trigger trigger{&line, kind};
            const base::Result<Trigger> back = ParseTrigger(TriggerText(trigger));
            ASSERT_TRUE(back.IsOk()) << back.Message();
            EXPECT_EQ(back.Value().line, &line);
            EXPECT_EQ(back.Value().kind, kind);
        }
    }
    EXPECT_EQ(TriggerText(Trigger{portio::LineNamed("nAck"), Trigger::Kind::Fall}), "nAck=fall");
}

}  // namespace
}  // namespace capture
