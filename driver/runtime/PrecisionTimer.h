// A one-shot or periodic kernel timer whose callback runs in the timer's DPC at DISPATCH_LEVEL,
// while the device context is started. While armed it holds a remove-lock reference of the
// device context, and each expiry holds one more for the duration of its callback.
#pragma once

#include "driver/runtime/IDeviceContext.h"
#include "platform/nt/Kernel.h"

#include <atomic>

class PrecisionTimer {
public:
    using Callback = void (*)(PVOID context);

    PrecisionTimer(IDeviceContext* owner, Callback callback, PVOID context);
    // Stops the timer; at PASSIVE_LEVEL it returns once no callback of it is queued or running.
    ~PrecisionTimer();
    PrecisionTimer(const PrecisionTimer&) = delete;
    PrecisionTimer& operator=(const PrecisionTimer&) = delete;

    // period: 100-ns units; relative: a delay from now, else an absolute system time; periodic:
    // again every period (in whole ms). The kernel's answer (true when it was queued already);
    // false without arming when no remove-lock reference can be had.
    bool Start(LONGLONG period, bool relative, bool periodic);
    // true when the timer was still queued. Releases the armed reference in any case.
    bool Stop();

    bool IsArmed() const { return armed.load(); }

private:
    static void TimerDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

    IDeviceContext* owner;
    KTIMER timer;
    KDPC dpc;
    std::atomic<bool> armed{false};
    Callback callback;
    PVOID context;
};
