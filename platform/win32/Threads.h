// Win32 threads over POSIX threads. A thread handle names a waitable thread object that is
// signalled when the thread's start routine returns (a join with a time-out is a wait on it);
// the object lives while a handle is open or the thread runs. A thread created suspended starts
// when ResumeThread brings its count to 0 (SuspendThread is not offered). A CreateThread that
// fails (no handle left for the thread) runs nothing. Priorities are recorded
// and read back; THREAD_PRIORITY_TIME_CRITICAL also asks for real-time scheduling, and a refusal
// (no privilege) is ignored, as leaving it at another level is. The stack size is a hint that is
// not used: every thread gets the default stack.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Handles.h"

#include <cstdint>

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = MAXLONG;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// The C runtime's form: the handle as an integer, 0 on failure.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                         void* argument, unsigned initFlags, unsigned* threadId);

// The previous suspend count; (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// Priorities: the THREAD_PRIORITY_* levels above; others fail with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost);
BOOL GetThreadPriorityBoost(HANDLE thread, PBOOL disablePriorityBoost);
// STILL_ACTIVE while the thread runs, then its start routine's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetThreadId(HANDLE thread);

namespace plat {

// The thread object of the calling thread (made on first use for threads that CreateThread did
// not start); the GetCurrentThread pseudo-handle resolves to it.
Ref<Object> CurrentThreadObject();

// The number of threads that CreateThread started whose start routine has not returned. The host
// thread under a thread whose routine returned still unwinds its thread-local state for a moment,
// so a count of the process's host threads can lag behind this one.
LONG RunningThreadCount();

// Asks the OS to run the calling thread with real-time scheduling (or to stop); true when granted.
bool SetCurrentThreadRealTime(bool realTime);

} // namespace plat
