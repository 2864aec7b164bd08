// A late-bound read of VESKO's Value (IDispatch::Invoke on the simulated port) against one pread
// of one byte from a file, the cost of a real port access through a device file, in the same run.
// Goal: the whole late-bound path costs less than a tenth of that one system call.
//
// The same read bracketed by IPortBurst's BeginBurst and EndBurst, against the plain read, shows
// what a host pays for a burst around a single access on top of the access itself (on ppdev the
// burst then saves one claim and one release per further access).
//
// The benchmark works in a private registry and simulated port space of its own (a temporary
// folder), registers the VESKO.OCX that lies beside it there, and removes the folder at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ole/module.h"
#include "ole/ole.h"
#include "vesko/vesko.h"

namespace {

using vesko::CLSID_Vesko;
constexpr DISPID kValue = vesko::DISPID_Value;

std::string g_simFile;

std::string BesideMe(const char* name) {
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::filesystem::path p(std::string(exe, n > 0 ? static_cast<size_t>(n) : 0));
    return (p.parent_path() / name).string();
}

// A fresh control whose backend is already open (the first read opens it; that is not measured).
ComPtr<IDispatch> ReadyControl(benchmark::State& state) {
    ComPtr<IDispatch> disp;
    if (FAILED(CoCreateInstance(CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                disp.PutVoid()))) {
        state.SkipWithError("VESKO could not be created");
        return disp;
    }
    ComPtr<IPersistStreamInit> ps;
    disp->QueryInterface(IID_IPersistStreamInit, ps.PutVoid());
    ps->InitNew();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    disp->Invoke(kValue, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &none, &r, nullptr,
                 nullptr);
    return disp;
}

void BM_LateBoundValueRead(benchmark::State& state) {
    ComPtr<IDispatch> disp = ReadyControl(state);
    if (!disp) {
        return;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    for ([[maybe_unused]] auto _ : state) {
        HRESULT hr = disp->Invoke(kValue, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &none, &r,
                                  nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(r.lVal);
    }
}
BENCHMARK(BM_LateBoundValueRead);

void BM_LateBoundValueReadInBurst(benchmark::State& state) {
    ComPtr<IDispatch> disp = ReadyControl(state);
    if (!disp) {
        return;
    }
    ComPtr<vesko::IPortBurst> burst;
    if (FAILED(disp->QueryInterface(vesko::IID_IPortBurst, burst.PutVoid()))) {
        state.SkipWithError("VESKO offers no IPortBurst");
        return;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    for ([[maybe_unused]] auto _ : state) {
        HRESULT begun = burst->BeginBurst();
        HRESULT hr = disp->Invoke(kValue, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &none, &r,
                                  nullptr, nullptr);
        HRESULT ended = burst->EndBurst();
        benchmark::DoNotOptimize(begun);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(ended);
        benchmark::DoNotOptimize(r.lVal);
    }
}
BENCHMARK(BM_LateBoundValueReadInBurst);

void BM_PreadOneByte(benchmark::State& state) {
    int fd = open(g_simFile.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("cannot open the port space file");
        return;
    }
    unsigned char b = 0;
    for ([[maybe_unused]] auto _ : state) {
        ssize_t n = pread(fd, &b, 1, 888);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(b);
    }
    close(fd);
}
BENCHMARK(BM_PreadOneByte);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vesko-bench.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_simFile = std::string(dir) + "/ports.sim";
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("VESKO_PORT_ACCESS", "sim", 1);
    setenv("VESKO_SIM_FILE", g_simFile.c_str(), 1);

    const std::string module = BesideMe("VESKO.OCX");
    ole::ModuleEntryPoints m;
    HRESULT hr = ole::LoadModule(module, &m);
    if (SUCCEEDED(hr)) {
        hr = m.registerServer();
    }
    int rc = 1;
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot register %s: %s\n", module.c_str(),
                     HResultMessage(hr).c_str());
    } else {
        // The port space file must exist for the baseline even before the control made it.
        int fd = open(g_simFile.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd >= 0 && ftruncate(fd, 65536) == 0) {
            close(fd);
            benchmark::Initialize(&argc, argv);
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            auto late = reporter.times.find("BM_LateBoundValueRead");
            auto burst = reporter.times.find("BM_LateBoundValueReadInBurst");
            auto sys = reporter.times.find("BM_PreadOneByte");
            if (late != reporter.times.end() && sys != reporter.times.end() && sys->second > 0) {
                double ratio = late->second / sys->second;
                std::printf(
                    "late-bound Value read / pread of one byte = %.3f (goal: below 0.100)"
                    " %s\n",
                    ratio, ratio < 0.1 ? "met" : "NOT met");
            }
            if (late != reporter.times.end() && burst != reporter.times.end() && late->second > 0) {
                std::printf("late-bound Value read inside a burst / late-bound Value read = %.3f\n",
                            burst->second / late->second);
            }
            rc = 0;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
