// The hand-over of a turn on the stepped clock to one thread: the thread that ends its turn posts
// the next one's signal, and that thread, waiting on its own signal alone, wakes without waking
// anyone else. A turn comes back within microseconds when the machine has little to do, so a
// waiter spins a short while before it sleeps.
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
