// The capture's sampling rate against a bare loop of the same four register reads of one sample
// (control, data, status, control) through the same backend, in the same run. Goal: the capture
// reaches at least 0.9 of the bare loop's samples per second.
//
// Then the intervals between samples: the capture and the bare loop each run once more through a
// port that reads the clock at each sample's first read, and the median, the 99.99th percentile
// and the longest interval are printed per backend. Goal: a 99.99th percentile of at most twice
// the median (on the simulation; an emulated port shows the proportion only). The clock read
// lengthens every interval alike, so it moves the median, not the holes.
//
//   bench_capture [--backend=sim|ppdev|direct|devport|auto] [--address=BASE] [benchmark options]
//
// On a busy machine, --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// compares the medians.
//
// The backend is also taken from KIT_BENCH_BACKEND; the simulation (in a private temporary file)
// is the default. ppdev needs a parallel port at BASE (888 by default) and access to its
// /dev/parportN; direct (the port instructions) and devport (/dev/port) need root and a parallel
// port the kernel knows at BASE. The bare loop holds one burst for its whole run, the strictest
// baseline; through ppdev the capture claims and releases the port once per block of about 1 ms
// (the other modes claim nothing). Both rates are per second of real time: the capture's is its
// samples over the time its sampling thread ran (Stats::elapsedNs), as the sampler runs beside
// the thread that the benchmark times, and the bare loop's is timed the same way, so a busy
// machine tilts both alike; compare medians of interleaved runs there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/engine.h"
#include "portio/portio.h"

namespace {

std::unique_ptr<portio::PortAccess> g_port;
uint16_t g_base = 888;

// One sample's reads, in the capture's order.
void ReadOneSample(portio::PortAccess& port) {
    const auto control = static_cast<uint16_t>(g_base + 2);
    benchmark::DoNotOptimize(port.ReadByte(control));
    benchmark::DoNotOptimize(port.ReadByte(g_base));
    benchmark::DoNotOptimize(port.ReadByte(static_cast<uint16_t>(g_base + 1)));
    benchmark::DoNotOptimize(port.ReadByte(control));
}

void BM_BareReads(benchmark::State& state) {
    portio::PortAccess& port = *g_port;
    portio::Burst burst(port);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        ReadOneSample(port);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareReads)->UseRealTime();

struct CountingSink final : capture::Sink {
    void Start(portio::Levels) override {}
    void Change(uint64_t, portio::Levels) override { ++changes; }
    void Finish(const capture::Stats&) override {}
    uint64_t changes = 0;
};

// One iteration is a capture of 0.2 s; the items are its samples.
void BM_Capture(benchmark::State& state) {
    capture::Options options;
    options.base = g_base;
    options.durationSeconds = 0.2;
    std::atomic<bool> stop{false};
    CountingSink sink;
    uint64_t samples = 0;
    uint64_t maxGap = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        const capture::Stats stats =
            capture::Run(*g_port, options, sink, capture::SystemClock(), stop);
        samples += stats.samples;
        maxGap = std::max(maxGap, stats.maxGapNs);
        // The sampler runs on a thread of its own: its rate is its samples over the time it
        // sampled, not over this thread's processor time (this thread mostly waits).
        state.SetIterationTime(static_cast<double>(std::max<uint64_t>(stats.elapsedNs, 1)) / 1e9);
    }
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["max_gap_ns"] = static_cast<double>(maxGap);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->UseManualTime();

uint64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000U + static_cast<uint64_t>(ts.tv_nsec);
}

// The backend, with the clock read at the first of every four reads (a sample's first), the times
// kept in room set aside before the run, so keeping them costs no allocation.
class TimedPort final : public portio::PortAccess {
public:
    TimedPort(portio::PortAccess& inner, std::size_t room) : inner_(inner) { times_.reserve(room); }

    uint8_t ReadByte(uint16_t port) override {
        if (reads_++ % 4 == 0 && times_.size() < times_.capacity()) {
            times_.push_back(NowNs());
        }
        return inner_.ReadByte(port);
    }
    uint16_t ReadWord(uint16_t port) override { return inner_.ReadWord(port); }
    void WriteByte(uint16_t port, uint8_t v) override { inner_.WriteByte(port, v); }
    void WriteWord(uint16_t port, uint16_t v) override { inner_.WriteWord(port, v); }
    std::string Name() const override { return inner_.Name(); }
    void BeginBurst() noexcept override { inner_.BeginBurst(); }
    void EndBurst() noexcept override { inner_.EndBurst(); }

    bool Full() const { return times_.size() == times_.capacity(); }
    const std::vector<uint64_t>& Times() const { return times_; }

private:
    portio::PortAccess& inner_;
    std::vector<uint64_t> times_;
    uint64_t reads_ = 0;
};

struct Intervals {
    uint64_t medianNs = 0;
    uint64_t p9999Ns = 0;
    uint64_t longestNs = 0;
    std::size_t count = 0;
};

Intervals IntervalsOf(const std::vector<uint64_t>& times) {
    std::vector<uint64_t> gaps;
    gaps.reserve(times.size());
    for (std::size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(times[i] - times[i - 1]);
    }
    Intervals out;
    out.count = gaps.size();
    if (gaps.empty()) {
        return out;
    }
    std::sort(gaps.begin(), gaps.end());
    out.medianNs = gaps[gaps.size() / 2];
    out.p9999Ns = gaps[std::min(gaps.size() - 1, gaps.size() * 9999 / 10000)];
    out.longestNs = gaps.back();
    return out;
}

// The samples' clock times of a capture of `seconds` (or until `room` samples), and of a bare
// loop of as many samples in one burst.
constexpr std::size_t kIntervalRoom = std::size_t{4} << 20;

Intervals CaptureIntervals(double seconds) {
    TimedPort port(*g_port, kIntervalRoom);
    capture::Options options;
    options.base = g_base;
    options.durationSeconds = seconds;
    std::atomic<bool> stop{false};
    CountingSink sink;
    capture::Run(port, options, sink, capture::SystemClock(), stop);
    return IntervalsOf(port.Times());
}

Intervals BareIntervals(std::size_t samples) {
    TimedPort port(*g_port, std::min(samples, kIntervalRoom));
    portio::Burst burst(port);
    while (!port.Full()) {
        ReadOneSample(port);
    }
    return IntervalsOf(port.Times());
}

void PrintIntervals(const char* what, const Intervals& in, const std::string& backend) {
    const double ratio =
        in.medianNs > 0 ? static_cast<double>(in.p9999Ns) / static_cast<double>(in.medianNs) : 0;
    std::printf(
        "%s intervals between samples, backend %s, %zu intervals: median %llu ns, 99.99th "
        "percentile %llu ns, longest %llu ns; 99.99th percentile / median = %.2f",
        what, backend.c_str(), in.count, static_cast<unsigned long long>(in.medianNs),
        static_cast<unsigned long long>(in.p9999Ns), static_cast<unsigned long long>(in.longestNs),
        ratio);
}

// Keeps each benchmark's samples per second for the ratio printed at the end: the median when
// the runs are repeated (--benchmark_repetitions), else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so a log (the guest test's) stays plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && medians.count(name) != 0) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration || median) {
                auto it = run.counters.find("items_per_second");
                if (it != run.counters.end()) {
                    rates[name] = it->second.value;
                    if (median) {
                        medians.insert(name);
                    }
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::set<std::string> medians;
};

bool TakeOption(std::string_view arg, std::string_view name, std::string* value) {
    if (arg.substr(0, name.size()) != name) {
        return false;
    }
    *value = std::string(arg.substr(name.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fromEnv = std::getenv("KIT_BENCH_BACKEND");
    std::string backend = fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : "sim";
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (TakeOption(argv[i], "--backend=", &backend)) {
            continue;
        }
        if (TakeOption(argv[i], "--address=", &value)) {
            g_base = static_cast<uint16_t>(std::stoi(value, nullptr, 0));
            continue;
        }
        rest.push_back(argv[i]);
    }
    std::string folder;
    portio::Choice choice;
    choice.backend = backend;
    if (backend == "sim") {
        char tmpl[] = "/tmp/capture-bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = tmpl;
        choice.simFile = folder + "/ports.sim";
    }
    int rc = 1;
    try {
        g_port = portio::Open(choice);
        for (int offset = 0; offset < 3; ++offset) {
            g_port->ReadByte(static_cast<uint16_t>(g_base + offset));
        }
        int count = static_cast<int>(rest.size());
        benchmark::Initialize(&count, rest.data());
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const auto bare = reporter.rates.find("BM_BareReads");
        const auto run = reporter.rates.find("BM_Capture");
        if (bare != reporter.rates.end() && run != reporter.rates.end() && bare->second > 0) {
            const double ratio = run->second / bare->second;
            std::printf(
                "capture samples per second / bare loop of the same four reads = %.3f "
                "(%.0f / %.0f, backend %s, port %u; goal: at least 0.900) %s\n",
                ratio, run->second, bare->second, g_port->Name().c_str(), g_base,
                ratio >= 0.9 ? "met" : "NOT met");
        }
        const Intervals captured = CaptureIntervals(0.2);
        const Intervals baseline = BareIntervals(captured.count + 1);
        PrintIntervals("capture", captured, g_port->Name());
        std::printf(" (goal: at most 2.00%s) %s\n",
                    g_port->Name() == "sim" ? "" : " on the simulation; shown only here",
                    captured.p9999Ns <= 2 * captured.medianNs ? "met" : "NOT met");
        PrintIntervals("bare loop", baseline, g_port->Name());
        std::printf(" (the baseline)\n");
        rc = 0;
    } catch (const portio::PortError& e) {
        std::fprintf(stderr, "bench_capture: %s\n", e.what());
    }
    g_port.reset();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return rc;
}
