#include "platform/LargeMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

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

constexpr size_t kMB = size_t(1) << 20;

// A large block held for a while, as an import's arrays are.
class Held
{
public:
    explicit Held(size_t megabytes) : bytes_(megabytes * kMB), block_(AllocateLarge(bytes_, 16)) {}
    ~Held() { Free(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    void* block() const { return block_; }
    void Free()
    {
        if (block_ != nullptr)
            FreeLarge(block_, bytes_, 16);
        block_ = nullptr;
    }

private:
    size_t bytes_;
    void* block_;
};

struct UseInMB
{
    size_t inUse;
    size_t peak;
    size_t kept;
    size_t keptLimit;
    bool operator==(const UseInMB&) const = default;
};

std::ostream& operator<<(std::ostream& out, const UseInMB& use)
{
    return out << "in use " << use.inUse << ", peak " << use.peak << ", kept " << use.kept << ", limit "
               << use.keptLimit << " (MB)";
}

UseInMB Use()
{
    const LargeMemoryUse use = GetLargeMemoryUse();
    return {use.inUse / kMB, use.peak / kMB, use.kept / kMB, use.keptLimit / kMB};
}

// Two settles with nothing taken in between: a period that took nothing keeps nothing.
void StartWithAnEmptyPool()
{
    SettleLargeMemory();
    SettleLargeMemory();
    ASSERT_EQ(Use(), (UseInMB{0, 0, 0, 0}));
}

TEST(LargeMemory, ImportingTheSameSceneAgainFindsAllItsMemoryKept)
{
    if (!kLargeBlocksMapped)
        GTEST_SKIP() << "under AddressSanitizer every block comes from operator new";
    ASSERT_NO_FATAL_FAILURE(StartWithAnEmptyPool());

    // The first import: a 16 MB scene that stays, working arrays of 8 and 12 MB that go; a freed
    // block serves the next request of its size.
    auto scene = std::make_unique<Held>(16);
    Held first(8);
    Held second(12);
    const void* firstBlock = first.block();
    first.Free();
    Held third(8);
    EXPECT_EQ(third.block(), firstBlock);
    EXPECT_EQ(Use(), (UseInMB{36, 36, 0, 36}));
    std::set<const void*> known = {scene->block(), second.block(), third.block()};
    second.Free();
    third.Free();
    SettleLargeMemory();
    EXPECT_EQ(Use(), (UseInMB{16, 0, 20, 36}));

    // The same import twice more, each while the scene before it is on show, which is dropped
    // when the new one has come. The pool keeps what such an import takes and no more: in the
    // second round every block comes from it.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        auto next = std::make_unique<Held>(16);
        Held a(8);
        Held b(12);
        Held c(8);
        EXPECT_EQ(Use(), (UseInMB{60, 44, 0, 44}));
        const std::set<const void*> blocks = {next->block(), a.block(), b.block(), c.block()};
        if (round == 1)
        {
            EXPECT_TRUE(std::includes(known.begin(), known.end(), blocks.begin(), blocks.end()));
        }
        known.insert(blocks.begin(), blocks.end());
        a.Free();
        b.Free();
        c.Free();
        scene = std::move(next);
        SettleLargeMemory();
        EXPECT_EQ(Use(), (UseInMB{16, 0, 44, 44}));
    }
    scene.reset();
    SettleLargeMemory();
    SettleLargeMemory();
}

TEST(LargeMemory, SmallerImportGivesBackWhatItDoesNotNeedOldestFirst)
{
    if (!kLargeBlocksMapped)
        GTEST_SKIP() << "under AddressSanitizer every block comes from operator new";
    ASSERT_NO_FATAL_FAILURE(StartWithAnEmptyPool());
    Held first(8);
    Held second(12);
    Held third(16);
    first.Free();
    second.Free();
    third.Free();
    SettleLargeMemory();
    EXPECT_EQ(Use(), (UseInMB{0, 0, 36, 36}));

    // A small import: while it runs the pool stays within the last period's need, and once it
    // has settled, within its own; the blocks freed longest ago go first.
    Held small(2);
    const void* smallBlock = small.block();
    small.Free();
    EXPECT_EQ(Use(), (UseInMB{0, 2, 30, 36})); // the 8 MB block went
    SettleLargeMemory();
    EXPECT_EQ(Use(), (UseInMB{0, 0, 2, 2}));
    Held smallAgain(2);
    EXPECT_EQ(smallAgain.block(), smallBlock);
    smallAgain.Free();

    // A bigger import raises the bound while it runs.
    Held big(40);
    big.Free();
    EXPECT_EQ(Use(), (UseInMB{0, 40, 40, 40}));
    SettleLargeMemory();
    EXPECT_EQ(Use(), (UseInMB{0, 0, 40, 40}));
    SettleLargeMemory();
    EXPECT_EQ(Use(), (UseInMB{0, 0, 0, 0}));
}

TEST(LargeMemory, NoMoreThanTheBoundIsEverKept)
{
    if (!kLargeBlocksMapped)
        GTEST_SKIP() << "under AddressSanitizer every block comes from operator new";
    ASSERT_NO_FATAL_FAILURE(StartWithAnEmptyPool());
    // Mapped but never touched: this costs address space only.
    Held huge(576);
    huge.Free();
    EXPECT_EQ(Use(), (UseInMB{0, 576, 0, 512}));
    Held a(192);
    Held b(192);
    Held c(192);
    a.Free();
    b.Free();
    c.Free(); // the oldest, a, makes room
    EXPECT_EQ(Use(), (UseInMB{0, 576, 384, 512}));
    SettleLargeMemory();
    SettleLargeMemory();
    EXPECT_EQ(Use().kept, 0u);
}

} // namespace
