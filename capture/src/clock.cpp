// The port's clock for the capture, CLOCK_MONOTONIC.
#include <sys/prctl.h>

#include <algorithm>
#include <ctime>

#include "capture/engine.h"

namespace capture {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

class MonotonicClock final : public Clock {
public:
    uint64_t NowNs() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
    }

    void SleepUntil(uint64_t timeNs, const std::atomic<bool>& stop) override {
        // The default timer slack of 50 us would make every short sleep of a fast schedule late
        // by that much; the slack is per thread, so only the sampling thread is affected.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        // Sleep in slices, so a stop (a signal's EINTR, or a flag another thread set) is seen
        // within a slice however far away the time is.
        constexpr uint64_t kSliceNs = 20'000'000;
        for (uint64_t now = NowNs(); now < timeNs && !stop.load(std::memory_order_relaxed);
             now = NowNs()) {
            const uint64_t until = std::min(timeNs, now + kSliceNs);
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(until / kNsPerSecond);
            ts.tv_nsec = static_cast<long>(until % kNsPerSecond);
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
    }
};

}  // namespace

Clock::~Clock() = default;

Clock& SystemClock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace capture
