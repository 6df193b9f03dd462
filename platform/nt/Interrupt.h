// A thread of the simulated hardware taking an interrupt in real time. The DPCs it queues while an
// InterruptScope lives (and those their routines queue) are its processor's: as the outermost
// scope ends, as a processor leaves interrupt level, the thread runs them itself as the DPC thread
// (DISPATCH_LEVEL), in queue order and one DPC at a time with the DPC thread, so that no other
// thread has to wake for them. A DPC queued from elsewhere ahead of them, or DPCs running on the
// DPC thread then, leave them to the DPC thread. On the stepped clock a scope changes nothing.
#pragma once

namespace nt {

class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

} // namespace nt
