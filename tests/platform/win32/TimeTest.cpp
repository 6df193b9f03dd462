/*
 * Tests the counters, tick clocks, timer periods and system time. Tests on the stepped fixture
 * move the process clock by hand in units of 100 ns, so 10,000 units are a millisecond and
 * 10,000,000 a second, and they can compare exact values. The others use no stepped clock: they
 * check bookkeeping and date conversion, or measure a real sleep against steady_clock.
 */
#include "platform/win32/Time.h"

#include "platform/base/Status.h"
#include "platform/base/VirtualClock.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using plat::VirtualClock;

namespace {

// The process clock in stepped mode for one test, back to real time afterwards.
struct SteppedProcessClock : ::testing::Test {
    // A reference to the one clock of the process, so whatever a test changes on it would reach
    // later tests unless the destructor undid it.
    VirtualClock& clock = VirtualClock::Process();
    SteppedProcessClock() { clock.SetMode(VirtualClock::Mode::Stepped); }
    ~SteppedProcessClock() override {
        // One test changes the frequency, so it is set back here to the value that the first check
        // of that test expects.
        clock.SetPerformanceFrequency(10'000'000);
        clock.SetMode(VirtualClock::Mode::RealTime);
    }
};

} // namespace

TEST_F(SteppedProcessClock, PerformanceCounterFollowsTheVirtualClock) {
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    clock.Advance(10'000'000); // one second
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(after.QuadPart - before.QuadPart, 10'000'000);

    clock.SetPerformanceFrequency(3'579'545);
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 3'579'545);
    // Read again because counts taken at the old frequency cannot be compared with counts at the
    // new one.
    QueryPerformanceCounter(&before);
    // Two seconds, which at the new frequency make 7,159,090 counts.
    clock.Advance(20'000'000);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart - before.QuadPart, 2 * 3'579'545);

    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST_F(SteppedProcessClock, MillisecondClocksWrapAfterThirtyTwoBits) {
    // Rounds up to the next millisecond, and a full one further if already on a boundary: 25,000
    // becomes 30,000. Without it, the fraction left over would add to the 2.9999 ms below and
    // could give a third millisecond.
    clock.AdvanceTo((clock.Now() / 10'000 + 1) * 10'000); // onto a whole millisecond
    ULONGLONG ms = GetTickCount64();
    // Milliseconds to the last value before the wrap. If the low 32 bits are 1000, this is
    // 4,294,967,296 - 1000 - 1 = 4,294,966,295, which lands on 0xFFFFFFFF.
    ULONGLONG toWrap = (ULONGLONG{1} << 32) - (ms & 0xFFFFFFFF) - 1;
    clock.Advance(static_cast<LONGLONG>(toWrap) * 10'000);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    clock.Advance(2 * 10'000 + 9'999); // 2.9999 ms: whole milliseconds only
    // Two whole milliseconds past 0xFFFFFFFF: the first gives 0, the second 1. The 64-bit count
    // simply goes on.
    EXPECT_EQ(timeGetTime(), 1u);
    EXPECT_EQ(GetTickCount(), 1u);
    EXPECT_EQ(GetTickCount64(), ms + toWrap + 2);
    EXPECT_EQ(static_cast<LONG>(timeGetTime() - 0xFFFFFFFFu), 2) << "differences survive the wrap";
}

TEST(TimeTest, TimerPeriodsAreCountedPerPeriod) {
    // Later counts are relative to this, so periods begun elsewhere do not disturb the test.
    ULONG before = plat::OutstandingTimerPeriods();
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
    EXPECT_EQ(plat::OutstandingTimerPeriods(), before + 3);
    EXPECT_EQ(plat::OutstandingTimerPeriods(1), 2u);
    // Periods 1 and 5 are outstanding, but an end must name exactly the period that was begun.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO) << "no matching begin";
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1'000'001), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
    // Period 5 was begun once and has just been ended, while period 1 was begun twice and can
    // still be ended once more.
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(plat::OutstandingTimerPeriods(), before);
}

TEST(TimeTest, SystemTimeBreaksFileTimeIntoUtcDateAndTime) {
    // Covers the start of the count, a leap day in 2000, the last millisecond of a year, and 1
    // March 2100, a century year without a leap day. Days of the week count from Sunday as 0.
    struct Case {
        LONGLONG fileTime;
        SYSTEMTIME expected; // year, month, day of week, day, h, m, s, ms
    } cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116'444'736'000'000'000, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {125'963'012'967'890'000, {2000, 2, 2, 29, 12, 34, 56, 789}},
        {133'801'631'999'990'000, {2024, 12, 2, 31, 23, 59, 59, 999}},
        {157'520'160'000'010'000, {2100, 3, 1, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        // The record is eight WORDs without padding, so comparing its bytes compares exactly its
        // fields.
        SYSTEMTIME st = plat::SystemTimeFromFileTime(c.fileTime);
        EXPECT_EQ(std::memcmp(&st, &c.expected, sizeof st), 0)
            << c.fileTime << ": " << st.wYear << "-" << st.wMonth << "-" << st.wDay << " dow "
            << st.wDayOfWeek << " " << st.wHour << ":" << st.wMinute << ":" << st.wSecond << "."
            << st.wMilliseconds;
    }
}

TEST_F(SteppedProcessClock, SystemTimeIsTheWallClockMovedByTheVirtualClock) {
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    EXPECT_GE(before.wYear, 2024);
    // The stepped clock stands still between the two reads, so even the milliseconds must match.
    // Only the day moves on, with Saturday, 6, going to (6 + 1) % 7 = 0.
    clock.Advance(86'400LL * 10'000'000); // one day
    GetSystemTime(&after);
    EXPECT_EQ(after.wDayOfWeek, (before.wDayOfWeek + 1) % 7);
    EXPECT_EQ(after.wHour, before.wHour);
    EXPECT_EQ(after.wMinute, before.wMinute);
    EXPECT_EQ(after.wSecond, before.wSecond);
    EXPECT_EQ(after.wMilliseconds, before.wMilliseconds);
}

TEST(TimeTest, SleepWaitsInRealTime) {
    auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    Sleep(0);
    EXPECT_TRUE(SwitchToThread());
}
