// The wake journal over a long run: every wake is counted from the counting floor, and the wakes
// late enough to be kept are kept however many lesser ones came before them.
#include "platform/base/WakeJournal.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(WakeJournalTest, AWakeLateEnoughToKeepIsKeptAfterAnyNumberOfLesserLateWakes) {
    WakeJournal::Start(100'000, 1'000'000);
    for (int n = 0; n < 200'000; ++n)
        WakeJournal::Record(WakeSource::KernelDpcs, 200'000);
    WakeJournal::Record(WakeSource::KernelDpcs, 50'000);
    WakeJournal::Record(WakeSource::BusFrameClock, 2'000'000);
    WakeJournal::Stop();
    WakeJournal::Record(WakeSource::BusFrameClock, 9'000'000); // after the stop: not counted

    const auto kept = WakeJournal::Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].source, WakeSource::BusFrameClock);
    EXPECT_EQ(kept[0].late, 2'000'000);
    const auto totals = WakeJournal::Totals();
    const auto& dpcs = totals[static_cast<size_t>(WakeSource::KernelDpcs)];
    EXPECT_EQ(dpcs.wakes, 200'001u);
    EXPECT_EQ(dpcs.late, 200'000u);
    EXPECT_EQ(dpcs.maxLate, 200'000);
    const auto& clock = totals[static_cast<size_t>(WakeSource::BusFrameClock)];
    EXPECT_EQ(clock.wakes, 1u);
    EXPECT_EQ(clock.late, 1u);
    EXPECT_EQ(clock.maxLate, 2'000'000);
}

// A lateness made of two threads' shares, each under the keep floor, is kept when the two reach
// it, under the source of the larger share, and counted in neither source's totals.
TEST(WakeJournalTest, TwoSharesThatReachTheKeepFloorTogetherAreKeptUnderTheLarger) {
    WakeJournal::Start(100'000, 1'000'000);
    WakeJournal::KeepShares(WakeSource::BusFrameClock, 870'000, WakeSource::KernelDpcsDone,
                            170'000);
    WakeJournal::KeepShares(WakeSource::BusFrameClock, 300'000, WakeSource::KernelDpcsDone,
                            800'000);
    WakeJournal::KeepShares(WakeSource::BusFrameClock, 300'000, WakeSource::KernelDpcsDone,
                            400'000);
    WakeJournal::Stop();

    const auto kept = WakeJournal::Kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].source, WakeSource::BusFrameClock);
    EXPECT_EQ(kept[0].late, 1'040'000);
    EXPECT_EQ(kept[1].source, WakeSource::KernelDpcsDone);
    EXPECT_EQ(kept[1].late, 1'100'000);
    for (const WakeTotals& totals : WakeJournal::Totals())
        EXPECT_EQ(totals.wakes, 0u);
}

} // namespace
} // namespace plat
