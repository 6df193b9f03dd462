/*
 * Exercises KernelNew and KernelDelete against the simulated pool: block contents, per-tag
 * accounting and a failed allocation.
 */
#include "driver/KernelNew.h"
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KernelNewTest, BlocksAreZeroFilledAndCarryTheDriverHeapTag) {
    // The baseline lets later checks compare differences, so blocks already live under the tag
    // don't matter.
    NtSim::PoolTagStats before = NtSim::PoolStats(PoolTag("PcNw"));
    auto* block = static_cast<BYTE*>(KernelNew(100, NonPagedPool));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<BYTE>(block, block + 100), std::vector<BYTE>(100, 0));
    NtSim::PoolTagStats during = NtSim::PoolStats(PoolTag("PcNw"));
    EXPECT_EQ(during.liveBlocks, before.liveBlocks + 1);
    EXPECT_EQ(during.liveBytes, before.liveBytes + 100);
    KernelDelete(block);
    // Deleting null must leave the live count unchanged.
    KernelDelete(nullptr);
    EXPECT_EQ(NtSim::PoolStats(PoolTag("PcNw")).liveBlocks, before.liveBlocks);
}

TEST(KernelNewTest, ExhaustedPoolGivesNull) {
    // Only the first allocation fails; the second must succeed with the plan still in scope.
    NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Nth(1));
    EXPECT_EQ(KernelNew(16, NonPagedPool), nullptr);
    void* second = KernelNew(16, PagedPool);
    EXPECT_NE(second, nullptr);
    KernelDelete(second);
}

} // namespace
