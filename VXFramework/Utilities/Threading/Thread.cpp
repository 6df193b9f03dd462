/*
 * Forwards to the Win32 thread calls and reduces their results to bool, except for Resume.
 * Creating the thread suspended gives the owner time to set priorities and fill shared state
 * before the start routine runs.
 */
#include "VXFramework/Utilities/Threading/Thread.h"

#include "platform/win32/Waits.h"

namespace VX {

Thread::Thread(LPTHREAD_START_ROUTINE startRoutine, void* parameter)
    : m_handle(CreateThread(nullptr, 0, startRoutine, parameter, CREATE_SUSPENDED, &m_id)) {
    if (!m_handle)
        (void)GetLastError(); // fetched and dropped: the null handle tells the rest
}

Thread::~Thread() {
    if (m_handle)
        CloseHandle(m_handle);
}

DWORD Thread::Resume() {
    return ResumeThread(m_handle);
}

bool Thread::SetPriority(int priority) {
    return SetThreadPriority(m_handle, priority) != FALSE;
}

bool Thread::SetPriorityBoost(bool enable) {
    // The Win32 flag means "disable boost", hence the reversal.
    return SetThreadPriorityBoost(m_handle, enable ? FALSE : TRUE) != FALSE;
}

bool Thread::Wait(DWORD milliseconds) {
    return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
}

} // namespace VX
