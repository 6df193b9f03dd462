#include "VXFramework/Utilities/Storage/ReuseAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace VX {
namespace {

struct Param {
    double x;
    ULONG flags;
};

TEST(ReuseAllocatorTest, FreedBlocksAreReusedMostRecentFirst) {
    ReuseAllocator<Param, 4> pool(false);
    void* first = pool.Allocate(sizeof(Param));
    void* second = pool.Allocate(sizeof(Param));
    void* third = pool.Allocate(sizeof(Param));
    EXPECT_EQ(pool.GetBlockCount(), 3u);
    pool.Free(second);
    EXPECT_EQ(pool.Allocate(sizeof(Param)), second);
    pool.Free(first);
    pool.Free(third);
    EXPECT_EQ(pool.Allocate(sizeof(Param)), third);
    EXPECT_EQ(pool.Allocate(sizeof(Param)), first);
    EXPECT_EQ(pool.GetBlockCount(), 3u);
    for (void* p : {first, second, third}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        pool.Free(p);
    }
    // All free: the pool keeps its blocks, the count stays at its peak.
    EXPECT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(pool.Allocate(sizeof(Param)), third);
}

TEST(ReuseAllocatorTest, OtherSizesGoToTheHeapAndLeaveThePoolAlone) {
    ReuseAllocator<Param, 4> pool(false);
    void* pooled = pool.Allocate(sizeof(Param));
    pool.Free(pooled);
    // A subclass without a pool of its own: a heap block that Free gives back to the heap
    // (ASan reports a leak or a bad free otherwise).
    auto* bigger = static_cast<char*>(pool.Allocate(sizeof(Param) + 24));
    std::memset(bigger, 0x5A, sizeof(Param) + 24);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    pool.Free(bigger);
    // The free stack is untouched: the next pooled allocation is still the freed block.
    EXPECT_EQ(pool.Allocate(sizeof(Param)), pooled);
    void* tiny = pool.Allocate(1);
    pool.Free(tiny);
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
}

TEST(ReuseAllocatorTest, DestructionFreesBlocksStillInUse) {
    auto* pool = new ReuseAllocator<Param, 4>(false);
    for (int i = 0; i < 9; ++i)
        static_cast<Param*>(pool->Allocate(sizeof(Param)))->flags = static_cast<ULONG>(i);
    EXPECT_EQ(pool->GetBlockCount(), 9u);
    delete pool; // LeakSanitizer reports any block left behind
}

// A class routed through its own pool, and a subclass that is not.
class Pooled : public PoolAllocated<Pooled> {
public:
    virtual ~Pooled() = default;
    ULONG value = 0;
};
class Larger : public Pooled {
public:
    double extra[4] = {};
};

TEST(ReuseAllocatorTest, PoolAllocatedClassesReuseTheirBlocks) {
    ULONG blocks = Pooled::Pool().GetBlockCount();
    Pooled* a = new Pooled();
    Pooled* b = new Pooled();
    delete a;
    Pooled* c = new Pooled();
    EXPECT_EQ(c, a);
    Pooled* subclass = new Larger();
    delete subclass;
    delete b;
    delete c;
    EXPECT_EQ(Pooled::Pool().GetBlockCount(), blocks + 2);
}

} // namespace
} // namespace VX
