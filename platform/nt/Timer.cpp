/*
 * Provides the kernel's timer calls over the scheduler, which does the arming, cancelling and
 * counting; setting and cancelling check the IRQL first. Timer resolution is kept apart from this,
 * as a counted set of requests under its own lock, and changing it touches no timer.
 */
#include "platform/nt/Timer.h"

#include "platform/nt/Checks.h"
#include "platform/nt/Scheduler.h"
#include "platform/nt/Time.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <set>

namespace {

constexpr ULONG kDefaultResolution = 156'250;
constexpr ULONG kFinestResolution = 5'000;

struct Resolution {
    std::mutex lock;
    std::multiset<ULONG> requests;
};

Resolution& Resolutions() {
    // Allocated once and never destroyed, so it stays usable while other statics are torn down at
    // exit.
    static Resolution& r = *new Resolution;
    return r;
}

// The caller holds the lock. The set is ordered, so its first element is the finest request: with
// 10,000 and 1,000 outstanding, 1,000 is picked and raised to 5,000.
ULONG InForceLocked(const Resolution& r) {
    if (r.requests.empty())
        return kDefaultResolution;
    return std::max(*r.requests.begin(), kFinestResolution);
}

} // namespace

// Clock is raw storage that holds a clock timer only once the signature is set, so a KTIMER that
// was never initialized must skip the destroy.
KTIMER::~KTIMER() {
    if (Signature != kTimerSignature)
        return;
    if (nt::Scheduler::Instance().TimerArmed(this))
        nt::Violation(TIMER_OR_DPC_INVALID, reinterpret_cast<ULONG_PTR>(this), 0, 0,
                      "timer %p destroyed while armed", static_cast<void*>(this));
    std::destroy_at(std::launder(reinterpret_cast<plat::ClockTimer*>(Clock)));
}

void KeInitializeTimer(PKTIMER timer) {
    nt::Scheduler::Instance().InitializeTimer(timer);
}

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE) {
    nt::Scheduler::Instance().InitializeTimer(timer);
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) {
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimer", timer);
    // The scheduler takes a point in interrupt time, so a relative due time counts from this call.
    return nt::Scheduler::Instance().ArmTimer(timer, nt::DueTimeToInterruptTime(dueTime.QuadPart),
                                              period, dpc)
               ? 1
               : 0;
}

BOOLEAN KeCancelTimer(PKTIMER timer) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer", timer);
    return nt::Scheduler::Instance().CancelTimer(timer) ? 1 : 0;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
    return timer->Signalled;
}

// A clear ignores desiredTime, and with nothing outstanding it changes nothing.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution) {
    Resolution& r = Resolutions();
    std::lock_guard lock(r.lock);
    if (setResolution) {
        r.requests.insert(desiredTime);
    } else if (!r.requests.empty()) {
        // A clear withdraws the caller's request; callers do not say which, so the finest goes.
        r.requests.erase(r.requests.begin());
    }
    return InForceLocked(r);
}

namespace NtSim {

LONGLONG TimerDueTime(const KTIMER& timer) {
    return nt::Scheduler::Instance().TimerDueTime(&timer);
}

ULONG TimerExpiries(const KTIMER& timer) {
    return nt::Scheduler::Instance().TimerExpiries(&timer);
}

ULONG QueuedDpcCount() {
    return nt::Scheduler::Instance().QueuedDpcCount();
}

ULONG TimerResolution() {
    Resolution& r = Resolutions();
    std::lock_guard lock(r.lock);
    return InForceLocked(r);
}

ULONG TimerResolutionRequests() {
    Resolution& r = Resolutions();
    std::lock_guard lock(r.lock);
    return static_cast<ULONG>(r.requests.size());
}

} // namespace NtSim
