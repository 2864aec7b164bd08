// A console reporter that also keeps what each benchmark measured, so a benchmark program can
// print its ratios against the baseline it ran beside, at the end of the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto bytes = run.counters.find("bytes");
            if (bytes != run.counters.end() && bytes->second.value > 0) {
                timesPerByte_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / bytes->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark's time per iteration, in the unit it was registered with; -1 when it did not run.
    double Time(const std::string& name) const {
        const auto found = times_.find(name);
        return found != times_.end() ? found->second : -1.0;
    }
    // a's time per iteration over b's; -1 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const { return Of(times_, a, b); }
    // The same per byte, for benchmarks that set a counter "bytes" (the input's size).
    double RatioPerByte(const std::string& a, const std::string& b) const {
        return Of(timesPerByte_, a, b);
    }

private:
    static double Of(const std::map<std::string, double>& t, const std::string& a,
                     const std::string& b) {
        const auto x = t.find(a);
        const auto y = t.find(b);
        return x != t.end() && y != t.end() && y->second > 0 ? x->second / y->second : -1.0;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> timesPerByte_;
};

}  // namespace bench
