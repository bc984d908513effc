#include "fbx/FbxJobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <thread>

namespace HalvoViewer::Fbx
{

namespace
{

constexpr unsigned kMaxThreads = 8;

// Ends the job with the exception being handled; keeps an empty message when not even that can be stored.
void Fail(Job& job, const char* message) noexcept
{
    job.ok = false;
    job.exception = std::current_exception();
    try
    {
        job.error = message;
    }
    catch (...)
    {
        job.error.clear();
    }
}

void RunOne(Job& job) noexcept
{
    if (!job.run)
        return;
    try
    {
        job.ok = job.run(job.error);
    }
    catch (const std::exception& e)
    {
        Fail(job, e.what());
    }
    catch (...)
    {
        Fail(job, "unknown exception");
    }
}

std::atomic<ThreadStartHook> gThreadStartHook = nullptr;

} // namespace

void RunJobs(std::vector<Job>& jobs)
{
    size_t total = 0;
    for (const Job& job : jobs)
        total += job.bytes;
    const unsigned cores = std::min(std::thread::hardware_concurrency(), kMaxThreads);
    if (jobs.size() < 2 || total < kParallelWorkBytes || cores < 2)
    {
        for (Job& job : jobs)
            RunOne(job);
        return;
    }
    std::vector<size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return jobs[a].bytes > jobs[b].bytes; });
    std::atomic<size_t> next = 0;
    auto work = [&]
    {
        for (size_t i; (i = next.fetch_add(1)) < order.size();)
            RunOne(jobs[order[i]]);
    };
    std::vector<std::thread> helpers;
    const size_t helperCount = std::min<size_t>(cores, jobs.size()) - 1;
    try
    {
        helpers.reserve(helperCount);
    }
    catch (...)
    {
        // Not even room for the thread list: everything runs here.
    }
    for (size_t t = 0; t < helpers.capacity() && t < helperCount; ++t)
    {
        // A thread that cannot be started (no thread, no memory for its state) is not an error: the work it
        // would have taken runs on the threads there are, this one at least. Nothing may escape here
        // while helpers run, or their destructors would end the program.
        try
        {
            if (ThreadStartHook hook = gThreadStartHook.load())
                hook(t);
            helpers.emplace_back(work);
        }
        catch (...)
        {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

void SetThreadStartHook(ThreadStartHook hook)
{
    gThreadStartHook.store(hook);
}

void ParallelFor(size_t count, size_t bytesPerItem, const std::function<void(size_t, size_t)>& fn,
                 size_t minItems)
{
    constexpr size_t kRanges = 32; // a few per thread, so that uneven ranges even out
    if (count == 0)
        return;
    const size_t ranges = std::clamp<size_t>(count / std::max<size_t>(minItems, 1), 1, kRanges);
    std::vector<Job> jobs(ranges);
    for (size_t r = 0; r < ranges; ++r)
    {
        const size_t begin = count * r / ranges, end = count * (r + 1) / ranges;
        jobs[r].bytes = (end - begin) * bytesPerItem;
        jobs[r].run = [&fn, begin, end](std::string&)
        {
            fn(begin, end);
            return true;
        };
    }
    RunJobs(jobs);
    for (const Job& job : jobs)
    {
        if (job.exception)
            std::rethrow_exception(job.exception);
    }
}

} // namespace HalvoViewer::Fbx
