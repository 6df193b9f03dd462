// What a threader's thread shares with its owner: the stop flag, the worker and its parameter,
// in a counted block of which the owner and the running thread each hold one reference. The
// owner's destructor waits for the thread a bounded time; when the wait expires, the thread
// keeps the block alive until it ends, so nothing it still uses is freed under it.
#pragma once

#include "VXFramework/Utilities/Threading/Thread.h"
#include "VXFramework/Utilities/Threading/ThreadWorker.h"

#include <atomic>

namespace VX {

class LThreaderState : public virtual LRefCountedObject {
public:
    // Written by the owner's destructor, read by the thread.
    std::atomic<bool> stop{false};
    RCPtr<LThreadWorker> worker;
    RCPtr<LRefCountedObject> parameter;

    // Resumes the thread with its own reference to this block; when the thread does not exist,
    // that reference is given back at once.
    void StartThread(Thread& thread);
    // The thread's last act: gives its reference back.
    void EndThread() { Release(); }
    // Sets the stop flag, wakes the thread and waits for it to end, unless it is the calling
    // thread; a wait that expires is reported on standard error.
    void StopThread(Thread& thread, const char* owner);

protected:
    // Makes the waiting thread look at the stop flag.
    virtual void Wake() = 0;

    // The worker goes first, then the parameter; subclasses release what they add after.
    ~LThreaderState() override;
};

// How long a threader's destructor waits for its thread: 60,000 ms unless a test shortens it.
// Returns the previous value.
DWORD SetThreaderStopWait(DWORD milliseconds);
DWORD GetThreaderStopWait();

} // namespace VX
