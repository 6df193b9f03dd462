/*
 * Runs several threads that allocate and free pool blocks under one shared tag, then checks that
 * the tag's figures add up. The figures are read after the threads are joined, so they are final.
 */
#include "platform/nt/Pool.h"
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(PoolConcurrencyTest, AccountingBalancesWhenThreadsAllocateAndFreeAtOnce) {
    constexpr ULONG Tag = PoolTag("TsCc");
    constexpr int Threads = 4;
    constexpr int Blocks = 64;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int round = 0; round < 20; ++round) {
                void* blocks[Blocks];
                for (int i = 0; i < Blocks; ++i) {
                    // The size differs by thread, from 8 to 11 bytes, so a byte count credited to
                    // the wrong block would leave liveBytes off zero.
                    blocks[i] = ExAllocatePoolWithTag(NonPagedPool, 8 + t, Tag);
                    ASSERT_NE(blocks[i], nullptr);
                }
                for (void* block : blocks)
                    ExFreePoolWithTag(block, Tag);
            }
        });
    for (auto& thread : threads)
        thread.join();
    NtSim::PoolTagStats stats = NtSim::PoolStats(Tag);
    EXPECT_EQ(stats.liveBlocks, 0u);
    EXPECT_EQ(stats.liveBytes, 0u);
    // 4 threads, 20 rounds and 64 blocks make 5120 allocations.
    EXPECT_EQ(stats.allocations, static_cast<ULONG64>(Threads * 20 * Blocks));
    EXPECT_EQ(stats.frees, stats.allocations);
    // A thread holds its 64 blocks together before freeing them, so the peak is at least 64. It
    // cannot pass 256, when all four hold theirs at once.
    EXPECT_GE(stats.peakBlocks, static_cast<ULONG64>(Blocks));
    EXPECT_LE(stats.peakBlocks, static_cast<ULONG64>(Threads * Blocks));
}

} // namespace
