#include "platform/LargeMemory.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

using namespace HalvoViewer::Platform;

namespace
{

TEST(LargeMemory, BlocksOfEverySizeAreAlignedAndWhollyUsable)
{
    const size_t sizes[] = {
        0, 1, 4096, kLargeBlockBytes - 1, kLargeBlockBytes, (size_t(3) << 20) + 17, size_t(40) << 20};
    for (size_t alignment : {size_t(8), size_t(16), size_t(64)})
    {
        for (size_t bytes : sizes)
        {
            SCOPED_TRACE(testing::Message() << bytes << " bytes aligned to " << alignment);
            auto* block = static_cast<unsigned char*>(AllocateLarge(bytes, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            for (size_t i = 0; i < bytes; i += 4093)
                block[i] = static_cast<unsigned char>(i * 7);
            if (bytes > 0)
                block[bytes - 1] = 0xA5;
            bool intact = true;
            for (size_t i = 0; i + 1 < bytes; i += 4093)
                intact = intact && block[i] == static_cast<unsigned char>(i * 7);
            EXPECT_TRUE(intact);
            if (bytes > 0)
            {
                EXPECT_EQ(block[bytes - 1], 0xA5);
            }
            FreeLarge(block, bytes, alignment);
        }
    }
}

TEST(LargeMemory, FreedBlockServesTheNextRequestOfAboutItsSize)
{
    if (!kLargeBlocksMapped)
        GTEST_SKIP() << "under AddressSanitizer every block comes from operator new";
    const size_t bytes = (size_t(24) << 20) - 100000;
    void* first = AllocateLarge(bytes, 16);
    std::memset(first, 1, bytes);
    FreeLarge(first, bytes, 16);
    // A slightly bigger request fits the kept block; a much smaller one must not take it.
    void* small = AllocateLarge(bytes / 4, 16);
    EXPECT_NE(small, first);
    void* again = AllocateLarge(bytes + 1000, 16);
    EXPECT_EQ(again, first);
    std::memset(again, 2, bytes + 1000);
    FreeLarge(again, bytes + 1000, 16);
    FreeLarge(small, bytes / 4, 16);
}

TEST(LargeMemory, VectorGrowsAcrossTheLargeBlockSize)
{
    LargeVector<uint32_t> values;
    const uint32_t count = 3 * kLargeBlockBytes / sizeof(uint32_t);
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(i * 2654435761u);
    ASSERT_EQ(values.size(), count);
    bool intact = true;
    for (uint32_t i = 0; i < count; ++i)
        intact = intact && values[i] == i * 2654435761u;
    EXPECT_TRUE(intact);
    LargeVector<uint32_t> copy = values;
    values.clear();
    values.shrink_to_fit();
    EXPECT_EQ(copy.back(), (count - 1) * 2654435761u);
}

} // namespace
