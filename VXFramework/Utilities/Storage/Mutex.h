// Mutex: an owning wrapper of one critical section (re-entrant for its owner); CAutoLock: the
// scope guard through which every locked section enters and leaves it.
#pragma once

#include "platform/win32/Sync.h"

namespace VX {

class Mutex {
public:
    Mutex();
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds the mutex for its scope; a null mutex guards nothing (an unlocked pool).
class CAutoLock {
public:
    explicit CAutoLock(Mutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->Enter();
    }
    ~CAutoLock() {
        if (m_mutex)
            m_mutex->Leave();
    }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    Mutex* m_mutex;
};

} // namespace VX
