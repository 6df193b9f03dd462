/*
 * Checks the pool allocator together with the controls a test has over it: figures kept per tag,
 * planned allocation failures, the leak report and the stops on misuse. Most tests allocate under
 * a tag, compare that tag's figures and free what they took, since a block left over would also
 * show in the report that a later test expects to be empty. Fault plans are global state, so each
 * is ended by a scope or by ClearPoolFaultPlans. The death tests run the fatal call in a child
 * process, which leaves the parent's blocks as they were.
 */
#include "platform/nt/Pool.h"
#include "platform/nt/Irql.h"
#include "platform/nt/PoolControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using NtSim::FaultPlan;
using NtSim::PoolStats;

namespace {

// Every test uses tags of its own, so figures of one test never mix with another's.
constexpr ULONG TagA = PoolTag("TsAa");
// Several tests use TagA and TagB, so they compare live counts or differences rather than totals
// since the start of the run.
constexpr ULONG TagB = PoolTag("TsBb");

TEST(PoolTest, TagIsFourCharactersFirstInLowestByte) {
    // The first character lands in the lowest byte: 'P' is 0x50, 'c' 0x63, 'N' 0x4E and 'w' 0x77,
    // which gives 0x774E6350.
    static_assert(PoolTag("PcNw") == 0x774E6350);
    EXPECT_EQ(NtSim::TagName(PoolTag("PcNw")), "PcNw");
    EXPECT_EQ(NtSim::TagName(PoolTag("Urb ")), "Urb ");
}

TEST(PoolTest, BlocksAreFilledWithAPatternAndAccountedPerTag) {
    // These hide the file's tags of the same names. The exact totals below need tags that no other
    // test has used.
    constexpr ULONG TagA = PoolTag("TsFa");
    constexpr ULONG TagB = PoolTag("TsFb");
    auto* small = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, 10, TagA));
    // A request for zero bytes still gives a block with an address of its own. It counts as a live
    // block of 0 bytes and has to be freed.
    void* empty = ExAllocatePoolWithTag(NonPagedPool, 0, TagA);
    auto* large = static_cast<BYTE*>(ExAllocatePoolWithTag(PagedPool, 100, TagA));
    void* other = ExAllocatePoolWithTag(NonPagedPool, 7, TagB);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(small, empty);
    EXPECT_EQ(std::vector<BYTE>(small, small + 10), std::vector<BYTE>(10, 0xC5));
    EXPECT_EQ(std::vector<BYTE>(large, large + 100), std::vector<BYTE>(100, 0xC5));

    NtSim::PoolTagStats a = PoolStats(TagA);
    EXPECT_EQ(a.liveBlocks, 3u);
    // 10 + 0 + 100 bytes. TagB's 7 bytes must not appear here.
    EXPECT_EQ(a.liveBytes, 110u);
    EXPECT_EQ(a.allocations, 3u);
    EXPECT_EQ(PoolStats(TagB).liveBytes, 7u);

    ExFreePoolWithTag(large, TagA);
    // No tag is given, so the allocator has to charge the free to the tag stored with the block.
    ExFreePool(small);
    a = PoolStats(TagA);
    // The zero-byte block is what remains: one live block, no bytes. The peaks keep their values
    // from before the frees.
    EXPECT_EQ(a.liveBlocks, 1u);
    EXPECT_EQ(a.liveBytes, 0u);
    EXPECT_EQ(a.peakBlocks, 3u);
    EXPECT_EQ(a.peakBytes, 110u);
    EXPECT_EQ(a.frees, 2u);

    NtSim::ResetPoolPeaks();
    // A reset sets the peak to what is live now, the one empty block, and not to zero.
    EXPECT_EQ(PoolStats(TagA).peakBlocks, 1u);
    ExFreePoolWithTag(empty, TagA);
    ExFreePoolWithTag(other, TagB);
    EXPECT_EQ(PoolStats(TagA).liveBlocks, 0u);
    EXPECT_EQ(PoolStats(TagB).liveBlocks, 0u);
    EXPECT_EQ(PoolStats(PoolTag("None")).allocations, 0u);
}

struct PlanCase {
    const char* name;
    FaultPlan plan;
    std::set<int> failing; // call numbers, from 1, among the first 8
};

TEST(PoolTest, FaultPlansFailExactlyThePlannedCallsOfTheirTag) {
    // Both ends of a Calls range count, so 2 to 4 fails three calls. Fractions 0 and 1 are the
    // limits at which the seed makes no difference.
    const PlanCase cases[] = {
        {"never", FaultPlan::Never(), {}},
        {"first call", FaultPlan::Nth(1), {1}},
        {"third call", FaultPlan::Nth(3), {3}},
        {"calls 2 to 4", FaultPlan::Calls(2, 4), {2, 3, 4}},
        {"from call 6 on", FaultPlan::Calls(6, FaultPlan::LastCall), {6, 7, 8}},
        {"every call", FaultPlan::Always(), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"fraction 0", FaultPlan::Fraction(0, 7), {}},
        {"fraction 1", FaultPlan::Fraction(1, 7), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls made before the plan is set do not count.
        ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPool, 4, TagA), TagA);
        NtSim::ScopedPoolFault fault(TagA, c.plan);
        // Failures add up over the cases, so each case compares the growth.
        ULONG64 failuresBefore = PoolStats(TagA).failures;
        std::set<int> failed;
        for (int call = 1; call <= 8; ++call) {
            // A TagB block before each TagA call shows that the plan spares other tags and does
            // not count them. If it did count them, the third call would be the TagB block of
            // round 2.
            void* untouched = ExAllocatePoolWithTag(NonPagedPool, 4, TagB);
            ASSERT_NE(untouched, nullptr);
            ExFreePoolWithTag(untouched, TagB);
            void* block = ExAllocatePoolWithTag(NonPagedPool, 4, TagA);
            if (block == nullptr)
                failed.insert(call);
            else
                ExFreePoolWithTag(block, TagA);
        }
        EXPECT_EQ(failed, c.failing);
        EXPECT_EQ(PoolStats(TagA).failures - failuresBefore, c.failing.size());
        EXPECT_EQ(PoolStats(TagA).liveBlocks, 0u);
    }
    // The last scoped plan has ended with the loop, so the tag allocates again.
    void* after = ExAllocatePoolWithTag(NonPagedPool, 4, TagA);
    EXPECT_NE(after, nullptr);
    ExFreePoolWithTag(after, TagA);
}

// Records which calls fail under the plan. The scoped fault starts the numbering and the random
// sequence anew for each pattern, and freeing each block at once leaves nothing behind.
std::vector<bool> Pattern(const FaultPlan& plan, int calls) {
    NtSim::ScopedPoolFault fault(TagA, plan);
    std::vector<bool> failed;
    for (int i = 0; i < calls; ++i) {
        void* block = ExAllocatePoolWithTag(NonPagedPool, 1, TagA);
        failed.push_back(block == nullptr);
        if (block != nullptr)
            ExFreePoolWithTag(block, TagA);
    }
    return failed;
}

TEST(PoolTest, SeededFractionRepeatsForItsSeedAndFailsAboutThatShare) {
    std::vector<bool> first = Pattern(FaultPlan::Fraction(0.25, 42), 2000);
    EXPECT_EQ(Pattern(FaultPlan::Fraction(0.25, 42), 2000), first);
    EXPECT_NE(Pattern(FaultPlan::Fraction(0.25, 43), 2000), first);
    auto failures = std::count(first.begin(), first.end(), true);
    // A quarter of 2000 calls is 500. The bounds leave 100 on either side, about five standard
    // deviations, and the fixed seed makes the result the same on each run.
    EXPECT_GT(failures, 400);
    EXPECT_LT(failures, 600);
}

TEST(PoolTest, APlanOverEveryTagNumbersAllAllocationsTogether) {
    // One counter runs over all tags, so calls 2 and 3 fail whatever their tags are: the TagB
    // block and the second TagA block.
    NtSim::SetPoolFaultPlanForEveryTag(FaultPlan::Calls(2, 3));
    void* blocks[4];
    ULONG tags[4] = {TagA, TagB, TagA, PoolTag("TsCc")};
    for (int i = 0; i < 4; ++i)
        blocks[i] = ExAllocatePoolWithTag(NonPagedPool, 4, tags[i]);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    {
        NtSim::SetPoolFaultPlanForEveryTag(FaultPlan::Always());
        // Lifts the faults until the end of this block, even against a plan that fails every call.
        nt::PoolFaultExemption exempt;
        void* layers = ExAllocatePoolWithTag(NonPagedPool, 4, TagA);
        EXPECT_NE(layers, nullptr) << "the layer's own allocations are exempt";
        ExFreePoolWithTag(layers, TagA);
    }
    NtSim::ClearPoolFaultPlans();
    void* after = ExAllocatePoolWithTag(NonPagedPool, 4, TagB);
    EXPECT_NE(after, nullptr);
    ExFreePoolWithTag(after, TagB);
    // Only the first and the last allocation succeeded, so there are two blocks to free.
    ExFreePoolWithTag(blocks[0], TagA);
    ExFreePoolWithTag(blocks[3], PoolTag("TsCc"));
}

TEST(PoolTest, ClearingThePlansRestoresEveryTag) {
    NtSim::SetPoolFaultPlan(TagA, FaultPlan::Always());
    // With two plans set, the loop below shows that clearing ends both and not just the latest.
    NtSim::SetPoolFaultPlan(TagB, FaultPlan::Always());
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 1, TagA), nullptr);
    NtSim::ClearPoolFaultPlans();
    for (ULONG tag : {TagA, TagB}) {
        void* block = ExAllocatePoolWithTag(NonPagedPool, 1, tag);
        EXPECT_NE(block, nullptr);
        ExFreePoolWithTag(block, tag);
    }
}

TEST(PoolTest, ReportNamesTagCountBytesAndSiteOfALeak) {
    // Needs a pool with no live block, so any earlier test in this process that leaks also breaks
    // this one.
    EXPECT_EQ(NtSim::PoolReport(), "");
    void* first = ExAllocatePoolWithTag(NonPagedPool, 24, PoolTag("LkTs"));
    void* second = ExAllocatePoolWithTag(NonPagedPool, 40, PoolTag("LkTs"));
    std::string report = NtSim::PoolReport();
    // The line sums up the tag: 24 + 40 bytes in two blocks. The sizes of the single blocks follow
    // with their allocation sites.
    EXPECT_THAT(report, testing::HasSubstr("pool tag \"LkTs\": 2 live blocks, 64 bytes"));
    EXPECT_THAT(report, testing::HasSubstr("24 bytes at"));
    EXPECT_THAT(report, testing::HasSubstr("allocated at platform_nt_test+0x"));
    EXPECT_EQ(NtSim::PoolLiveBlocks(), 2u);
    ExFreePoolWithTag(first, PoolTag("LkTs"));
    ExFreePoolWithTag(second, PoolTag("LkTs"));
    EXPECT_EQ(NtSim::PoolReport(), "");
}

TEST(PoolDeathTest, FreeingWithAnotherTagStopsTheRunNamingTheBlock) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, 16, TagA);
    EXPECT_DEATH(ExFreePoolWithTag(block, PoolTag("Oops")),
                 "KeBugCheckEx 0x000000C2(.|\n)*tag \"TsAa\" \\(16 bytes, allocated at "
                 "(.|\n)*freed with tag \"Oops\"");
    // The mismatched free took place in the child process, so the block is still live here and has
    // to be freed.
    ExFreePoolWithTag(block, TagA);
}

TEST(PoolDeathTest, FreeingTwiceOrAForeignPointerStopsTheRun) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, 16, TagA);
    ExFreePoolWithTag(block, TagA);
    EXPECT_DEATH(ExFreePoolWithTag(block, TagA), "is not a live pool block");
    int local = 0;
    EXPECT_DEATH(ExFreePool(&local), "is not a live pool block");
    // A null pointer is no exception: it stops the run like any other address that is not a block.
    EXPECT_DEATH(ExFreePool(nullptr), "is not a live pool block");
}

TEST(PoolDeathTest, PagedPoolAboveApcLevelStopsTheRun) {
    void* paged = ExAllocatePoolWithTag(PagedPool, 16, TagA);
    // Runs the call at DISPATCH_LEVEL and then restores the old level. In a death test the child
    // stops before the restore, and the parent's level never changed.
    auto atDispatch = [](auto&& call) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        call();
        KeLowerIrql(old);
    };
    EXPECT_DEATH(atDispatch([] { ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Pgd ")); }),
                 "KeBugCheckEx 0x000000C2(.|\n)*ExAllocatePoolWithTag: paged pool \\(tag \"Pgd "
                 "\"\\) at IRQL 2, above APC_LEVEL");
    // The block was allocated at PASSIVE_LEVEL, so this stop comes from the free alone.
    EXPECT_DEATH(atDispatch([&] { ExFreePoolWithTag(paged, TagA); }),
                 "ExFreePoolWithTag: paged pool \\(tag \"TsAa\"\\) at IRQL 2");
    // The counterpart: nonpaged pool may be allocated and freed at this level.
    atDispatch([] {
        void* nonPaged = ExAllocatePoolWithTag(NonPagedPool, 8, TagB);
        EXPECT_NE(nonPaged, nullptr);
        ExFreePoolWithTag(nonPaged, TagB);
    });
    ExFreePoolWithTag(paged, TagA);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(PoolDeathTest, AddressSanitizerSeesOverrunsAndLateUses) {
    // The pointer is volatile so that the compiler keeps the stray accesses, whose results are not
    // used.
    auto* block = static_cast<volatile BYTE*>(ExAllocatePoolWithTag(NonPagedPool, 13, TagA));
    // Index 13 is the first byte past the block. The size is not a multiple of 8, so this shows
    // that the bounds are exact to the byte and not rounded up.
    EXPECT_DEATH(block[13] = 1, "heap-buffer-overflow");
    ExFreePoolWithTag(const_cast<BYTE*>(block), TagA);
    EXPECT_DEATH((void)block[0], "heap-use-after-free");
}
#endif

} // namespace
