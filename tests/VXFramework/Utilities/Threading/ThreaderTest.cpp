#include "VXFramework/Utilities/Threading/EventGatedThreader.h"
#include "VXFramework/Utilities/Threading/RetriggerableThreader.h"

#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace VX {
namespace {

constexpr DWORD kPatience = 10000; // ms: long enough never to expire on a loaded machine

// A worker that records each run: the parameter it got, the priority and boost setting of its
// thread; it can be held inside Run until released, and reports its own destruction.
class LProbeWorker : public LThreadWorker {
public:
    static RCPtr<LProbeWorker> Create() { return RCPtr<LProbeWorker>(new LProbeWorker()); }

    int Run(RCPtr<LRefCountedObject>& parameter) override {
        lastParameter = parameter.Get();
        priority = GetThreadPriority(GetCurrentThread());
        BOOL disabled = -1;
        GetThreadPriorityBoost(GetCurrentThread(), &disabled);
        boostDisabled = disabled;
        entered->Set();
        if (holding)
            release->Wait(INFINITE);
        if (onRun)
            onRun();
        runs.fetch_add(1);
        finished->Set();
        return 0;
    }

    std::atomic<int> runs{0};
    std::atomic<LRefCountedObject*> lastParameter{nullptr};
    std::atomic<int> priority{-100};
    std::atomic<BOOL> boostDisabled{-1};
    std::atomic<bool> holding{false};
    RCPtr<LEvent> entered = LEvent::Create();
    RCPtr<LEvent> release = LEvent::Create();
    RCPtr<LEvent> finished = LEvent::Create();
    RCPtr<LEvent> destroyed; // set by the destructor when given
    std::function<void()> onRun;

protected:
    ~LProbeWorker() override {
        if (destroyed)
            destroyed->Set();
    }
};

class LParameter : public virtual LRefCountedObject {};

// Restores the threaders' stop wait when a test that shortened it ends.
class StopWaitGuard {
public:
    explicit StopWaitGuard(DWORD milliseconds) : m_previous(SetThreaderStopWait(milliseconds)) {}
    ~StopWaitGuard() { SetThreaderStopWait(m_previous); }

private:
    DWORD m_previous;
};

TEST(ThreaderTest, GateThreaderRunsItsWorkerOnItsThreadWithThePriorityGiven) {
    RCPtr<LEvent> gate = LEvent::Create();
    RCPtr<LProbeWorker> worker = LProbeWorker::Create();
    RCPtr<LRefCountedObject> parameter(new LParameter());
    RCPtr<LEventGatedThreader> threader =
        LEventGatedThreader::Create(gate, worker, parameter, THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(worker->runs.load(), 0);
    gate->Set();
    ASSERT_EQ(worker->finished->Wait(kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(worker->runs.load(), 1);
    EXPECT_EQ(worker->lastParameter.load(), parameter.Get());
    EXPECT_EQ(worker->priority.load(), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(worker->boostDisabled.load(), TRUE);
}

TEST(ThreaderTest, GateSetThreeTimesDuringARunRunsTheWorkerExactlyOnceMore) {
    RCPtr<LEvent> gate = LEvent::Create();
    RCPtr<LProbeWorker> worker = LProbeWorker::Create();
    worker->holding = true;
    RCPtr<LEventGatedThreader> threader =
        LEventGatedThreader::Create(gate, worker, nullptr, THREAD_PRIORITY_NORMAL);
    gate->Set();
    ASSERT_EQ(worker->entered->Wait(kPatience), WAIT_OBJECT_0);
    gate->Set();
    gate->Set();
    gate->Set();
    worker->holding = false;
    worker->release->Set();
    for (int i = 0; i < 1000 && worker->runs.load() < 2; ++i)
        Sleep(5);
    EXPECT_EQ(worker->runs.load(), 2);
    Sleep(50); // room for a run that should not come
    threader = nullptr;
    EXPECT_EQ(worker->runs.load(), 2);
    EXPECT_EQ(worker->GetReferenceCount(), 1);
    EXPECT_EQ(gate->GetReferenceCount(), 1);
}

TEST(ThreaderTest, RetriggerRefusedWhileBusyAndAcceptedOnceRunReturned) {
    RetriggerableThreader threader(u"connection");
    EXPECT_TRUE(threader.ToString() == u"connection");
    RCPtr<LProbeWorker> running = LProbeWorker::Create();
    RCPtr<LRefCountedObject> runningParameter(new LParameter());
    running->holding = true;
    EXPECT_FALSE(threader.IsBusy());
    ASSERT_EQ(threader.Trigger(running, runningParameter, THREAD_PRIORITY_ABOVE_NORMAL), S_OK);
    ASSERT_EQ(running->entered->Wait(kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(threader.IsBusy());

    RCPtr<LProbeWorker> refused = LProbeWorker::Create();
    RCPtr<LRefCountedObject> refusedParameter(new LParameter());
    EXPECT_EQ(threader.Trigger(refused, refusedParameter, THREAD_PRIORITY_LOWEST), E_FAIL);
    EXPECT_EQ(refused->GetReferenceCount(), 1);
    EXPECT_EQ(refusedParameter->GetReferenceCount(), 1);
    EXPECT_EQ(running->GetReferenceCount(), 2);
    EXPECT_EQ(runningParameter->GetReferenceCount(), 2);

    running->release->Set();
    for (int i = 0; i < 1000 && threader.IsBusy(); ++i)
        Sleep(5);
    ASSERT_FALSE(threader.IsBusy());
    EXPECT_EQ(running->runs.load(), 1);
    EXPECT_EQ(running->lastParameter.load(), runningParameter.Get());
    EXPECT_EQ(running->priority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(running->boostDisabled.load(), TRUE);
    // The thread released the item's references before it reported itself idle.
    EXPECT_EQ(running->GetReferenceCount(), 1);
    EXPECT_EQ(runningParameter->GetReferenceCount(), 1);

    ASSERT_EQ(threader.Trigger(refused, refusedParameter, THREAD_PRIORITY_BELOW_NORMAL), S_OK);
    ASSERT_EQ(refused->finished->Wait(kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(refused->priority.load(), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(refused->lastParameter.load(), refusedParameter.Get());
}

// A trigger that cannot wake the thread is refused and changes nothing: the threader stays idle
// and lets the worker and its parameter go. (No handle is left for the threader's event and
// thread, so the event cannot be set.)
TEST(ThreaderTest, ATriggerThatCannotWakeTheThreadTakesNothing) {
    std::vector<HANDLE> filler;
    for (HANDLE h; (h = CreateEventW(nullptr, FALSE, FALSE, nullptr)) != nullptr;)
        filler.push_back(h);
    auto threader = std::make_unique<RetriggerableThreader>(u"retrigger");
    for (HANDLE h : filler)
        CloseHandle(h);
    RCPtr<LProbeWorker> probe = LProbeWorker::Create();
    RCPtr<LParameter> parameter(new LParameter());
    EXPECT_EQ(threader->Trigger(probe, parameter, THREAD_PRIORITY_NORMAL), E_FAIL);
    EXPECT_FALSE(threader->IsBusy());
    EXPECT_EQ(probe->GetReferenceCount(), 1);
    EXPECT_EQ(parameter->GetReferenceCount(), 1);
    threader.reset();
    EXPECT_EQ(probe->runs.load(), 0);
}

TEST(ThreaderTest, TriggerAfterTheDestructorBeganIsRefusedAndTakesNothing) {
    StopWaitGuard wait(kPatience);
    auto threader = std::make_unique<RetriggerableThreader>(u"");
    RCPtr<LProbeWorker> running = LProbeWorker::Create();
    running->holding = true;
    ASSERT_EQ(threader.get()->Trigger(running, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
    ASSERT_EQ(running->entered->Wait(kPatience), WAIT_OBJECT_0);
    RetriggerableThreader* raw = threader.get();
    std::thread destroyer([&] { threader.reset(); });
    Sleep(50); // the destructor is now waiting for the held worker
    RCPtr<LProbeWorker> late = LProbeWorker::Create();
    EXPECT_EQ(raw->Trigger(late, nullptr, THREAD_PRIORITY_NORMAL), E_FAIL);
    running->release->Set();
    destroyer.join();
    EXPECT_EQ(late->runs.load(), 0);
    EXPECT_EQ(late->GetReferenceCount(), 1);
    EXPECT_EQ(running->runs.load(), 1);
}

// Each threader kind behind one face, for the stopping tests.
struct ThreaderKind {
    std::string name;
    // Starts a threader whose worker runs once at once; returns what destroys the threader.
    std::function<std::function<void()>(const RCPtr<LProbeWorker>&)> start;
};

std::function<void()> StartGated(const RCPtr<LProbeWorker>& worker) {
    RCPtr<LEvent> gate = LEvent::Create();
    auto threader = std::make_shared<RCPtr<LEventGatedThreader>>(
        LEventGatedThreader::Create(gate, worker, nullptr, THREAD_PRIORITY_NORMAL));
    gate->Set();
    return [threader] { *threader = nullptr; };
}

std::function<void()> StartRetriggerable(const RCPtr<LProbeWorker>& worker) {
    auto threader = std::make_shared<std::unique_ptr<RetriggerableThreader>>(
        std::make_unique<RetriggerableThreader>(u"probe"));
    (*threader)->Trigger(worker, nullptr, THREAD_PRIORITY_NORMAL);
    return [threader] { threader->reset(); };
}

class ThreaderStopTest : public ::testing::TestWithParam<ThreaderKind> {};

TEST_P(ThreaderStopTest, AnIdleThreaderStopsWithinTheWait) {
    RCPtr<LProbeWorker> worker = LProbeWorker::Create();
    worker->destroyed = LEvent::Create();
    RCPtr<LEvent> destroyed = worker->destroyed;
    std::function<void()> destroy = GetParam().start(worker);
    ASSERT_EQ(worker->finished->Wait(kPatience), WAIT_OBJECT_0);
    worker = nullptr;
    testing::internal::CaptureStderr();
    destroy();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The thread ended, so the threader's destruction released the worker.
    EXPECT_EQ(destroyed->Wait(0), WAIT_OBJECT_0);
}

TEST_P(ThreaderStopTest, AnExpiredStopWaitFreesNothingTheThreadStillUses) {
    StopWaitGuard wait(30);
    RCPtr<LProbeWorker> worker = LProbeWorker::Create();
    worker->holding = true;
    worker->destroyed = LEvent::Create();
    RCPtr<LEvent> destroyed = worker->destroyed;
    RCPtr<LEvent> release = worker->release;
    std::function<void()> destroy = GetParam().start(worker);
    ASSERT_EQ(worker->entered->Wait(kPatience), WAIT_OBJECT_0);
    LProbeWorker* raw = worker.Get();
    worker = nullptr;
    testing::internal::CaptureStderr();
    destroy();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("did not end within 30 ms"), std::string::npos) << report;
    EXPECT_EQ(destroyed->Wait(0), WAIT_TIMEOUT); // the thread still holds the worker
    raw->holding = false;
    release->Set();
    // The worker finishes its run on state that is still alive, then the thread lets it go.
    EXPECT_EQ(destroyed->Wait(kPatience), WAIT_OBJECT_0);
}

TEST_P(ThreaderStopTest, ReleasingTheThreaderInsideRunDoesNotWaitForItself) {
    RCPtr<LProbeWorker> worker = LProbeWorker::Create();
    worker->destroyed = LEvent::Create();
    RCPtr<LEvent> destroyed = worker->destroyed;
    RCPtr<LEvent> dropped = LEvent::Create();
    auto destroy = std::make_shared<std::function<void()>>();
    worker->holding = true;
    worker->onRun = [destroy, dropped] {
        (*destroy)();
        *destroy = nullptr;
        dropped->Set();
    };
    *destroy = GetParam().start(worker);
    worker->holding = false;
    RCPtr<LEvent> release = worker->release;
    worker = nullptr;
    testing::internal::CaptureStderr();
    release->Set();
    // A destructor that waited for its own thread would stall for the full stop wait.
    EXPECT_EQ(dropped->Wait(kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(destroyed->Wait(kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Threaders, ThreaderStopTest,
                         ::testing::Values(ThreaderKind{"Gated", &StartGated},
                                           ThreaderKind{"Retriggerable", &StartRetriggerable}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace VX
