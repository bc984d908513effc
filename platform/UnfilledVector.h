#pragma once

// Large-block vectors whose resize leaves new elements default-initialised, for arrays that are written in
// full right after they are sized: a value-initialising resize would write every byte twice, the first time
// on a single thread even when the real writes run on several (first writes to fresh memory are where the
// system clears its pages).

#include "platform/LargeMemory.h"

#include <new>
#include <utility>
#include <vector>

namespace HalvoViewer::Platform
{

template <class T> class UnfilledAllocator : public LargeAllocator<T>
{
public:
    using value_type = T;

    UnfilledAllocator() noexcept = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

    // Default-initialisation: no write at all for trivial types.
    template <class U> void construct(U* place) noexcept(noexcept(U()))
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const UnfilledAllocator<U>&) const noexcept { return true; }
};

template <class T> using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;

} // namespace HalvoViewer::Platform
