// A periodic kernel timer whose callback runs at PASSIVE_LEVEL in a work item, for as long as
// the device context is started. While armed the timer holds a remove-lock reference of the
// device context, and each expiry that does work holds one more until its work item ends; at
// most one work item is queued at a time (an expiry while one is queued is skipped).
#pragma once

#include "driver/runtime/IDeviceContext.h"
#include "platform/nt/Kernel.h"

#include <atomic>

class PeriodicTimer {
public:
    using Callback = void (*)(PVOID context);

    PeriodicTimer(IDeviceContext* owner, ULONG periodMs, Callback callback, PVOID context);
    // Stops the timer and returns once no expiry of it is queued or running (PASSIVE_LEVEL).
    virtual ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    virtual void SetCallback(Callback callback, PVOID context);
    // Arms (or re-programs) the timer to fire one period from now and every period after; a
    // period of 0 keeps the stored one. The kernel's answer (TRUE when it was armed); FALSE
    // without arming when no remove-lock reference can be had.
    // Start and Stop may be called from any thread at or below DISPATCH_LEVEL, against each other.
    virtual BOOLEAN Start(ULONG periodMs);
    virtual void Stop();

    bool IsArmed() const { return armed.load(); }
    ULONG PeriodMs() const { return periodMs; }

private:
    struct Expiry;
    static void TimerDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void WorkItem(PDEVICE_OBJECT device, PVOID context);

    KTIMER timer;
    KDPC dpc;
    KSPIN_LOCK armLock; // serialises Start and Stop
    IDeviceContext* owner;
    std::atomic<bool> armed{false};
    ULONG periodMs;
    std::atomic<Callback> callback;
    std::atomic<PVOID> context;
    std::atomic<bool> queued{false}; // an expiry's work item is queued or running
};
