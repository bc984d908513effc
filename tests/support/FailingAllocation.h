#pragma once

// Makes one allocation fail on purpose. The source file replaces the global operator new of the test
// program it is built into (and only there: it is no part of the test support library), which then
// behaves as the usual one until a failure is armed.

#include <cstddef>

namespace HalvoViewer::Testing
{

// While an instance lives, the first allocation of exactly `bytes` bytes through the global operator
// new (on any thread) throws std::bad_alloc; later ones succeed.
class FailingAllocation
{
public:
    explicit FailingAllocation(size_t bytes);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // True once the armed allocation has failed.
    bool Failed() const;
};

} // namespace HalvoViewer::Testing
