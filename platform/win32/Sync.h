// Critical sections and the interlocked functions. A critical section is recursive for its
// owning thread, as on Windows; the interlocked functions are full barriers.
#pragma once

#include "platform/base/Types.h"

#include <pthread.h>

// A recursive mutex with the bookkeeping that the functions use to check ownership. It must stay
// at one address while in use, because a copied pthread mutex is not usable.
struct CRITICAL_SECTION {
    pthread_mutex_t Mutex;
    // How many entries the owner has not yet left; 0 when the section is free.
    LONG RecursionCount;
    // The owner's thread ID, or 0 when no thread is inside.
    DWORD OwningThread;
    // Set by initialization and cleared by deletion; entering without it aborts.
    BOOL Initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// Returns FALSE at once when another thread holds the section; the owner itself succeeds and goes
// one level deeper.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

DWORD GetCurrentThreadId();

inline LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
// Returns the new value, so when several threads each drop a count, only the one that brings it to
// 0 sees 0.
inline LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition, unlike InterlockedIncrement: with 5 stored and v = 3 it
// returns 5 and leaves 8.
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
// Returns the value before the operation: 6 with mask 3 returns 6 and leaves 2.
inline LONG InterlockedAnd(LONG volatile* p, LONG v) {
    return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(LONG volatile* p, LONG v) {
    return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the current value into comparand, and on a match comparand
    // already equals it, so the old value is returned either way. With 7 stored and comparand 5,
    // nothing is stored and 7 comes back. The false asks for the strong form, which does not fail
    // spuriously.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG64 InterlockedIncrement64(LONG64 volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedDecrement64(LONG64 volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchange64(LONG64 volatile* p, LONG64 v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* p, LONG64 v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* p, LONG64 exchange, LONG64 comparand) {
    // As in the 32-bit form, comparand ends up holding the old value; the caller knows the
    // exchange happened when the result equals the comparand it passed.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    // Compares the pointers themselves, not what they point to, and leaves the old pointer in
    // comparand.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void MemoryBarrier() {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
