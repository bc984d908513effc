#include "platform/LargeMemory.h"

#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace HalvoViewer::Platform
{

namespace
{

void* AllocateSmall(size_t bytes, size_t alignment)
{
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return ::operator new(bytes, std::align_val_t(alignment));
    return ::operator new(bytes);
}

void FreeSmall(void* block, size_t alignment) noexcept
{
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(block, std::align_val_t(alignment));
    else
        ::operator delete(block);
}

constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t(2) << 20;
// Freed blocks kept for reuse, never more than this many bytes in all.
constexpr size_t kKeptBytes = size_t(512) << 20;

// The mapped length of a block: rounded up to an eighth of its power of two, so that blocks of nearly
// the same size share one length and a freed block fits the next request of about its size.
size_t MappedBytes(size_t bytes)
{
    size_t power = kPageBytes;
    while (power <= bytes / 2)
        power *= 2;
    const size_t step = std::max(power / 8, kPageBytes);
    return (bytes + step - 1) / step * step;
}

void* MapBlock(size_t length)
{
#ifdef _WIN32
    // Fresh committed pages; huge pages need a privilege artists' accounts do not have.
    return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    // Map a little more, so that the block can start on a huge-page boundary, and give the rest back.
    const size_t reserved = length + kHugePageBytes - kPageBytes;
    void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    if (aligned > start)
        munmap(mapping, aligned - start);
    const size_t tail = reserved - (aligned - start) - length;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: where huge pages are off the block simply stays on ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#endif
}

void UnmapBlock(void* block, size_t length) noexcept
{
#ifdef _WIN32
    (void)length;
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, length);
#endif
}

struct KeptBlock
{
    void* block;
    size_t length;
};

// The pool of freed blocks and the blocks in use, under one lock. A block in use is known by its
// address, with the period it was taken in: what an import needs is what it took itself, not what
// the scenes of earlier imports still hold.
class KeptBlocks
{
public:
    // A kept block of exactly this length, now in use; null when there is none.
    void* Take(size_t length)
    {
        std::lock_guard lock(mutex_);
        for (size_t i = blocks_.size(); i-- > 0;)
        {
            if (blocks_[i].length == length)
            {
                void* block = blocks_[i].block;
                StartUse(block, length);
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                bytes_ -= length;
                return block;
            }
        }
        return nullptr;
    }

    // A freshly mapped block goes into use; throws std::bad_alloc when it cannot be recorded.
    void Mapped(void* block, size_t length)
    {
        std::lock_guard lock(mutex_);
        StartUse(block, length);
    }

    void Keep(void* block, size_t length) noexcept
    {
        std::lock_guard lock(mutex_);
        const auto used = inUse_.find(block);
        if (used != inUse_.end())
        {
            inUseBytes_ -= length;
            if (used->second == period_)
                periodBytes_ -= length;
            inUse_.erase(used);
        }
        try
        {
            blocks_.reserve(blocks_.size() + 1);
        }
        catch (const std::bad_alloc&)
        {
            UnmapBlock(block, length);
            return;
        }
        const size_t limit = Limit();
        if (length > limit)
        {
            UnmapBlock(block, length);
            return;
        }
        DropOldest(limit - length);
        blocks_.push_back({block, length});
        bytes_ += length;
    }

    void Settle() noexcept
    {
        std::lock_guard lock(mutex_);
        lastPeak_ = periodPeak_;
        ++period_;
        periodBytes_ = 0;
        periodPeak_ = 0;
        DropOldest(Limit());
    }

    LargeMemoryUse Use()
    {
        std::lock_guard lock(mutex_);
        return {inUseBytes_, periodPeak_, bytes_, Limit()};
    }

private:
    size_t Limit() const { return std::min(kKeptBytes, std::max(lastPeak_, periodPeak_)); }

    void StartUse(void* block, size_t length)
    {
        inUse_.emplace(block, period_);
        inUseBytes_ += length;
        periodBytes_ += length;
        periodPeak_ = std::max(periodPeak_, periodBytes_);
    }

    // Unmaps the blocks freed longest ago until at most `keep` bytes are left.
    void DropOldest(size_t keep) noexcept
    {
        size_t drop = 0;
        for (; bytes_ > keep; ++drop)
        {
            UnmapBlock(blocks_[drop].block, blocks_[drop].length);
            bytes_ -= blocks_[drop].length;
        }
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(drop));
    }

    std::mutex mutex_;
    std::vector<KeptBlock> blocks_; // oldest first
    size_t bytes_ = 0;
    std::unordered_map<void*, uint64_t> inUse_; // block: the period it was taken in
    size_t inUseBytes_ = 0;
    uint64_t period_ = 0;
    size_t periodBytes_ = 0;       // in use, taken since the last settle
    size_t periodPeak_ = 0;        // the most of those at one time
    size_t lastPeak_ = kKeptBytes; // of the period that the last settle ended; none before it
};

// Never destroyed: containers with static lifetime may still free blocks while the program ends.
KeptBlocks& Kept()
{
    static KeptBlocks* kept = new KeptBlocks;
    return *kept;
}

} // namespace

void* AllocateLarge(size_t bytes, size_t alignment)
{
    if (bytes < kLargeBlockBytes || !kLargeBlocksMapped)
        return AllocateSmall(bytes == 0 ? 1 : bytes, alignment);
    if (bytes > std::numeric_limits<size_t>::max() / 2)
        throw std::bad_alloc();
    const size_t length = MappedBytes(bytes);
    void* block = Kept().Take(length);
    if (block != nullptr)
        return block;
    block = MapBlock(length);
    if (block == nullptr)
        throw std::bad_alloc();
    try
    {
        Kept().Mapped(block, length);
    }
    catch (const std::bad_alloc&)
    {
        UnmapBlock(block, length);
        throw;
    }
    return block;
}

void FreeLarge(void* block, size_t bytes, size_t alignment) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < kLargeBlockBytes || !kLargeBlocksMapped)
    {
        FreeSmall(block, alignment);
        return;
    }
    Kept().Keep(block, MappedBytes(bytes));
}

void SettleLargeMemory() noexcept
{
    // Trimming is a courtesy to the system: when even that cannot get memory, the pool keeps its blocks.
    try
    {
        Kept().Settle();
    }
    catch (const std::bad_alloc&)
    {
    }
}

LargeMemoryUse GetLargeMemoryUse()
{
    return Kept().Use();
}

} // namespace HalvoViewer::Platform
