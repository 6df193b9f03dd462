#include "platform/win32/Threads.h"

#include "platform/base/Status.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/Waitable.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>

using plat::Ref;

namespace {

bool IsValidPriority(int p) {
    switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

bool SetRealTime(pthread_t thread, bool realTime) {
    sched_param param{};
    int policy = SCHED_OTHER;
    if (realTime) {
        policy = SCHED_FIFO;
        param.sched_priority = plat::SchedulingPriority(plat::SchedulingClass::Multimedia);
    }
    return pthread_setschedparam(thread, policy, &param) == 0;
}

class ThreadObject final : public plat::Waitable {
public:
    static const plat::ObjectType kType;

    // A thread that CreateThread starts.
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : Waitable(kType), start_(start), parameter_(parameter), suspend_(suspended ? 1 : 0) {}
    // The calling thread, which something else started.
    ThreadObject() : Waitable(kType), id_(plat::CurrentThreadId()), thread_(pthread_self()) {
        started_ = true;
    }

    bool IsSignaledFor(DWORD) const override { return ended_; }
    bool Acquire(plat::ThreadRecord&) override { return false; }

    bool Start();
    static void* Run(void* self);
    // The thread's end: its mutexes abandoned, then the object signalled.
    void Finish(DWORD exitCode);

    DWORD Id() const { return id_; }
    DWORD Resume();
    // Lets a thread that never got its handle end without running its start routine.
    void Abandon();
    void SetPriority(int priority);
    int Priority() {
        std::lock_guard lock(lock_);
        return priority_;
    }
    void SetBoostDisabled(bool disabled) {
        std::lock_guard lock(lock_);
        boostDisabled_ = disabled;
    }
    bool BoostDisabled() {
        std::lock_guard lock(lock_);
        return boostDisabled_;
    }
    DWORD ExitCode() const {
        std::lock_guard lock(plat::DispatcherLock());
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }

private:
    LPTHREAD_START_ROUTINE start_ = nullptr;
    LPVOID parameter_ = nullptr;
    DWORD id_ = 0;
    pthread_t thread_{};

    std::mutex lock_; // guards what follows up to the dispatcher-lock fields
    std::condition_variable changed_;
    bool started_ = false;
    bool exiting_ = false;   // the start routine has returned: thread_ is no longer used
    bool abandoned_ = false; // CreateThread failed after the thread began: it runs nothing
    DWORD suspend_ = 0;
    int priority_ = THREAD_PRIORITY_NORMAL;
    bool realTime_ = false;
    bool boostDisabled_ = false;

    bool ended_ = false; // under the dispatcher lock
    DWORD exitCode_ = 0; // under the dispatcher lock
};

const plat::ObjectType ThreadObject::kType{"Thread"};

// Threads started by CreateThread whose start routine has not returned.
std::atomic<LONG> runningThreads{0};

// The calling thread's object; for a thread that CreateThread did not start, its end is marked
// when the thread's storage goes.
struct CurrentThread {
    Ref<ThreadObject> object;
    bool foreign = false;
    ~CurrentThread() {
        if (object && foreign)
            object->Finish(0);
    }
};
CurrentThread& Current() {
    // The thread's record of owned mutexes is made first, so that it is still there when this
    // one ends the thread.
    plat::CurrentThreadRecord();
    static thread_local CurrentThread current;
    return current;
}

bool ThreadObject::Start() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    AddRef(); // the running thread's own reference
    int error = pthread_create(&thread_, &attr, &ThreadObject::Run, this);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        Release();
        return false;
    }
    runningThreads.fetch_add(1);
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return started_; });
    return true;
}

void* ThreadObject::Run(void* self) {
    auto* t = static_cast<ThreadObject*>(self);
    Current().object = Ref<ThreadObject>::Adopt(t);
    {
        std::unique_lock lock(t->lock_);
        t->id_ = plat::CurrentThreadId();
        t->started_ = true;
        t->changed_.notify_all();
        t->changed_.wait(lock, [&] { return t->suspend_ == 0 || t->abandoned_; });
    }
    const DWORD exitCode = t->abandoned_ ? 0 : t->start_(t->parameter_);
    // Counted out before the object is signalled: whoever waited for it sees the count without it.
    runningThreads.fetch_sub(1);
    t->Finish(exitCode);
    return nullptr;
}

void ThreadObject::Finish(DWORD exitCode) {
    {
        std::lock_guard lock(lock_);
        exiting_ = true;
    }
    plat::AbandonOwnedMutexes();
    std::lock_guard lock(plat::DispatcherLock());
    exitCode_ = exitCode;
    ended_ = true;
    WakeWaiters();
}

void ThreadObject::Abandon() {
    std::lock_guard lock(lock_);
    abandoned_ = true;
    changed_.notify_all();
}

DWORD ThreadObject::Resume() {
    std::lock_guard lock(lock_);
    DWORD previous = suspend_;
    if (suspend_ > 0 && --suspend_ == 0)
        changed_.notify_all();
    return previous;
}

void ThreadObject::SetPriority(int priority) {
    std::lock_guard lock(lock_);
    priority_ = priority;
    bool wantRealTime = priority == THREAD_PRIORITY_TIME_CRITICAL;
    if (exiting_ || wantRealTime == realTime_)
        return;
    // A refusal (no privilege for real-time scheduling) leaves the thread as it was.
    if (SetRealTime(thread_, wantRealTime) || !wantRealTime)
        realTime_ = wantRealTime;
}

Ref<ThreadObject> ThreadOf(HANDLE handle) {
    return plat::ReferenceHandle<ThreadObject>(handle);
}

} // namespace

Ref<plat::Object> plat::CurrentThreadObject() {
    CurrentThread& current = Current();
    if (!current.object) {
        current.object = MakeRef<ThreadObject>();
        current.foreign = true;
    }
    return Ref<Object>(current.object.Get());
}

LONG plat::RunningThreadCount() {
    return runningThreads.load();
}

bool plat::SetCurrentThreadRealTime(bool realTime) {
    return SetRealTime(pthread_self(), realTime);
}

namespace {

// CreateThread's work: the handle, or null when no thread runs.
HANDLE StartThread(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                   LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The thread waits until it has its handle: a CreateThread that fails runs nothing.
    auto thread = plat::MakeRef<ThreadObject>(start, parameter, true);
    if (!thread->Start()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = plat::HandleTable::Process().Insert(*thread);
    if (!h) {
        thread->Abandon();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = thread->Id();
    if (!(creationFlags & CREATE_SUSPENDED))
        thread->Resume();
    return h;
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    return StartThread(start, parameter, creationFlags, threadId);
}

namespace {

struct CrtStart {
    unsigned (*start)(void*);
    void* argument;
};

DWORD RunCrtStart(LPVOID p) {
    CrtStart s = *static_cast<CrtStart*>(p);
    delete static_cast<CrtStart*>(p);
    return s.start(s.argument);
}

} // namespace

uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* argument,
                         unsigned initFlags, unsigned* threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto* s = new CrtStart{start, argument};
    DWORD id = 0;
    HANDLE h = StartThread(RunCrtStart, s, initFlags, &id);
    if (!h) {
        delete s;
        return 0;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

DWORD ResumeThread(HANDLE thread) {
    auto t = ThreadOf(thread);
    return t ? t->Resume() : static_cast<DWORD>(-1);
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto t = ThreadOf(thread);
    if (!t)
        return FALSE;
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t->SetPriority(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto t = ThreadOf(thread);
    return t ? t->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost) {
    auto t = ThreadOf(thread);
    if (!t)
        return FALSE;
    t->SetBoostDisabled(disablePriorityBoost != FALSE);
    return TRUE;
}

BOOL GetThreadPriorityBoost(HANDLE thread, PBOOL disablePriorityBoost) {
    auto t = ThreadOf(thread);
    if (!t)
        return FALSE;
    if (!disablePriorityBoost) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *disablePriorityBoost = t->BoostDisabled() ? TRUE : FALSE;
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = ThreadOf(thread);
    if (!t)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = t->ExitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
    auto t = ThreadOf(thread);
    return t ? t->Id() : 0;
}
