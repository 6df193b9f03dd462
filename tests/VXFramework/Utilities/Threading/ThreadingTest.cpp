/*
 * Checks the event and thread wrappers against the Win32 behaviour they expose: auto and manual
 * reset, suspended start, priority, boost and waiting. The thread tests pass a Probe by raw
 * pointer to ProbeRoutine, which records what it sees of its own thread in atomics that the test
 * reads afterwards, so the Probe has to outlive the thread.
 */
#include "VXFramework/Utilities/Threading/Event.h"
#include "VXFramework/Utilities/Threading/Thread.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace VX {
namespace {

constexpr DWORD kPatience = 10000; // ms: long enough never to expire on a loaded machine

TEST(ThreadingTest, AutoResetEventSetTwiceReleasesExactlyOneWait) {
    Event event(true);
    RCPtr<LEvent> shared = LEvent::Create();
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(shared->Set());
    EXPECT_TRUE(shared->Set());
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    // An event holds one signal, not a count: the second Set found it already signalled, and the
    // first wait consumed it.
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(shared->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(shared->Wait(0), WAIT_TIMEOUT);
}

TEST(ThreadingTest, EventsStartClearAndManualResetStaysSet) {
    Event manual(false);
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(LEvent::Create()->Wait(1), WAIT_TIMEOUT);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
}

TEST(ThreadingTest, LEventSetOnAnotherThreadReleasesTheWaiter) {
    RCPtr<LEvent> gate = LEvent::Create();
    std::thread setter([gate] { gate->Set(); });
    EXPECT_EQ(gate->Wait(kPatience), WAIT_OBJECT_0);
    setter.join();
    // Checked after the join because the lambda holds its own reference while the thread runs.
    EXPECT_EQ(gate->GetReferenceCount(), 1);
}

struct Probe {
    std::atomic<int> runs{0};
    // Neither -100 here nor -1 below is a value the routine would normally record, so a field left
    // unwritten fails the comparison.
    std::atomic<int> priority{-100};
    std::atomic<BOOL> boostDisabled{-1};
    Event* hold = nullptr;
};

DWORD ProbeRoutine(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    int priority = GetThreadPriority(GetCurrentThread());
    BOOL disabled = -1;
    GetThreadPriorityBoost(GetCurrentThread(), &disabled);
    probe->priority = priority;
    probe->boostDisabled = disabled;
    if (probe->hold)
        probe->hold->Wait(INFINITE);
    probe->runs.fetch_add(1);
    return 7;
}

TEST(ThreadingTest, ThreadRunsOnlyOnceResumedAndReportsItsEnd) {
    Probe probe;
    Thread thread(&ProbeRoutine, &probe);
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_FALSE(thread.Wait(20));
    EXPECT_EQ(probe.runs.load(), 0);
    // Resume returns the previous suspend count, and 1 shows that the thread was created
    // suspended.
    EXPECT_EQ(thread.Resume(), 1u);
    EXPECT_TRUE(thread.Wait(kPatience));
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(probe.runs.load(), 1);
}

TEST(ThreadingTest, PriorityAndBoostAreRecordedBeforeTheThreadRuns) {
    Probe probe;
    Thread thread(&ProbeRoutine, &probe);
    EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL));
    // The sense is the reverse of the Win32 flag: false here is read back as boostDisabled TRUE.
    EXPECT_TRUE(thread.SetPriorityBoost(false));
    EXPECT_FALSE(thread.SetPriority(12345)); // not a priority level
    thread.Resume();
    ASSERT_TRUE(thread.Wait(kPatience));
    EXPECT_EQ(probe.priority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(probe.boostDisabled.load(), TRUE);
}

TEST(ThreadingTest, DestroyingAnUnfinishedThreadLeavesItRunning) {
    Probe probe;
    Event hold(false);
    probe.hold = &hold;
    {
        // The wrapper goes out of scope while the routine has yet to pass hold; probe and hold are
        // declared outside because the thread still uses them.
        Thread thread(&ProbeRoutine, &probe);
        thread.Resume();
    }
    hold.Set();
    // With no Thread left to wait on, the test polls for up to 1000 * 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && probe.runs.load() == 0; ++i)
        Sleep(10);
    EXPECT_EQ(probe.runs.load(), 1);
}

TEST(ThreadingTest, AThreadThatCouldNotBeCreatedFailsEveryOperation) {
    Thread thread(nullptr, nullptr);
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_EQ(thread.Resume(), static_cast<DWORD>(-1));
    EXPECT_FALSE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(thread.SetPriorityBoost(false));
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.IsFinished());
}

} // namespace
} // namespace VX
