#pragma once

// Runs the registered benchmarks and then prints, for each pair of names given, the ratio of
// their real times measured in this same run (candidate / peer): the medians when the run was
// repeated (--benchmark_repetitions=N), which this machine's noise makes the better figure.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace HalvoViewer::Bench
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "ratio <candidate> / <peer>: x" for every pair that ran; false when one is missing.
    bool PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const
    {
        bool complete = true;
        for (const auto& [candidate, peer] : pairs)
        {
            const bool repeated = medians_.count(candidate) && medians_.count(peer);
            const std::map<std::string, double>& times = repeated ? medians_ : seconds_;
            const auto a = times.find(candidate);
            const auto b = times.find(peer);
            if (a == times.end() || b == times.end() || b->second <= 0.0)
            {
                complete = false;
                continue;
            }
            std::printf("ratio %s / %s: %.3f%s\n", candidate.c_str(), peer.c_str(), a->second / b->second,
                        repeated ? " (medians)" : "");
        }
        return complete;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> medians_;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatios(pairs);
    return 0;
}

} // namespace HalvoViewer::Bench
