/*
 * Scales performance-counter ticks to 100-ns units or nanoseconds through one shared step, and
 * delays the calling thread when the IRQL allows it.
 */
#include "driver/TimeHelpers.h"

#include "platform/nt/Dispatcher.h"
#include "platform/nt/Time.h"

namespace {

// counter × unitsPerSecond / frequency through a 128-bit product.
ULONG64 ScaleCounter(LONGLONG frequency, LONGLONG counter, ULONG64 unitsPerSecond) {
    if (frequency <= 0 || counter <= 0)
        return 0;
    // At 10 MHz, a counter of 2 × 10^10 (about 33 minutes) times 10^9 already exceeds 64 bits.
    const unsigned __int128 product = static_cast<unsigned __int128>(counter) * unitsPerSecond;
    return static_cast<ULONG64>(product / static_cast<ULONG64>(frequency));
}

} // namespace

ULONG64 PerfCounterTo100ns(LONGLONG frequency, LONGLONG counter) {
    return ScaleCounter(frequency, counter, 10'000'000u);
}

ULONG64 PerfCounterToNs(LONGLONG frequency, LONGLONG counter) {
    return ScaleCounter(frequency, counter, 1'000'000'000u);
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
    // A negative interval is relative to now, in 100-ns units: 5 ms gives -50,000.
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
