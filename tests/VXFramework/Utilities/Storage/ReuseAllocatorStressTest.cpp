/*
 * Has four threads take blocks from one pool, fill them with a tag and check the tag before giving
 * them back. A block handed to two holders at once would be overwritten by the second and counted
 * as corrupted.
 */
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace VX {
namespace {

struct Item {
    ULONG words[6];
};

TEST(ReuseAllocatorStress, ThreadSafePoolHandsEachBlockToOneHolderAtATime) {
    constexpr int kThreads = 4;
    constexpr int kHeld = 8;
    constexpr int kRounds = 5000;
    ReuseAllocator<Item, 4> pool(true);
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<Item*, ULONG>> held;
            for (int round = 0; round < kRounds; ++round) {
                auto* item = static_cast<Item*>(pool.Allocate(sizeof(Item)));
                // Tags do not repeat across threads or rounds: thread 2 in round 7 writes 2 * 5000
                // + 7 = 10007.
                ULONG tag = static_cast<ULONG>(t * kRounds + round);
                for (ULONG& w : item->words)
                    w = tag;
                held.emplace_back(item, tag);
                // Holding eight blocks keeps them exposed to the other threads for a while. The
                // last round also empties the list, whatever it holds.
                if (held.size() == kHeld || round == kRounds - 1) {
                    for (auto [h, written] : held) {
                        for (ULONG w : h->words)
                            if (w != written)
                                corrupted.fetch_add(1);
                        pool.Free(h);
                    }
                    held.clear();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(corrupted.load(), 0);
    // One thread alone holds 8 blocks at a time, and four together hold at most 32, so freed
    // blocks must have been reused.
    EXPECT_GE(pool.GetBlockCount(), static_cast<ULONG>(kHeld));
    EXPECT_LE(pool.GetBlockCount(), static_cast<ULONG>(kThreads * kHeld));
}

} // namespace
} // namespace VX
