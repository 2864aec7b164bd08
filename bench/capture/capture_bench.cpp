// The capture's sampling rate against a bare loop of the same three register reads (data, status,
// control) through the same backend, in the same run. Goal: the capture reaches at least 0.9 of
// the bare loop's samples per second.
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
// (the other modes claim nothing). Rates are per second of the
// thread's processor time, so other work on the machine does not tilt the comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void BM_BareReads(benchmark::State& state) {
    portio::PortAccess& port = *g_port;
    const uint16_t data = g_base;
    const auto status = static_cast<uint16_t>(g_base + 1);
    const auto control = static_cast<uint16_t>(g_base + 2);
    portio::Burst burst(port);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(port.ReadByte(data));
        benchmark::DoNotOptimize(port.ReadByte(status));
        benchmark::DoNotOptimize(port.ReadByte(control));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareReads);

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
    }
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["max_gap_ns"] = static_cast<double>(maxGap);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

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
                "capture samples per second / bare loop of the same three reads = %.3f "
                "(%.0f / %.0f, backend %s, port %u; goal: at least 0.900) %s\n",
                ratio, run->second, bare->second, g_port->Name().c_str(), g_base,
                ratio >= 0.9 ? "met" : "NOT met");
        }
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
