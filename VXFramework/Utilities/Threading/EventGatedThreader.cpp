/*
 * Runs a worker each time a shared event wakes the thread. The constructor creates the thread
 * suspended, fills the state and only then resumes it, so the loop finds gate, worker and
 * parameter in place. The destructor sets the stop flag and signals that same gate through Wake.
 */
#include "VXFramework/Utilities/Threading/EventGatedThreader.h"

namespace VX {

class LEventGatedThreader::LGateState : public LThreaderState {
public:
    RCPtr<LEvent> gate;

protected:
    ~LGateState() override {
        worker = nullptr;
        parameter = nullptr;
        gate = nullptr;
    }
    void Wake() override {
        if (gate)
            gate->Set();
    }
};

RCPtr<LEventGatedThreader> LEventGatedThreader::Create(const RCPtr<LEvent>& gate,
                                                       const RCPtr<LThreadWorker>& worker,
                                                       const RCPtr<LRefCountedObject>& parameter,
                                                       int priority) {
    return RCPtr<LEventGatedThreader>(new LEventGatedThreader(gate, worker, parameter, priority));
}

LEventGatedThreader::LEventGatedThreader(const RCPtr<LEvent>& gate,
                                         const RCPtr<LThreadWorker>& worker,
                                         const RCPtr<LRefCountedObject>& parameter, int priority)
    : m_state(new LGateState()), m_thread(&GateLoop, m_state.Get()) {
    m_state->gate = gate;
    m_state->worker = worker;
    m_state->parameter = parameter;
    m_thread.SetPriority(priority);
    m_thread.SetPriorityBoost(false);
    m_state->StartThread(m_thread);
}

LEventGatedThreader::~LEventGatedThreader() {
    m_state->StopThread(m_thread, "VX::LEventGatedThreader");
}

DWORD LEventGatedThreader::GateLoop(void* parameter) {
    auto* state = static_cast<LGateState*>(parameter);
    // A gate that is missing or cannot be waited on ends the loop rather than spinning the
    // worker.
    while (!state->stop.load() && state->gate) {
        // The flag is read again after the wait because a stop also arrives as a gate signal,
        // which must not run the worker once more.
        if (state->gate->Wait(INFINITE) != WAIT_OBJECT_0 || state->stop.load())
            break;
        // The parameter slot is passed by reference and kept, so a worker that replaces it changes
        // what the next run receives.
        if (state->worker)
            state->worker->Run(state->parameter);
    }
    // Nothing may touch the state after this: if the owner has already let go, it destroys the
    // block.
    state->EndThread();
    return 0;
}

} // namespace VX
