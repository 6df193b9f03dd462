// Thread: an owning wrapper of one Win32 thread, created suspended with the default stack and
// security; it runs only once resumed. The destructor closes the handle without waiting for or
// ending the thread: owners wait first. A failed creation leaves a null handle, and every later
// operation then fails. Nothing throws.
#pragma once

#include "platform/win32/Threads.h"

namespace VX {

class Thread {
public:
    Thread(LPTHREAD_START_ROUTINE startRoutine, void* parameter);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The previous suspend count, as ResumeThread gives it ((DWORD)-1 on failure).
    DWORD Resume();
    bool SetPriority(int priority);
    // enable false switches the system's dynamic priority boost off for the thread.
    bool SetPriorityBoost(bool enable);
    // true when the thread has ended within the time-out.
    bool Wait(DWORD milliseconds);
    bool IsFinished() { return Wait(0); }
    // The thread's identifier; 0 when creation failed.
    DWORD GetId() const { return m_id; }

private:
    DWORD m_id = 0; // before the handle: creation writes it
    HANDLE m_handle;
};

} // namespace VX
