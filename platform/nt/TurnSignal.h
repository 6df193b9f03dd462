// A wake-up meant for one thread: the waker posts that thread's signal, and the thread, waiting on
// its own signal alone, wakes without waking anyone else (the scheduler's DPC and work-queue
// threads wait on theirs while the stepped clock runs their work on the driving thread). A post
// often follows within microseconds, so a waiter spins a short while before it sleeps.
#pragma once

#include <atomic>
#include <cstdint>

namespace nt {

class TurnSignal {
public:
    // Wakes the waiter, or lets its next Take return at once.
    void Post();
    // Returns once posted, consuming the post.
    void Take();

private:
    enum : uint32_t { kIdle, kPosted, kSleeping };
    std::atomic<uint32_t> state_{kIdle};
};

} // namespace nt
