// One registry lookup (Tree::GetValue of a class's InprocServer32, as CoGetClassObject does) in a
// registry of 40,000 sibling class keys against the same lookup in one of 40, in the same run.
// Goal: under 2x. The key looked up is the one stored last, the worst place for a search that
// walks the siblings.
//
// For scale it also reads a whole file of each size (Tree::Parse, what a lookup through a file
// that changed does first) and prints the cost per key of the two, which stays flat when reading
// is linear.
//
// A repeated lookup through the registry file itself (registry::GetValue, as the programs ask
// for their settings) parses the file once and then only checks that it is unchanged: its time at
// 40,000 keys is printed against the goal of at most 1 ms, beside the time a full read takes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// A registry of its own in a scratch folder: the per-user file holds the classes, the machine-wide
// one is absent.
class ScratchRegistry {
public:
    explicit ScratchRegistry(int64_t classes) {
        std::string folder = (std::filesystem::temp_directory_path() / "bench-registry-XXXXXX");
        if (::mkdtemp(folder.data()) == nullptr) {
            return;
        }
        dir_ = folder;
        std::filesystem::create_directories(dir_ / "vesko");
        std::ofstream(dir_ / "vesko" / "registry") << RegistryText(classes);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        ::setenv("VESKO_SYSTEM_REGISTRY", (dir_ / "system" / "registry").c_str(), 1);
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;
    ~ScratchRegistry() {
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    bool Made() const { return !dir_.empty(); }

private:
    std::filesystem::path dir_;
};

void BM_FileLookup(benchmark::State& state) {
    const ScratchRegistry registry(state.range(0));
    if (!registry.Made()) {
        state.SkipWithError("no scratch folder for the registry");
        return;
    }
    const std::string key =
        "hkey_classes_root\\clsid\\" + ClassId(state.range(0) - 1) + "\\inprocserver32";
    if (!ole::registry::GetValue(key, "")) {  // the first lookup reads the file
        state.SkipWithError("the registry file does not hold the class");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        auto value = ole::registry::GetValue(key, "");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FileLookup)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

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
    // Reported in the unit the benchmark was registered with: microseconds.
    if (const double us = reporter.Time("BM_FileLookup/40000"); us >= 0) {
        std::printf(
            "repeated lookup through the registry file at 40000 keys = %.1f us (goal: at "
            "most 1000 us) %s\n",
            us, us <= 1000.0 ? "met" : "NOT met");
        const double read = reporter.Ratio("BM_ReadWholeFile/40000", "BM_FileLookup/40000");
        if (read >= 0) {
            std::printf("reading the 40000-key file afresh / the repeated lookup = %.0f\n", read);
        }
    }
    return 0;
}
