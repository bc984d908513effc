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

// Runs every job once; returns when all are done. An exception ends its job with the exception's
// message as the error, never the program.
void RunJobs(std::vector<Job>& jobs);

// Calls fn(begin, end) over consecutive ranges that cover [0, count), side by side when the ranges write
// enough bytes (`bytesPerItem` each, or work worth as much) to pay for threads; a range holds at least
// `minItems` items. The first exception thrown by fn is thrown again once every range has finished.
void ParallelFor(size_t count, size_t bytesPerItem, const std::function<void(size_t, size_t)>& fn,
                 size_t minItems = 4096);

} // namespace HalvoViewer::Fbx
