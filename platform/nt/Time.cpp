/*
 * Answers the kernel's time queries from the process's virtual clock and converts signed kernel
 * times for waits and timers. The converters need system time only for absolute values; relative
 * ones are plain durations.
 */
#include "platform/nt/Time.h"

#include "platform/base/VirtualClock.h"
#include "platform/base/Waitable.h"

using plat::VirtualClock;

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) {
    VirtualClock& clock = VirtualClock::Process();
    if (performanceFrequency)
        performanceFrequency->QuadPart = clock.PerformanceFrequency();
    LARGE_INTEGER counter;
    counter.QuadPart = clock.PerformanceCounter();
    return counter;
}

ULONGLONG KeQueryInterruptTime() {
    return static_cast<ULONGLONG>(nt::Now());
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
    currentTime->QuadPart = VirtualClock::Process().SystemTime();
}

void KeQueryTickCount(PLARGE_INTEGER tickCount) {
    tickCount->QuadPart = nt::Now() / nt::kTimeIncrement;
}

ULONG KeQueryTimeIncrement() {
    return nt::kTimeIncrement;
}

namespace nt {

LONGLONG Now() {
    return VirtualClock::Process().Now();
}

LONGLONG RelativeTimeout(const LARGE_INTEGER* timeout) {
    if (!timeout)
        return plat::kInfiniteWait;
    LONGLONG t = timeout->QuadPart;
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (t < 0)
        return t == INT64_MIN ? plat::kInfiniteWait : -t;
    if (t == 0)
        return 0;
    LONGLONG remaining = t - VirtualClock::Process().SystemTime();
    return remaining > 0 ? remaining : 0;
}

LONGLONG DueTimeToInterruptTime(LONGLONG dueTime) {
    VirtualClock& clock = VirtualClock::Process();
    LONGLONG now = clock.Now();
    // With dueTime negative, INT64_MAX + dueTime cannot overflow, so it tests whether now -
    // dueTime would; such a due time is held at INT64_MAX. Otherwise -10,000 at time 50,000 gives
    // 60,000.
    if (dueTime < 0)
        return dueTime == INT64_MIN || now > INT64_MAX + dueTime ? INT64_MAX : now - dueTime;
    return now + (dueTime - clock.SystemTime());
}

} // namespace nt
