/*
 * Builds critical sections on recursive pthread mutexes, with an entry count and an owner kept
 * beside the mutex to catch misuse. A section must be initialized before it is entered, and left
 * by its owner as often as it was entered. Breaking these rules prints a message and aborts the
 * process instead of returning an error.
 */
#include "platform/win32/Sync.h"

#include "platform/base/Waitable.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* call, const char* what) {
    std::fprintf(stderr, "%s: %s\n", call, what);
    std::abort();
}

} // namespace

DWORD GetCurrentThreadId() {
    return plat::CurrentThreadId();
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The recursive type lets the owner lock again; with a normal mutex a nested entry would
    // deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->RecursionCount = 0;
    cs->OwningThread = 0;
    cs->Initialized = TRUE;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    // Deleting a section a second time does nothing, because the first deletion clears the flag.
    if (!cs->Initialized)
        return;
    if (cs->RecursionCount != 0)
        Fail("DeleteCriticalSection", "critical section is still owned");
    pthread_mutex_destroy(&cs->Mutex);
    cs->Initialized = FALSE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs->Initialized)
        Fail("EnterCriticalSection", "critical section not initialized");
    pthread_mutex_lock(&cs->Mutex);
    // Owner and count are written only after the mutex is held, so two entering threads cannot mix
    // their values.
    cs->OwningThread = GetCurrentThreadId();
    ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs->Initialized)
        Fail("TryEnterCriticalSection", "critical section not initialized");
    if (pthread_mutex_trylock(&cs->Mutex) != 0)
        return FALSE;
    cs->OwningThread = GetCurrentThreadId();
    ++cs->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs->Initialized || cs->RecursionCount <= 0 || cs->OwningThread != GetCurrentThreadId())
        Fail("LeaveCriticalSection", "critical section not owned by this thread");
    // After two entries the first leave drops the count to 1 and keeps the owner; the second
    // reaches 0 and clears it. This must precede the unlock, since another thread may then store
    // its own ID.
    if (--cs->RecursionCount == 0)
        cs->OwningThread = 0;
    pthread_mutex_unlock(&cs->Mutex);
}
