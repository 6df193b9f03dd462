#include "driver/TimeHelpers.h"

#include "platform/nt/Dispatcher.h"
#include "platform/nt/Time.h"

ULONG64 PerfCounterTo100ns(LONGLONG frequency, LONGLONG counter) {
    if (frequency <= 0 || counter <= 0)
        return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(counter) * 10'000'000u;
    return static_cast<ULONG64>(product / static_cast<ULONG64>(frequency));
}

ULONG64 PerfCounterNow100ns() {
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    return PerfCounterTo100ns(frequency.QuadPart, counter.QuadPart);
}

void SleepMs(ULONG milliseconds) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return;
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
