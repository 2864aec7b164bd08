// Reading VCD text whose declarations make work: many wires on one code with lines that change
// nothing, and wires under the deepest path of the longest scope names. Each is measured per byte
// against an ordinary file of two wires and about the same size, in the same run, and at two sizes
// (ten times as many lines), so the cost per byte shows whether reading stays linear. Goal: each
// hostile file costs at most a few times the ordinary one per byte, and the cost per byte stays
// flat from the small size to the large.
//
//   bench_vcd [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "capture/vcd.h"

namespace {

// Lines that change nothing, after the wires on one code.
constexpr int64_t kSmall = 2'000;
constexpr int64_t kLarge = 20'000;
constexpr std::size_t kWiresOnOneCode = 100'000;
// Wires under the deep path: enough that they, not the path's own lines, make most of the bytes.
constexpr int64_t kFewDeep = 10'000;
constexpr int64_t kManyDeep = 99'000;

// Two wires, `lines` time stamps each with a change.
std::string Ordinary(int64_t lines) {
    std::string text =
        "$timescale 1 ns $end\n$scope module m $end\n$var wire 1 ! A $end\n"
        "$var wire 1 \" B $end\n$upscope $end\n$enddefinitions $end\n#0\n0!\n0\"\n";
    for (int64_t t = 1; t <= lines; ++t) {
        text += "#" + std::to_string(t) + (t % 2 == 0 ? "\n0!\n" : "\n1!\n");
    }
    return text;
}

// 100,000 wires on one code, then `lines` time stamps that set the level in force again.
std::string OneCode(int64_t lines) {
    std::string text = "$timescale 1 ns $end\n$scope module m $end\n";
    for (std::size_t i = 0; i < kWiresOnOneCode; ++i) {
        text += "$var wire 1 ! w" + std::to_string(i) + " $end\n";
    }
    text += "$upscope $end\n$enddefinitions $end\n#0\n0!\n";
    for (int64_t t = 1; t <= lines; ++t) {
        text += "#" + std::to_string(t) + "\n0!\n";
    }
    return text;
}

// The deepest path of the longest scope names, `wires` wires inside it, a change of each.
std::string DeepScopes(int64_t wires) {
    std::string text = "$timescale 1 ns $end\n";
    for (std::size_t level = 0; level < capture::kMaxVcdScopeDepth; ++level) {
        text += "$scope module " + std::string(capture::kMaxVcdScopeNameBytes, 's') + " $end\n";
    }
    for (int64_t i = 0; i < wires; ++i) {
        text += "$var wire 1 " + capture::VcdIdentifier(static_cast<std::size_t>(i)) + " w" +
                std::to_string(i) + " $end\n";
    }
    text += "$enddefinitions $end\n#0\n";
    for (int64_t i = 0; i < wires; ++i) {
        text += "1" + capture::VcdIdentifier(static_cast<std::size_t>(i)) + "\n";
    }
    return text + "#1\n";
}

void Read(benchmark::State& state, const std::string& text) {
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        const capture::Recording recording = capture::ParseRecording(text, "bench.vcd");
        benchmark::DoNotOptimize(recording.signals.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Ordinary(benchmark::State& state) {
    // As many bytes as the hostile file of the same lines, so the two compare per byte.
    const std::string sized = OneCode(state.range(0));
    Read(state, Ordinary(static_cast<int64_t>(sized.size() / 9)));
}
BENCHMARK(BM_Ordinary)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_OneCode(benchmark::State& state) {
    Read(state, OneCode(state.range(0)));
}
BENCHMARK(BM_OneCode)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_DeepScopes(benchmark::State& state) {
    Read(state, DeepScopes(state.range(0)));
}
BENCHMARK(BM_DeepScopes)->Arg(kFewDeep)->Arg(kManyDeep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    struct Pair {
        const char* name;
        int64_t small;
        int64_t large;
    };
    for (const Pair& p :
         {Pair{"BM_OneCode", kSmall, kLarge}, Pair{"BM_DeepScopes", kFewDeep, kManyDeep}}) {
        const std::string large = p.name + ("/" + std::to_string(p.large));
        const std::string small = p.name + ("/" + std::to_string(p.small));
        const double vsOrdinary =
            reporter.RatioPerByte(large, "BM_Ordinary/" + std::to_string(kLarge));
        const double growth = reporter.RatioPerByte(large, small);
        if (vsOrdinary >= 0 && growth >= 0) {
            std::printf(
                "%s: per byte against an ordinary file = %.2f; per byte at %lld / at %lld "
                "= %.2f (flat when linear)\n",
                p.name, vsOrdinary, static_cast<long long>(p.large),
                static_cast<long long>(p.small), growth);
        }
    }
    return 0;
}
