#include "platform/nt/TurnSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nt {

namespace {

// A few microseconds: longer spins cost more than the sleep they save on a busy machine.
constexpr int kSpinsBeforeSleep = 100;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void TurnSignal::Post() {
    if (state_.exchange(kPosted, std::memory_order_release) == kSleeping)
        syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TurnSignal::Take() {
    for (int i = 0; i < kSpinsBeforeSleep; ++i) {
        if (state_.load(std::memory_order_relaxed) == kPosted)
            break;
        Relax();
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
