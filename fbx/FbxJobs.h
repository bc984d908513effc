#pragma once

// Independent pieces of work of one import (the arrays of a mesh, the layer elements of a triangulation),
// run side by side on a few threads when there is enough of them to pay for the threads.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace HalvoViewer::Fbx
{

// Work below this many bytes in all runs on the calling thread: threads would cost more than they save.
inline constexpr size_t kParallelWorkBytes = size_t(4) << 20;

struct Job
{
    size_t bytes = 0;                      // how much the job writes: the biggest start first
    std::function<bool(std::string&)> run; // false with a message
    bool ok = true;
    std::string error;
    std::exception_ptr exception; // what ended the job, if anything did
};

// Runs every job once; returns when all are done. An exception of any type ends its job with the
// exception's message (or "unknown exception") as the error, never the program. Threads that cannot be
// started leave their share of the work to the others and to the calling thread.
void RunJobs(std::vector<Job>& jobs);

// Calls fn(begin, end) over consecutive ranges that cover [0, count), side by side when the ranges write
// enough bytes (`bytesPerItem` each, or work worth as much) to pay for threads; a range holds at least
// `minItems` items. The first exception thrown by fn, of any type, is thrown again once every range has
// finished.
void ParallelFor(size_t count, size_t bytesPerItem, const std::function<void(size_t, size_t)>& fn,
                 size_t minItems = 4096);

// Called before each helper thread of RunJobs starts (with its number from 0); what it throws counts as
// that thread failing to start. For tests; null (the default) for none.
using ThreadStartHook = void (*)(size_t helper);
void SetThreadStartHook(ThreadStartHook hook);

} // namespace HalvoViewer::Fbx
