/*
 * Allocates, shrinks, regrows and breaks a pool of zeroed per-sub-stream blocks, and checks after
 * each call which blocks survived and how large they are. A block holds the frames plus a mirror
 * of overhang − 1 frames, rounded up to the pool's granularity. The expected sizes are worked out
 * by hand, and the simulated kernel pool's counters for one tag show whether a call really
 * allocated or freed. The last test maps addresses inside the blocks back to a frame and a byte
 * offset.
 */
#include "driver/ring/BufferPool.h"
#include "platform/base/Status.h"
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr ULONG Tag = PoolTag("XiMw");

class BufferPoolTest : public testing::Test {
protected:
    // Asks beyond the current count, up to MaxSubStreams, so a block left behind after a shrink or
    // a failure would show up here.
    std::vector<BYTE*> Blocks() const {
        std::vector<BYTE*> blocks;
        for (ULONG i = 0; i < BufferPool::MaxSubStreams; ++i)
            if (pool.Block(i) != nullptr)
                blocks.push_back(pool.Block(i));
        return blocks;
    }

    // Walks the allocated size, not just the part in use, so the unused tail of a kept block must
    // be zero too.
    bool AllZero() const {
        for (ULONG i = 0; i < pool.SubStreamCount(); ++i)
            for (ULONG b = 0; b < pool.BlockBytes(i); ++b)
                if (pool.Block(i)[b] != 0)
                    return false;
        return true;
    }

    // Dirties the blocks before the next Allocate. Without it AllZero would pass on a kept block
    // that was never cleared again.
    void Scribble() {
        for (ULONG i = 0; i < pool.SubStreamCount(); ++i)
            std::fill_n(pool.Block(i), pool.BlockBytes(i), 0x5A);
    }

    // Declared before the pool, which holds its address, so it is destroyed after the pool.
    TypedPoolAllocator allocator{NonPagedPool, Tag};
    // Granularity 1 makes a block exactly as long as its contents, so the tables can state plain
    // products.
    BufferPool pool{&allocator, 1};
};

TEST_F(BufferPoolTest, AllocateKeepsBlocksThatFitAndReallocatesAllOnGrowth) {
    struct Step {
        const char* what;
        ULONG frames, count;
        std::vector<ULONG> frameBytes;
        ULONG overhang;
        bool kept;
        std::vector<ULONG> blockBytes;
        ULONG storedOverhang;
    };
    // Sizes are (frames + overhang − 1) × frame bytes: the first step gives (100 + 9) × 4 = 436
    // and 109 × 6 = 654. A kept step still reports the old, larger size. One block that no longer
    // fits, or one sub-stream more, makes all of them new.
    const Step steps[] = {
        {"first allocation", 100, 2, {4, 6}, 10, false, {436, 654}, 9},
        {"same count, fewer frames", 50, 2, {4, 6}, 10, true, {436, 654}, 9},
        {"smaller frames and overhang", 50, 2, {2, 6}, 1, true, {436, 654}, 0},
        {"more frames", 200, 2, {4, 6}, 1, false, {800, 1200}, 0},
        {"a larger frame in one sub-stream", 200, 2, {4, 8}, 1, false, {800, 1600}, 0},
        {"a sub-stream more", 200, 3, {4, 8, 2}, 1, false, {800, 1600, 400}, 0},
        {"overhang 0 counts as 1", 100, 3, {4, 8, 2}, 0, true, {800, 1600, 400}, 0},
        {"overhang above frames is cut to frames", 10, 3, {4, 8, 2}, 50, true, {800, 1600, 400}, 9},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::vector<BYTE*> before = Blocks();
        const ULONG64 allocations = NtSim::PoolStats(Tag).allocations;
        Scribble();
        // Allocate takes a writable array and may change its sizes, so it gets a copy of the
        // table's row.
        std::vector<ULONG> frameBytes = s.frameBytes;
        ASSERT_EQ(pool.Allocate(s.frames, s.count, frameBytes.data(), s.overhang), S_OK);
        EXPECT_EQ(pool.Frames(), s.frames);
        EXPECT_EQ(pool.SubStreamCount(), s.count);
        EXPECT_EQ(pool.Overhang(), s.storedOverhang);
        for (ULONG i = 0; i < s.count; ++i) {
            EXPECT_EQ(pool.FrameBytes(i), s.frameBytes[i]);
            EXPECT_EQ(pool.BlockBytes(i), s.blockBytes[i]);
        }
        // An index just past the last sub-stream answers 0.
        EXPECT_EQ(pool.FrameBytes(s.count), 0u);
        EXPECT_TRUE(AllZero());
        if (s.kept) {
            EXPECT_EQ(Blocks(), before);
            EXPECT_EQ(NtSim::PoolStats(Tag).allocations, allocations);
        } else {
            // The counter rises by the full count, which shows that blocks that would still have
            // fitted were replaced as well.
            EXPECT_EQ(NtSim::PoolStats(Tag).allocations, allocations + s.count);
        }
        EXPECT_EQ(NtSim::PoolStats(Tag).liveBlocks, s.count);
    }

    // A count that shrinks frees the blocks beyond it and keeps the others.
    BYTE* first = pool.Block(0);
    // 100 × 4 = 400 bytes fit in the 1600 the first block already has, so its address must not
    // change.
    ULONG one[] = {4};
    ASSERT_EQ(pool.Allocate(100, 1, one, 1), S_OK);
    EXPECT_EQ(pool.Block(0), first);
    EXPECT_EQ(NtSim::PoolStats(Tag).liveBlocks, 1u);

    // One frame releases everything.
    ASSERT_EQ(pool.Allocate(1, 1, one, 1), S_OK);
    EXPECT_EQ(pool.SubStreamCount(), 0u);
    EXPECT_EQ(pool.Frames(), 0u);
    EXPECT_EQ(pool.Overhang(), 0u);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(NtSim::PoolStats(Tag).liveBlocks, 0u);
}

TEST_F(BufferPoolTest, ZeroCountAndFrameSizesCountAsOneAndGranularityRoundsUp) {
    // The size of 0 is raised to 1 in the caller's own array, and the count of 0 is taken as one
    // sub-stream: 10 frames × 1 byte = 10.
    ULONG frameBytes[] = {0};
    ASSERT_EQ(pool.Allocate(10, 0, frameBytes, 1), S_OK);
    EXPECT_EQ(pool.SubStreamCount(), 1u);
    EXPECT_EQ(frameBytes[0], 1u);
    EXPECT_EQ(pool.BlockBytes(0), 10u);

    BufferPool pages(&allocator, 4096);
    // 12 × 300 = 3600 rounds up to one page, while 4096 × 300 is already a multiple and stays as
    // it is.
    ULONG sizes[] = {12, 4096};
    ASSERT_EQ(pages.Allocate(300, 2, sizes, 1), S_OK);
    EXPECT_EQ(pages.BlockBytes(0), 4096u);
    EXPECT_EQ(pages.BlockBytes(1), 4096u * 300);
    ASSERT_EQ(pages.Allocate(342, 2, sizes, 1), S_OK); // 12 × 342 needs a second page
    EXPECT_EQ(pages.BlockBytes(0), 8192u);
    EXPECT_EQ(pages.BlockBytes(1), 4096u * 342);
}

// A refused argument leaves the old blocks in place, unlike a failed allocation, which gives them
// up.
TEST_F(BufferPoolTest, BadArgumentsChangeNothing) {
    ULONG frameBytes[33];
    std::fill(std::begin(frameBytes), std::end(frameBytes), 4);
    ASSERT_EQ(pool.Allocate(64, 2, frameBytes, 1), S_OK);
    const std::vector<BYTE*> before = Blocks();
    EXPECT_EQ(pool.Allocate(64, 33, frameBytes, 1), E_FAIL);
    EXPECT_EQ(pool.Allocate(64, 2, nullptr, 1), E_FAIL);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(pool.Frames(), 64u);
    EXPECT_EQ(pool.SubStreamCount(), 2u);
}

TEST_F(BufferPoolTest, FailuresReleaseEverything) {
    ULONG frameBytes[] = {4, 4, 4};
    ASSERT_EQ(pool.Allocate(64, 2, frameBytes, 1), S_OK);
    {
        // Growing from two to three sub-streams replaces all blocks, so the fault strikes partway
        // through. The block already obtained must go as well as the old ones.
        NtSim::ScopedPoolFault fault(Tag, NtSim::FaultPlan::Nth(2));
        EXPECT_EQ(pool.Allocate(64, 3, frameBytes, 1), E_OUTOFMEMORY);
    }
    EXPECT_EQ(pool.SubStreamCount(), 0u);
    EXPECT_EQ(pool.Frames(), 0u);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(NtSim::PoolStats(Tag).liveBlocks, 0u);

    // A block above 32 bits is refused the same way, before anything is allocated.
    ASSERT_EQ(pool.Allocate(64, 2, frameBytes, 1), S_OK);
    // The second block would need 0x10000 × 0x10000 = 2^32 bytes, one more than a ULONG can hold.
    // The first, 128 × 0x10000, would fit.
    ULONG huge[] = {128, 0x10000};
    EXPECT_EQ(pool.Allocate(0x10000, 2, huge, 1), E_OUTOFMEMORY);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(NtSim::PoolStats(Tag).liveBlocks, 0u);
}

TEST_F(BufferPoolTest, LocateFindsFrameAndOffsetOfAnAddress) {
    ULONG frameBytes[] = {4, 6};
    ASSERT_EQ(pool.Allocate(10, 2, frameBytes, 4), S_OK); // 3 mirrored frames
    // Starting values that no correct answer has, so both outputs must really be written.
    ULONG frame = 99;
    ULONG subStream = 99;
    // Byte 33 of 6-byte frames is frame 5, offset 3. The offset is the return value, and failure
    // is the negative E_FAIL.
    EXPECT_EQ(pool.Locate(pool.Block(1) + 6 * 5 + 3, frame, subStream), 3);
    EXPECT_EQ(frame, 5u);
    EXPECT_EQ(subStream, 1u);
    // Byte 45 lies in frame 11 of the block, which mirrors frame 11 − 10 = 1.
    EXPECT_EQ(pool.Locate(pool.Block(0) + 4 * 11 + 1, frame, subStream), 1); // mirror of frame 1
    EXPECT_EQ(frame, 1u);
    EXPECT_EQ(subStream, 0u);
    // Ten frames and three mirrored ones make 52 bytes, so this is the first address past the
    // block.
    EXPECT_EQ(pool.Locate(pool.Block(0) + 4 * 13, frame, subStream), E_FAIL);
    int elsewhere = 0;
    EXPECT_EQ(pool.Locate(&elsewhere, frame, subStream), E_FAIL);
}

} // namespace
