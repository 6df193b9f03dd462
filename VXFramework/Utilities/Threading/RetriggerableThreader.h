// RetriggerableThreader: one thread that runs one triggered work item at a time. A trigger while
// the previous item still runs is refused (E_FAIL), not queued. Owned by value; its destructor
// stops the thread and waits for it (bounded).
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Threading/ThreaderState.h"

namespace VX {

class RetriggerableThreader : public IStringable {
public:
    // Starts the thread at once, idle, with priority boost off.
    explicit RetriggerableThreader(const StringT<WCHAR, char>& name);
    virtual ~RetriggerableThreader();
    RetriggerableThreader(const RetriggerableThreader&) = delete;
    RetriggerableThreader& operator=(const RetriggerableThreader&) = delete;

    // The name.
    StringT<WCHAR, char> ToString() const override { return m_name; }

    // Hands the worker and its parameter to the thread at the given priority: 0, or E_FAIL when
    // stopping, still busy with the previous item, or the thread could not be woken (the worker
    // and the parameter are then let go and the threader stays idle). Call from one thread at a
    // time.
    HRESULT Trigger(const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                    int priority);
    // true while a triggered item has not finished.
    bool IsBusy();

private:
    class LRetriggerState;

    static DWORD ThreadLoop(void* state);

    RCPtr<LRetriggerState> m_state; // before the thread, which is created with it
    Thread m_thread;
    StringT<WCHAR, char> m_name;
};

} // namespace VX
