// Time for user mode, all read from the process's virtual clock (platform/base/VirtualClock.h),
// so that the kernel and user-mode layers agree: the performance counter (10 MHz unless a test
// sets another frequency), the millisecond clocks (timeGetTime and GetTickCount wrap after
// 2^32 ms, about 49.7 days), and the system time (wall clock). In stepped mode these stand still
// until the clock is stepped. Sleep and SwitchToThread give up the processor in real time.
// timeBeginPeriod/timeEndPeriod are counted per period so that a test can check their balance;
// they change nothing else.
#pragma once

#include "platform/base/Types.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

// Both fail (FALSE, ERROR_INVALID_PARAMETER) on a null pointer.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Periods of 1 to 1,000,000 ms; others give TIMERR_NOCANDO. timeEndPeriod gives TIMERR_NOCANDO
// for a period without an outstanding timeBeginPeriod.
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);

// 0 gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
// Offers the processor to another ready thread; always nonzero here (POSIX does not tell).
BOOL SwitchToThread();
// Coordinated universal time.
void GetSystemTime(LPSYSTEMTIME time);

namespace plat {

// timeBeginPeriod calls not yet ended, over all periods or for one period.
ULONG OutstandingTimerPeriods();
ULONG OutstandingTimerPeriods(UINT periodMs);

// The date and time of a FILETIME value (100-ns units since 1601), as GetSystemTime gives it.
SYSTEMTIME SystemTimeFromFileTime(LONGLONG fileTime);

} // namespace plat
