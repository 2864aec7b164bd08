// One registry lookup (Tree::GetValue of a class's InprocServer32, as CoGetClassObject does) in a
// registry of 40,000 sibling class keys against the same lookup in one of 40, in the same run.
// Goal: under 2x. The key looked up is the one stored last, the worst place for a search that
// walks the siblings.
//
// For scale it also reads a whole file of each size (Tree::Parse, what every lookup through the
// file does first) and prints the cost per key of the two, which stays flat when reading is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "ole/registry.h"

namespace {

constexpr int64_t kSmall = 40;
constexpr int64_t kLarge = 40000;

std::string ClassId(int64_t i) {
    char id[64];
    std::snprintf(id, sizeof id, "{%08llX-9DAA-11CF-84EB-444553540000}",
                  static_cast<unsigned long long>(i));
    return id;
}

std::string RegistryText(int64_t classes) {
    std::string text = "KIT-REGISTRY 1\n";
    for (int64_t i = 0; i < classes; ++i) {
        const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + ClassId(i);
        text += "[" + key + "]\n@=\"Class " + std::to_string(i) + "\"\n";
        text +=
            "[" + key + "\\InprocServer32]\n@=\"/usr/lib/vesko/M" + std::to_string(i) + ".OCX\"\n";
    }
    return text;
}

void BM_Lookup(benchmark::State& state) {
    ole::registry::Tree tree;
    if (!ole::registry::Tree::Parse(RegistryText(state.range(0)), &tree)) {
        state.SkipWithError("the registry text does not parse");
        return;
    }
    // Written in another letter case than stored, as callers may.
    std::string key =
        "hkey_classes_root\\clsid\\" + ClassId(state.range(0) - 1) + "\\inprocserver32";
    for ([[maybe_unused]] auto _ : state) {
        auto value = tree.GetValue(key, "");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_Lookup)->Arg(kSmall)->Arg(kLarge);

void BM_ReadWholeFile(benchmark::State& state) {
    const std::string text = RegistryText(state.range(0));
    for ([[maybe_unused]] auto _ : state) {
        ole::registry::Tree tree;
        bool ok = ole::registry::Tree::Parse(text, &tree);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ReadWholeFile)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double lookup = reporter.Ratio("BM_Lookup/40000", "BM_Lookup/40");
    if (lookup >= 0) {
        std::printf("lookup among 40000 keys / lookup among 40 keys = %.2f (goal: below 2.00) %s\n",
                    lookup, lookup < 2.0 ? "met" : "NOT met");
    }
    const double perKey =
        reporter.Ratio("BM_ReadWholeFile/40000", "BM_ReadWholeFile/40") * kSmall / kLarge;
    if (perKey >= 0) {
        std::printf("reading the file, cost per key at 40000 / at 40 = %.2f (flat when linear)\n",
                    perKey);
    }
    return 0;
}
