// Kernel time, all read from the process's virtual clock (platform/base/VirtualClock.h), the same
// clock as user mode's QueryPerformanceCounter: the performance counter (10 MHz unless a test
// sets another frequency), interrupt time (100-ns units since the clock started), system time
// (100-ns units since 1601), and the tick count in units of KeQueryTimeIncrement (15.625 ms).
#pragma once

#include "platform/base/Types.h"

// The counter; the frequency too when the pointer is not null.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
ULONGLONG KeQueryInterruptTime();
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
void KeQueryTickCount(PLARGE_INTEGER tickCount);
// 100-ns units per tick.
ULONG KeQueryTimeIncrement();

namespace nt {

constexpr ULONG kTimeIncrement = 156'250;

// The virtual clock's time (interrupt time).
LONGLONG Now();
// A kernel time-out as a relative duration in 100-ns units: null is plat::kInfiniteWait, a
// negative value its magnitude, a positive (absolute system time) what remains until then, 0 a
// poll.
LONGLONG RelativeTimeout(const LARGE_INTEGER* timeout);
// A kernel due time (negative relative, positive absolute system time) as interrupt time.
LONGLONG DueTimeToInterruptTime(LONGLONG dueTime);

} // namespace nt
