#pragma once

// Runs the registered benchmarks and then prints, for each pair of names given, the ratio of
// their real times measured in this same run (candidate / peer): the medians when the run was
// repeated (--benchmark_repetitions=N), which this machine's noise makes the better figure. The
// spread rows of a repeated run (stddev, cv) are never taken for times, nor are runs that failed.
// A name is the benchmark's function name, or the function name and its arguments ("Grid/1000")
// for benchmarks that run with several.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace HalvoViewer::Bench
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Ratio
    {
        double value = 0.0;
        bool medians = false; // of repeated runs
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        Record(runs);
        ConsoleReporter::ReportRuns(runs);
    }

    // Keeps the times of the rows that measure time: plain runs and the median of repeated ones.
    void Record(const std::vector<Run>& runs)
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            std::map<std::string, double>* times = nullptr;
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times = &seconds_;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times = &medians_;
            if (times == nullptr)
                continue;
            (*times)[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (!run.run_name.args.empty())
                (*times)[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
    }

    // candidate / peer, or nothing when one of them did not run (or the peer took no time).
    std::optional<Ratio> RatioOf(const std::string& candidate, const std::string& peer) const
    {
        const bool repeated = medians_.count(candidate) && medians_.count(peer);
        const std::map<std::string, double>& times = repeated ? medians_ : seconds_;
        const auto a = times.find(candidate);
        const auto b = times.find(peer);
        if (a == times.end() || b == times.end() || b->second <= 0.0)
            return std::nullopt;
        return Ratio{a->second / b->second, repeated};
    }

    // The time of one benchmark in its own unit: the median of a repeated run, else the plain run.
    std::optional<double> TimeOf(const std::string& name) const
    {
        for (const std::map<std::string, double>* times : {&medians_, &seconds_})
            if (const auto found = times->find(name); found != times->end())
                return found->second;
        return std::nullopt;
    }

    // Prints "ratio <candidate> / <peer>: x" for every pair that ran; false when one is missing.
    bool PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const
    {
        bool complete = true;
        for (const auto& [candidate, peer] : pairs)
        {
            const std::optional<Ratio> ratio = RatioOf(candidate, peer);
            if (!ratio)
            {
                complete = false;
                continue;
            }
            std::printf("ratio %s / %s: %.3f%s\n", candidate.c_str(), peer.c_str(), ratio->value,
                        ratio->medians ? " (medians)" : "");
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
