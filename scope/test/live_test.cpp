// The program's live capture: the capture engine on its own thread, on the simulated port of the
// test environment (with-test-env.sh), recording what another access writes to the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture/engine.h"
#include "capture/trace.h"
#include "enginecapturer.h"
#include "fileinfo.h"
#include "portchoice/portchoice.h"
#include "portio/connector.h"
#include "portio/portio.h"

namespace scope {
namespace {

using namespace std::chrono_literals;

// Copies the live recording until pred holds or 10 seconds pass.
template <class Pred>
bool WaitFor(const LiveTrace& live, capture::Trace& shown, Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        live.CopyNewInto(shown);
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(EngineCapturer, RecordsWhatAnotherAccessWritesToThePort) {
    const auto writer = portio::Open(portchoice::Configured());
    writer->WriteByte(888, 0);
    EngineCapturer capturer;
    LiveTrace live;
    capture::Trace shown;
    live.Reset();
    capturer.Start({}, live);
    ASSERT_TRUE(WaitFor(live, shown, [&] { return !shown.samples.empty(); }))
        << "the capture never began: " << live.Error();
    EXPECT_EQ(shown.signals, capture::PortSignalNames());
    EXPECT_EQ(shown.samples.front().levels & 0b1'1111'1110U, 0U) << "data 0 at the start";

    writer->WriteByte(888, 0x81);  // D0 and D7
    const capture::SignalLevels d0d7 = (1U << 1) | (1U << 8);
    ASSERT_TRUE(WaitFor(live, shown, [&] { return (shown.samples.back().levels & d0d7) == d0d7; }))
        << "the write was not recorded";
    EXPECT_TRUE(capturer.Running());
    capturer.Stop();
    EXPECT_FALSE(capturer.Running());
    EXPECT_TRUE(live.Ended());
    EXPECT_EQ(live.Error(), "");
    live.CopyNewInto(shown);
    EXPECT_GE(shown.endNs, shown.samples.back().timeNs);
    // Where and how it was recorded, then per line whether the port read it back, as a capture
    // file says it, and the longest gap once the recording ended.
    ASSERT_EQ(shown.comments.size(), 2 + capture::PortSignalNames().size() + 2);
    EXPECT_EQ(shown.comments[shown.comments.size() - 2].rfind("achieved rate ", 0), 0U)
        << shown.comments[shown.comments.size() - 2];
    EXPECT_GT(live.Current().samplesPerSecond, 0) << "no progress reached the window";
    EXPECT_EQ(shown.comments[0], "port 888");
    EXPECT_EQ(shown.comments[1], "access sim");
    const std::vector<bool> echoed = EchoedSignals(shown);
    const portio::Levels sensed = capture::SensedLines("sim", false, false);
    for (std::size_t i = 0; i < echoed.size(); ++i) {
        EXPECT_EQ(echoed[i], ((sensed >> i) & 1) == 0) << shown.signals[i];
    }
    EXPECT_NE(std::count(echoed.begin(), echoed.end(), true), 0);
    EXPECT_TRUE(LongestGapNs(shown).has_value()) << shown.comments.back();
    // How finely it sampled, for the handshake check's "not judged here".
    EXPECT_TRUE(SamplingIntervalNs(shown).has_value()) << shown.comments.back();
}

// With a trigger and a time before it, the recording begins that long before the trigger, as
// portio capture --pre does, and says where the trigger fired.
TEST(EngineCapturer, KeepsThePreTriggerTimeBeforeTheTrigger) {
    const auto writer = portio::Open(portchoice::Configured());
    writer->WriteByte(888, 0);
    EngineCapturer capturer;
    LiveTrace live;
    capture::Trace shown;
    live.Reset();
    CaptureChoice choice;
    choice.trigger = "D0=rise";
    choice.preSeconds = 0.005;
    capturer.Start(choice, live);
    // Long enough before the trigger that the whole pre-trigger time was sampled.
    std::this_thread::sleep_for(50ms);
    writer->WriteByte(888, 1);
    ASSERT_TRUE(WaitFor(live, shown, [&] { return shown.samples.size() >= 2; }))
        << "the trigger never fired: " << live.Error();
    capturer.Stop();
    live.CopyNewInto(shown);
    const auto trigger =
        std::find_if(shown.comments.begin(), shown.comments.end(),
                     [](const std::string& c) { return c.starts_with("trigger D0=rise at "); });
    ASSERT_NE(trigger, shown.comments.end());
    EXPECT_NE(trigger->find("time kept before it"), std::string::npos) << *trigger;
    ASSERT_TRUE(TriggerNs(shown).has_value()) << *trigger;
    const uint64_t atNs = *TriggerNs(shown);
    // The recording's D0 rises at the trigger, about 5 ms after time 0.
    EXPECT_GE(atNs, 4'000'000U) << *trigger;
    EXPECT_LE(atNs, 6'000'000U) << *trigger;
    const auto rise = std::find_if(shown.samples.begin(), shown.samples.end(),
                                   [](const capture::Sample& s) { return (s.levels & 0b10) != 0; });
    ASSERT_NE(rise, shown.samples.end());
    EXPECT_EQ(rise->timeNs, atNs);
}

// The simulated port in input mode reads the byte a device drives at base + 0x400; the data
// lines are outputs again once the recording ends.
TEST(EngineCapturer, DataInRecordsWhatADeviceDrivesAndPutsTheDirectionBack) {
    const auto device = portio::Open(portchoice::Configured());
    device->WriteByte(888, 0x0F);  // the port's own latch
    device->WriteByte(890, 12);
    device->WriteByte(888 + 0x400, 0xA0);
    EngineCapturer capturer;
    LiveTrace live;
    capture::Trace shown;
    live.Reset();
    CaptureChoice choice;
    choice.dataIn = true;
    capturer.Start(choice, live);
    const auto dataOf = [](capture::SignalLevels levels) { return (levels >> 1) & 0xFFU; };
    ASSERT_TRUE(WaitFor(
        live, shown,
        [&] { return !shown.samples.empty() && dataOf(shown.samples.back().levels) == 0xA0; }))
        << "the device's byte was not recorded: " << live.Error();
    EXPECT_NE(device->ReadByte(890) & 0x20, 0) << "the data lines are not inputs while recording";
    capturer.Stop();
    EXPECT_EQ(live.Error(), "");
    EXPECT_EQ(device->ReadByte(890) & 0x20, 0) << "the data lines stayed inputs";
    EXPECT_EQ(device->ReadByte(888), 0x0F);
    live.CopyNewInto(shown);
    const std::vector<bool> echoed = EchoedSignals(shown);
    for (std::size_t i = 1; i <= 8; ++i) {
        EXPECT_FALSE(echoed[i]) << shown.signals[i] << " is marked echoed though it was sensed";
    }
}

TEST(EngineCapturer, ChecksTheTriggerAsTheCommandLineDoes) {
    EngineCapturer capturer;
    EXPECT_EQ(capturer.CheckTrigger(""), "");
    EXPECT_EQ(capturer.CheckTrigger("nStrobe=fall"), "");
    EXPECT_EQ(capturer.CheckTrigger("11=1"), "");
    EXPECT_NE(capturer.CheckTrigger("nowhere=1"), "");
}

TEST(EngineCapturer, APortThatCannotBeOpenedEndsTheRecordingWithTheReason) {
    ASSERT_EQ(::setenv("VESKO_PORT_ACCESS", "carrier-pigeon", 1), 0);
    EngineCapturer capturer;
    LiveTrace live;
    live.Reset();
    capturer.Start({}, live);
    capture::Trace shown;
    EXPECT_TRUE(WaitFor(live, shown, [&] { return live.Ended(); }));
    capturer.Stop();
    EXPECT_NE(live.Error().find("carrier-pigeon"), std::string::npos) << live.Error();
    EXPECT_TRUE(shown.samples.empty());
    ASSERT_EQ(::setenv("VESKO_PORT_ACCESS", "sim", 1), 0);
}

}  // namespace
}  // namespace scope
