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
