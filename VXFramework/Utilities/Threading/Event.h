// Event: an owning wrapper of one unnamed Win32 event; LEvent: the counted, always auto-reset
// event that a setter and a waiter share through counted pointers. Neither throws; a failed
// creation leaves a null handle on which every set and wait fails.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class Event {
public:
    // autoReset false gives a manual-reset event; either starts not signalled.
    explicit Event(bool autoReset);
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // true when the event was set.
    bool Set();
    // WaitForSingleObject's result: WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT, or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds);

private:
    HANDLE m_handle;
};

class LEvent : public virtual LRefCountedObject {
public:
    static RCPtr<LEvent> Create();

    bool Set() { return m_event.Set(); }
    DWORD Wait(DWORD milliseconds) { return m_event.Wait(milliseconds); }

private:
    LEvent() : m_event(true) {}

    Event m_event;
};

} // namespace VX
