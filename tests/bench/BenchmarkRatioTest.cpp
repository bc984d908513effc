// The ratio a benchmark prints must come from rows that measure time: a repeated run also reports its
// spread (stddev, cv), whose quotient means nothing as a speed.

#include "bench/BenchmarkRatio.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using HalvoViewer::Bench::RatioReporter;
using Run = benchmark::BenchmarkReporter::Run;

namespace
{

// One benchmark's rows as the library hands them over: its runs, then the aggregates of a repeated run.
struct Rows
{
    std::string function, args;
    std::vector<double> runs; // seconds per iteration of each repetition
    bool aggregates = false;  // mean, median, stddev and cv follow the runs
    double median = 0.0, mean = 0.0, stddev = 0.0, cv = 0.0;
    bool failed = false;
};

Run MakeRun(const Rows& rows, double seconds)
{
    Run run;
    run.run_name.function_name = rows.function;
    run.run_name.args = rows.args;
    run.iterations = 10;
    run.real_accumulated_time = seconds * 10;
    run.error_occurred = rows.failed;
    return run;
}

Run MakeAggregate(const Rows& rows, const char* name, double value, benchmark::StatisticUnit unit)
{
    Run run = MakeRun(rows, value);
    run.run_type = Run::RT_Aggregate;
    run.aggregate_name = name;
    run.aggregate_unit = unit;
    return run;
}

std::vector<Run> RowsOf(const Rows& rows)
{
    std::vector<Run> out;
    for (double seconds : rows.runs)
        out.push_back(MakeRun(rows, seconds));
    if (rows.aggregates)
    {
        out.push_back(MakeAggregate(rows, "mean", rows.mean, benchmark::kTime));
        out.push_back(MakeAggregate(rows, "median", rows.median, benchmark::kTime));
        out.push_back(MakeAggregate(rows, "stddev", rows.stddev, benchmark::kTime));
        out.push_back(MakeAggregate(rows, "cv", rows.cv, benchmark::kPercentage));
    }
    return out;
}

TEST(BenchmarkRatio, ComesFromRunsOrTheirMedians)
{
    struct Case
    {
        const char* name;
        std::vector<Rows> benchmarks;
        std::string candidate, peer;
        std::optional<double> ratio; // nothing: no ratio is printed
        bool medians;
    };
    const Case cases[] = {
        {"single runs", {{"Ours", "", {0.2}}, {"Peer", "", {1.0}}}, "Ours", "Peer", 0.2, false},
        // Spread rows far from the times: a ratio taken from them is 0.02 / 0.4 or 0.5 / 0.1.
        {"repeated runs",
         {{"Ours", "", {0.25, 0.2, 0.19}, true, 0.2, 0.213, 0.02, 0.1},
          {"Peer", "", {1.0, 0.9, 1.3}, true, 1.0, 1.067, 0.4, 0.5}},
         "Ours",
         "Peer",
         0.2,
         true},
        {"rows per argument, small grid",
         {{"Ours", "300", {0.1}}, {"Ours", "1000", {1.0}}, {"Peer", "300", {0.5}}, {"Peer", "1000", {4.0}}},
         "Ours/300",
         "Peer/300",
         0.2,
         false},
        {"rows per argument, large grid",
         {{"Ours", "300", {0.1}}, {"Ours", "1000", {1.0}}, {"Peer", "300", {0.5}}, {"Peer", "1000", {4.0}}},
         "Ours/1000",
         "Peer/1000",
         0.25,
         false},
        {"failed peer",
         {{"Ours", "", {0.2}}, {"Peer", "", {1.0}, false, 0, 0, 0, 0, true}},
         "Ours",
         "Peer",
         std::nullopt,
         false},
        // Medians only where both were repeated; otherwise the last run of each.
        {"only the peer repeated",
         {{"Ours", "", {0.3}}, {"Peer", "", {1.0, 2.0, 1.5}, true, 1.5, 1.5, 0.4, 0.27}},
         "Ours",
         "Peer",
         0.2,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RatioReporter reporter;
        for (const Rows& rows : c.benchmarks)
            reporter.Record(RowsOf(rows));
        const std::optional<RatioReporter::Ratio> ratio = reporter.RatioOf(c.candidate, c.peer);
        ASSERT_EQ(ratio.has_value(), c.ratio.has_value());
        if (!ratio)
            continue;
        EXPECT_NEAR(ratio->value, *c.ratio, 1e-12);
        EXPECT_EQ(ratio->medians, c.medians);
    }
}

} // namespace
