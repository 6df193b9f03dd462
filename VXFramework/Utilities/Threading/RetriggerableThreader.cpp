#include "VXFramework/Utilities/Threading/RetriggerableThreader.h"

#include "VXFramework/Utilities/Threading/Event.h"

#include <utility>

namespace VX {

class RetriggerableThreader::LRetriggerState : public LThreaderState {
public:
    Event wake{true};
    // Set by Trigger before the wake event, cleared by the thread once the item's references are
    // released (or by the owner when the thread has ended).
    std::atomic<bool> busy{false};

protected:
    void Wake() override { wake.Set(); }
};

RetriggerableThreader::RetriggerableThreader(const StringT<WCHAR, char>& name)
    : m_state(new LRetriggerState()), m_thread(&ThreadLoop, m_state.Get()), m_name(name) {
    m_thread.SetPriorityBoost(false);
    m_state->StartThread(m_thread);
}

RetriggerableThreader::~RetriggerableThreader() {
    m_state->StopThread(m_thread, "VX::RetriggerableThreader");
}

HRESULT RetriggerableThreader::Trigger(const RCPtr<LThreadWorker>& worker,
                                       const RCPtr<LRefCountedObject>& parameter, int priority) {
    if (m_state->stop.load())
        return E_FAIL;
    if (IsBusy())
        return E_FAIL;
    m_thread.SetPriority(priority);
    m_state->worker = worker;
    m_state->parameter = parameter;
    m_state->busy.store(true);
    if (m_state->wake.Set())
        return S_OK;
    // The thread was not woken: the refused trigger keeps nothing and leaves the threader idle.
    { RCPtr<LRefCountedObject> dropped = std::move(m_state->parameter); }
    { RCPtr<LThreadWorker> dropped = std::move(m_state->worker); }
    m_state->busy.store(false);
    return E_FAIL;
}

bool RetriggerableThreader::IsBusy() {
    if (m_state->busy.load() && m_thread.IsFinished())
        m_state->busy.store(false);
    return m_state->busy.load();
}

DWORD RetriggerableThreader::ThreadLoop(void* parameter) {
    auto* state = static_cast<LRetriggerState*>(parameter);
    while (!state->stop.load()) {
        if (state->wake.Wait(INFINITE) != WAIT_OBJECT_0)
            break;
        if (!state->stop.load() && state->worker)
            state->worker->Run(state->parameter);
        // Each slot is emptied before its object is released.
        { RCPtr<LRefCountedObject> done = std::move(state->parameter); }
        { RCPtr<LThreadWorker> done = std::move(state->worker); }
        state->busy.store(false);
    }
    state->EndThread();
    return 0;
}

} // namespace VX
