// Kernel timers on the virtual clock. An armed KTIMER holds a clock timer (platform/base/
// VirtualClock.h) whose expiry queues the timer's DPC; a periodic timer is armed again one period
// after the due time it fired for, and one that fires late (real time) fires once and keeps its
// schedule, without bursts. KeCancelTimer does not wait for a DPC that is queued or running:
// KeFlushQueuedDpcs does. A timer destroyed, or freed with the pool block that holds it, while
// armed stops the run.
//
// ExSetTimerResolution is counted: NtSim::TimerResolution and NtSim::TimerResolutionRequests read
// the resolution in force and the balance of set and clear requests.
#pragma once

#include "platform/base/VirtualClock.h"
#include "platform/nt/Dpc.h"

enum TIMER_TYPE { NotificationTimer, SynchronizationTimer };

constexpr ULONG kTimerSignature = 0x524D4954;

struct KTIMER {
    KTIMER() noexcept : Signature(0) {}
    ~KTIMER();
    KTIMER(const KTIMER&) = delete;
    KTIMER& operator=(const KTIMER&) = delete;

    // The layer's state.
    alignas(plat::ClockTimer) unsigned char Clock[sizeof(plat::ClockTimer)];
    ULONG Signature; // kTimerSignature once KeInitializeTimer made the clock timer
    BOOLEAN Inserted;
    BOOLEAN Signalled;
    LONG Period;      // ms, 0 for a one-shot timer
    LONGLONG DueTime; // interrupt time of the next expiry
    ULONG Expiries;   // since it was last armed
    PKDPC Dpc;
    KTIMER* Prev; // in the layer's list of armed timers
    KTIMER* Next;
};
using PKTIMER = KTIMER*;

void KeInitializeTimer(PKTIMER timer);
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Arms the timer (re-arms it when armed) for dueTime (100-ns units: negative relative, positive
// absolute system time). TRUE when it was armed before the call.
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
// As KeSetTimer, then every `period` ms.
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc);
// TRUE when the timer was armed (it is not any more).
BOOLEAN KeCancelTimer(PKTIMER timer);
// TRUE once the timer has expired since it was last armed.
BOOLEAN KeReadStateTimer(PKTIMER timer);

// Asks for a timer resolution of desiredTime (100-ns units) while setResolution is TRUE, and
// withdraws one earlier request when it is FALSE. Returns the resolution then in force: the finest
// requested (no finer than 5000), or 156250 with none outstanding.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

namespace NtSim {

// The interrupt time of the timer's next expiry; 0 when it is not armed.
LONGLONG TimerDueTime(const KTIMER& timer);
// How often the timer expired since it was last armed.
ULONG TimerExpiries(const KTIMER& timer);
// DPCs queued and not yet running.
ULONG QueuedDpcCount();

ULONG TimerResolution();
// ExSetTimerResolution requests with TRUE not yet withdrawn.
ULONG TimerResolutionRequests();

} // namespace NtSim
