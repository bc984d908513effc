// Work split over threads: whatever a job throws, and whether or not its threads can be started, every
// piece of work runs once and the caller gets the failure back instead of a terminated program.

#include "fbx/FbxJobs.h"

#include <atomic>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace HalvoViewer::Fbx;

namespace
{

// Jobs that claim enough work to be run on several threads.
std::vector<Job> CountingJobs(size_t count, std::vector<std::atomic<int>>& runs, size_t throwing = SIZE_MAX)
{
    std::vector<Job> jobs(count);
    for (size_t i = 0; i < count; ++i)
    {
        jobs[i].bytes = kParallelWorkBytes;
        // The counters are captured by reference, so the caller's vector must outlive RunJobs. The
        // index and the throwing position are captured by value because both are gone once this
        // function returns.
        jobs[i].run = [&runs, i, throwing](std::string&)
        {
            // Counted before the throw, so a failing job still shows its one run. The counter is
            // atomic because jobs may run on different threads.
            ++runs[i];
            // The default SIZE_MAX matches no index, so no job throws. An int has no
            // std::exception base, so a handler for std::exception alone would miss it.
            if (i == throwing)
                throw 7;
            return true;
        };
    }
    return jobs;
}

// Restores the hook whatever the test does.
struct HookGuard
{
    explicit HookGuard(ThreadStartHook hook) { SetThreadStartHook(hook); }
    // Sets the hook to null rather than to an earlier one, so guards must not be nested.
    ~HookGuard() { SetThreadStartHook(nullptr); }
};

} // namespace

TEST(FbxJobs, AnExceptionOfAnyTypeEndsOnlyItsJob)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the jobs would not run side by side";
    // Sized once at construction, because atomics can be neither copied nor moved and the vector
    // could not grow later.
    std::vector<std::atomic<int>> runs(6);
    std::vector<Job> jobs = CountingJobs(runs.size(), runs, 2);
    RunJobs(jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].load(), 1);
        EXPECT_EQ(jobs[i].ok, i != 2);
        EXPECT_EQ(static_cast<bool>(jobs[i].exception), i == 2);
    }
    EXPECT_EQ(jobs[2].error, "unknown exception");
    // Rethrowing shows that the stored pointer still holds the original int, not a wrapper around
    // it. Any other type would escape this handler and fail the test.
    try
    {
        std::rethrow_exception(jobs[2].exception);
    }
    catch (int thrown)
    {
        EXPECT_EQ(thrown, 7);
    }
}

TEST(FbxJobs, ParallelForHandsAnyExceptionToTheCallerAfterEveryRange)
{
    struct Case
    {
        const char* name;
        size_t bytesPerItem; // small: one thread; large: several
    };
    // With 64 items, the first case amounts to 64 bytes of work and the second to 64 times
    // kParallelWorkBytes.
    const Case cases[] = {{"on the calling thread", 1}, {"on several threads", kParallelWorkBytes}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr size_t kItems = 64;
        std::vector<std::atomic<int>> visits(kItems);
        bool caught = false;
        try
        {
            ParallelFor(
                kItems, c.bytesPerItem,
                [&](size_t begin, size_t end)
                {
                    for (size_t i = begin; i < end; ++i)
                    {
                        // Items 5 to 7 stay unvisited after this throw. The check below therefore
                        // starts at 8, which relies on the range holding item 5 ending there; it
                        // must change together with the 8 passed to ParallelFor.
                        if (i == 5)
                            throw 'x';
                        ++visits[i];
                    }
                },
                8);
        }
        catch (char thrown)
        {
            caught = thrown == 'x';
        }
        EXPECT_TRUE(caught);
        // Every range but the one that threw ran to its end.
        for (size_t i = 8; i < kItems; ++i)
            EXPECT_EQ(visits[i].load(), 1) << i;
    }
}

TEST(FbxJobs, ThreadsThatCannotStartLeaveTheirWorkToTheOthers)
{
    if (std::thread::hardware_concurrency() < 3)
        GTEST_SKIP() << "too few cores for more than one helper thread";
    struct Case
    {
        const char* name;
        ThreadStartHook hook;
    };
    // The hook receives the helper's index, counted from zero. The first case refuses every
    // helper, while the other two let helper 0 start and refuse helper 1, once with a system error
    // and once with a failed allocation.
    const Case cases[] = {
        {"no thread at all", [](size_t)
         { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        {"no thread after the first",
         [](size_t helper)
         {
             if (helper == 1)
                 throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
        {"no memory after the first",
         [](size_t helper)
         {
             if (helper == 1)
                 throw std::bad_alloc();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Scoped to one pass of the loop, so each case's hook is in place during RunJobs and
        // cleared before the next case begins.
        HookGuard guard(c.hook);
        std::vector<std::atomic<int>> runs(16);
        std::vector<Job> jobs = CountingJobs(runs.size(), runs);
        RunJobs(jobs);
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            // Zero would mean that work meant for a missing thread was lost, and two that it was
            // handed out twice.
            EXPECT_EQ(runs[i].load(), 1) << i;
            EXPECT_TRUE(jobs[i].ok) << i;
        }
    }
}
