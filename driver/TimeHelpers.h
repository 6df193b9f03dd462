// Time helpers of the driver: performance-counter ticks in 100-ns units, and a sleep for code
// that runs at PASSIVE_LEVEL.
#pragma once

#include "platform/base/Types.h"

// counter × 10^7 / frequency, without overflow for any counter (a 128-bit intermediate); 0 for a
// frequency that is not positive.
ULONG64 PerfCounterTo100ns(LONGLONG frequency, LONGLONG counter);
// counter × 10^9 / frequency in nanoseconds, without overflow for any counter; 0 for a frequency
// that is not positive.
ULONG64 PerfCounterToNs(LONGLONG frequency, LONGLONG counter);
// The performance counter now, in 100-ns units.
ULONG64 PerfCounterNow100ns();
// A kernel time-out of `duration` 100-ns units from now.
inline LARGE_INTEGER RelativeTimeout(LONGLONG duration) {
    LARGE_INTEGER t;
    t.QuadPart = -duration;
    return t;
}
// Sleeps for `milliseconds` (kernel mode, not alertable) at PASSIVE_LEVEL; at any other level it
// does nothing.
void SleepMs(ULONG milliseconds);
