#include "platform/nt/TurnSignal.h"

#include "platform/base/SpinPause.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nt {

namespace {

// A few microseconds: longer spins cost more than the sleep they save on a busy machine.
constexpr int kSpinsBeforeSleep = 100;

} // namespace

void TurnSignal::Post() {
    if (state_.exchange(kPosted, std::memory_order_release) == kSleeping)
        syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TurnSignal::Take() {
    for (int i = 0; i < kSpinsBeforeSleep; ++i) {
        if (state_.load(std::memory_order_relaxed) == kPosted)
            break;
        plat::SpinPause();
    }
    uint32_t seen = kIdle;
    if (state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acquire)) {
        do
            syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kSleeping, nullptr, nullptr, 0);
        while (state_.load(std::memory_order_acquire) != kPosted);
    }
    state_.store(kIdle, std::memory_order_relaxed);
}

} // namespace nt
