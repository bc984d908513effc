#include "tests/support/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// 0: nothing armed. The armed size is taken back by the allocation that fails.
std::atomic<size_t> armedBytes{0};
std::atomic<bool> failed{false};

} // namespace

void* operator new(size_t bytes)
{
    size_t armed = bytes;
    if (bytes != 0 && armedBytes.compare_exchange_strong(armed, 0))
    {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(bytes != 0 ? bytes : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace HalvoViewer::Testing
{

FailingAllocation::FailingAllocation(size_t bytes)
{
    failed = false;
    armedBytes = bytes;
}

FailingAllocation::~FailingAllocation()
{
    armedBytes = 0;
}

bool FailingAllocation::Failed() const
{
    return failed;
}

} // namespace HalvoViewer::Testing
