#pragma once

// Memory for big arrays: decoded file arrays, vertex and index data. A block of a megabyte or more is
// taken straight from the system and, where the system offers them, backed by huge pages, so that filling
// a freshly imported 100 MB mesh costs a few dozen page faults instead of tens of thousands. Smaller
// blocks come from the ordinary heap.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace HalvoViewer::Platform
{

// Blocks from this size on are mapped by the system; below it they come from operator new.
inline constexpr size_t kLargeBlockBytes = size_t(1) << 20;

// Under AddressSanitizer every block comes from operator new, so that the sanitizer checks every access.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLargeBlocksMapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLargeBlocksMapped = false;
#else
inline constexpr bool kLargeBlocksMapped = true;
#endif
#else
inline constexpr bool kLargeBlocksMapped = true;
#endif

// A block of at least `bytes` aligned to `alignment` (at most the system page size); throws
// std::bad_alloc when the memory cannot be had. Free it with FreeLarge and the same size and alignment.
void* AllocateLarge(size_t bytes, size_t alignment);
void FreeLarge(void* block, size_t bytes, size_t alignment) noexcept;

// Freed large blocks are kept for reuse: the next import of a scene (an artist sends the same model
// again and again) then finds its memory already mapped and backed. The viewer stays open for hours
// beside the modelling tool, so the pool keeps no more than an import needs. SettleLargeMemory cuts
// the program's time into periods; it is called when an import has finished and its working data is
// gone. What a period needs is the most bytes of large blocks it took itself that were in use at one
// time (blocks that earlier periods took, such as the scene on show, do not count). The pool keeps
// at most what the last finished period needed, or the present one when that is more, and never
// more than 512 MB; beyond that it gives blocks back to the system, those freed longest ago first.
// Before the first settle only the 512 MB bound applies.
void SettleLargeMemory() noexcept;

// Settles when it goes: held by an import thread for the whole of a load.
class LargeMemorySettler
{
public:
    LargeMemorySettler() = default;
    ~LargeMemorySettler() { SettleLargeMemory(); }
    LargeMemorySettler(const LargeMemorySettler&) = delete;
    LargeMemorySettler& operator=(const LargeMemorySettler&) = delete;
};

// Bytes of system-mapped large blocks (in their mapped lengths): all in use; the most in use at one
// time of those taken since the last settle; kept in the pool; the most the pool may keep now.
struct LargeMemoryUse
{
    size_t inUse = 0;
    size_t peak = 0;
    size_t kept = 0;
    size_t keptLimit = 0;
};
LargeMemoryUse GetLargeMemoryUse();

// The standard allocator interface over AllocateLarge, for containers that may grow big.
template <class T> class LargeAllocator
{
public:
    using value_type = T;

    LargeAllocator() noexcept = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLarge(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* block, size_t count) noexcept { FreeLarge(block, count * sizeof(T), alignof(T)); }

    template <class U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T>>;

// An uninitialised scratch block of bytes from AllocateLarge, freed with its owner.
class LargeBuffer
{
public:
    explicit LargeBuffer(size_t bytes)
        : bytes_(bytes), data_(static_cast<unsigned char*>(AllocateLarge(bytes, 16)))
    {
    }
    ~LargeBuffer() { FreeLarge(data_, bytes_, 16); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    unsigned char* data() { return data_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_;
    unsigned char* data_;
};

} // namespace HalvoViewer::Platform
