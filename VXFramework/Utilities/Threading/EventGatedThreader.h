// LEventGatedThreader: runs its worker on its own thread each time a shared LEvent (the gate) is
// set. There is no queueing: sets that come while the worker runs, or before the thread wakes,
// run it once more. Releasing the last reference stops the thread and waits for it (bounded).
#pragma once

#include "VXFramework/Utilities/Threading/Event.h"
#include "VXFramework/Utilities/Threading/ThreaderState.h"

namespace VX {

class LEventGatedThreader : public virtual LRefCountedObject {
public:
    // The thread starts at once, with the given Win32 priority and priority boost off.
    static RCPtr<LEventGatedThreader> Create(const RCPtr<LEvent>& gate,
                                             const RCPtr<LThreadWorker>& worker,
                                             const RCPtr<LRefCountedObject>& parameter,
                                             int priority);

protected:
    ~LEventGatedThreader() override;

private:
    class LGateState;

    LEventGatedThreader(const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                        const RCPtr<LRefCountedObject>& parameter, int priority);
    static DWORD GateLoop(void* state);

    RCPtr<LGateState> m_state; // before the thread, which is created with it
    Thread m_thread;
};

} // namespace VX
