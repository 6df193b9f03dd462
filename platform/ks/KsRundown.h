// Run-down protection: holders enter and leave; Close refuses new holders and waits until the
// last one has left. The last holder to leave after Close sets the waiter's event and touches the
// object no more, so the closer may free the object once Close returns.
#pragma once

#include "platform/nt/Dispatcher.h"

#include <atomic>

namespace ks {

class Rundown {
public:
    Rundown() { KeInitializeEvent(&drained_, NotificationEvent, 0); }
    Rundown(const Rundown&) = delete;
    Rundown& operator=(const Rundown&) = delete;

    // False once Close has begun. Any IRQL.
    bool Enter() {
        LONG v = word_.load(std::memory_order_relaxed);
        do {
            if (v & kClosing)
                return false;
        } while (!word_.compare_exchange_weak(v, v + kUnit, std::memory_order_acquire));
        return true;
    }
    void Leave() {
        if (word_.fetch_sub(kUnit, std::memory_order_acq_rel) - kUnit == kClosing)
            KeSetEvent(&drained_, IO_NO_INCREMENT, 0);
    }
    // PASSIVE_LEVEL when holders may remain.
    void Close() {
        if (word_.fetch_or(kClosing, std::memory_order_acq_rel) & ~kClosing)
            KeWaitForSingleObject(&drained_, Executive, KernelMode, 0, nullptr);
    }
    bool Closed() const { return word_.load(std::memory_order_acquire) & kClosing; }

private:
    static constexpr LONG kClosing = 1;
    static constexpr LONG kUnit = 2;
    std::atomic<LONG> word_{0};
    KEVENT drained_;
};

} // namespace ks
