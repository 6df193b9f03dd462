/*
 * Answers the Win32 clock calls from one process-wide virtual clock and keeps a tally of requested
 * timer periods. The tick functions all derive from GetTickCount64, which scales the clock's
 * 100-ns units down to milliseconds. The tally is one shared map behind a mutex: timeBeginPeriod
 * adds to it, timeEndPeriod takes away, and the OutstandingTimerPeriods overloads read it. Sleep
 * and SwitchToThread go to the real scheduler without consulting the virtual clock.
 */
#include "platform/win32/Time.h"

#include "platform/base/Status.h"
#include "platform/base/VirtualClock.h"
#include "platform/win32/LastError.h"

#include <map>
#include <mutex>
#include <sched.h>
#include <thread>

namespace {

using plat::VirtualClock;

struct TimerPeriods {
    std::mutex lock;
    // Maps a period to its open begins. An entry at 0 is erased, so finding a key proves that a
    // begin is outstanding.
    std::map<UINT, ULONG> outstanding;
};

TimerPeriods& Periods() {
    // Allocated once and not deleted, so that calls made during static destruction still find a
    // live map and mutex.
    static TimerPeriods& periods = *new TimerPeriods;
    return periods;
}

constexpr UINT kMaximumPeriod = 1'000'000;

} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = VirtualClock::Process().PerformanceCounter();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = VirtualClock::Process().PerformanceFrequency();
    return TRUE;
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(VirtualClock::Process().Now() / 10'000);
}

DWORD GetTickCount() {
    // Keeps the low 32 bits: 4,294,967,301 ms reads as 5.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD timeGetTime() {
    return static_cast<DWORD>(GetTickCount64());
}

MMRESULT timeBeginPeriod(UINT periodMs) {
    if (periodMs == 0 || periodMs > kMaximumPeriod)
        return TIMERR_NOCANDO;
    TimerPeriods& p = Periods();
    std::lock_guard lock(p.lock);
    ++p.outstanding[periodMs];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT periodMs) {
    TimerPeriods& p = Periods();
    std::lock_guard lock(p.lock);
    auto it = p.outstanding.find(periodMs);
    if (it == p.outstanding.end())
        return TIMERR_NOCANDO;
    if (--it->second == 0)
        p.outstanding.erase(it);
    return TIMERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
    // INFINITE needs its own endless loop: taken as a number of milliseconds it would end after
    // about 49.7 days.
    if (milliseconds == 0)
        sched_yield();
    else if (milliseconds == INFINITE)
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL SwitchToThread() {
    sched_yield();
    return TRUE;
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time)
        *time = plat::SystemTimeFromFileTime(VirtualClock::Process().SystemTime());
}

ULONG plat::OutstandingTimerPeriods() {
    TimerPeriods& p = Periods();
    std::lock_guard lock(p.lock);
    ULONG total = 0;
    for (auto& [period, count] : p.outstanding)
        total += count;
    return total;
}

ULONG plat::OutstandingTimerPeriods(UINT periodMs) {
    TimerPeriods& p = Periods();
    std::lock_guard lock(p.lock);
    auto it = p.outstanding.find(periodMs);
    return it == p.outstanding.end() ? 0 : it->second;
}

SYSTEMTIME plat::SystemTimeFromFileTime(LONGLONG fileTime) {
    constexpr LONGLONG kPerMs = 10'000, kPerDay = 86'400'000LL * kPerMs;
    LONGLONG days = fileTime / kPerDay, rest = fileTime % kPerDay;
    SYSTEMTIME st{};
    st.wMilliseconds = WORD(rest / kPerMs % 1000);
    st.wSecond = WORD(rest / (1000 * kPerMs) % 60);
    st.wMinute = WORD(rest / (60'000 * kPerMs) % 60);
    st.wHour = WORD(rest / (3'600'000 * kPerMs));
    st.wDayOfWeek = WORD((days + 1) % 7); // 1 January 1601 was a Monday
    // Civil date from days since 1601-01-01, in 400-year cycles starting 1 March 1600.
    LONGLONG z = days + 306; // days since 1600-03-01
    // Years counted from March put the leap day last. For fileTime 0, z is 306, so era and yoe are
    // 0, doy is 306 and mp is (1530 + 2) / 153 = 10: month 1, day 1.
    LONGLONG era = z / 146'097, doe = z % 146'097;
    LONGLONG yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    LONGLONG doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    LONGLONG mp = (5 * doy + 2) / 153;
    st.wDay = WORD(doy - (153 * mp + 2) / 5 + 1);
    st.wMonth = WORD(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before them, hence the extra
    // 1: 1600 becomes 1601 for fileTime 0.
    st.wYear = WORD(1600 + era * 400 + yoe + (st.wMonth <= 2 ? 1 : 0));
    return st;
}
