/*
 * Tests the life of a thread behind its handle: creation, suspension, exit code, priority and the
 * signal at its end. Many tests park a thread at a Gate, look at it while it is certain to be
 * running, then open the gate and wait on the handle. The gate or argument record lives on the
 * test's stack, so a test must see the thread finished with it before returning. Running threads
 * are also counted, and those counts are compared with a value taken at the start of the test.
 */
#include "platform/win32/Events.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Shared by a test and its thread. The event is manual-reset, so it stays open once set, even if
// the thread reaches it later. The destructor closes it, so the thread must be past the wait by
// then.
struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Written by the thread before it waits and read by the test after joining. Zero means that
    // the routine has not started.
    DWORD seenId = 0;
    ~Gate() { CloseHandle(go); }
};

// Returns 42 only when the gate was really opened and 1 when the wait failed, so the exit code
// tells the two apart.
DWORD WaitAtGate(LPVOID p) {
    auto* gate = static_cast<Gate*>(p);
    gate->seenId = GetCurrentThreadId();
    return WaitForSingleObject(gate->go, INFINITE) == WAIT_OBJECT_0 ? 42 : 1;
}

} // namespace

TEST(ThreadTest, HandleIsSignalledWhenTheThreadEndsAndAJoinTimesOutMeanwhile) {
    Gate gate;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GetThreadId(t), id);
    DWORD code = 0;
    // Asking for the code of a running thread succeeds and yields STILL_ACTIVE. The gate is still
    // shut, so the thread cannot have ended yet.
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(t, 40), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40))
        << "a time-out never ends early";

    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seenId, id);
    EXPECT_TRUE(CloseHandle(t));
}

TEST(ThreadTest, ARunningThreadIsCountedUntilItsRoutineReturns) {
    // Taken as a baseline, because threads from elsewhere in the process may be counted too.
    const LONG before = plat::RunningThreadCount();
    Gate gate;
    HANDLE t = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(plat::RunningThreadCount(), before + 1);
    SetEvent(gate.go);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    // A waiter that saw the thread end sees it counted out.
    EXPECT_EQ(plat::RunningThreadCount(), before);
    CloseHandle(t);
}

// With no handle left for it, CreateThread fails and its routine never runs: a caller that was
// told there is no thread may give back what it had handed over.
TEST(ThreadTest, ACreateThreadThatFailsRunsNothing) {
    // Creates events until the call returns null, which leaves no handle for the thread about to
    // be created.
    std::vector<HANDLE> filler;
    for (HANDLE h; (h = CreateEventW(nullptr, FALSE, FALSE, nullptr)) != nullptr;)
        filler.push_back(h);
    const LONG before = plat::RunningThreadCount();
    // Atomic because the routine would set it from another thread.
    std::atomic<bool> ran{false};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &ran, 0, nullptr);
    // Handles are given back before the checks, so that a failed check does not leave the process
    // without any. The error read below is still the one CreateThread set, so successful closes
    // must not change it.
    for (HANDLE h : filler)
        CloseHandle(h);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The host thread under it ends without the routine.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         plat::RunningThreadCount() != before && std::chrono::steady_clock::now() < end;)
        std::this_thread::yield();
    // The loop above gives up after ten seconds, so a count that never drops fails here and does
    // not hang the test.
    EXPECT_EQ(plat::RunningThreadCount(), before);
    EXPECT_FALSE(ran.load());
}

TEST(ThreadTest, ASuspendedThreadStartsWhenResumed) {
    Gate gate;
    // The gate is opened first, so suspension is the only thing that can hold the thread back.
    SetEvent(gate.go);
    HANDLE t = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
    EXPECT_EQ(gate.seenId, 0u) << "its routine has not run";
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, and 0 once it is no longer suspended.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(gate.seenId, GetThreadId(t));
    EXPECT_EQ(ResumeThread(t), 0u);
    CloseHandle(t);
}

TEST(ThreadTest, BeginThreadExRunsTheRuntimeFormOfRoutine) {
    // The runtime form returns unsigned and takes void*, unlike the DWORD and LPVOID form of
    // CreateThread. A lambda without captures converts to such a pointer.
    static unsigned (*routine)(void*) = [](void* p) -> unsigned {
        return *static_cast<unsigned*>(p) + 1;
    };
    // The routine returns 6 + 1, so an exit code of 7 shows that both the argument and the result
    // got through.
    unsigned value = 6, id = 0;
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, &value, 0, &id));
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(h);
}

TEST(ThreadTest, AThreadOutlivesItsClosedHandle) {
    // Two events are needed because the thread's own handle is closed early: go releases the
    // thread, and done reports its end in place of a join.
    struct Args {
        HANDLE go, done;
    } args{CreateEventW(nullptr, TRUE, FALSE, nullptr),
           CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    auto routine = [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        WaitForSingleObject(a->go, INFINITE);
        return SetEvent(a->done) ? 0 : 1;
    };
    HANDLE t = CreateThread(nullptr, 0, routine, &args, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CloseHandle(t));
    // The closed handle no longer names anything, so the wait fails at once and does not time out.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
    SetEvent(args.go);
    // Reaching this shows that the thread kept running without a handle. It also has to come
    // before the closes below, since the thread uses both events.
    EXPECT_EQ(WaitForSingleObject(args.done, INFINITE), WAIT_OBJECT_0);
    CloseHandle(args.go);
    CloseHandle(args.done);
}

TEST(ThreadTest, PrioritiesAreRecordedAndOnlyWindowsLevelsAccepted) {
    Gate gate;
    HANDLE t = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    for (int level : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                      THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                      THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}) {
        // Time-critical asks for real-time scheduling; a refusal does not fail the call.
        EXPECT_TRUE(SetThreadPriority(t, level)) << level;
        EXPECT_EQ(GetThreadPriority(t), level);
    }
    // Accepted levels are -2 to 2 and the two extremes -15 and 15. These values lie just outside
    // the range or next to the upper extreme.
    for (int bad : {3, -3, 14, 16}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(t, bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // NORMAL was the last level accepted in the loop above, so the refused calls changed nothing.
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);

    // Starts as TRUE so that the FALSE read back must have been written by the call.
    BOOL disabled = TRUE;
    EXPECT_TRUE(GetThreadPriorityBoost(t, &disabled));
    EXPECT_FALSE(disabled);
    EXPECT_TRUE(SetThreadPriorityBoost(t, TRUE));
    EXPECT_TRUE(GetThreadPriorityBoost(t, &disabled));
    EXPECT_TRUE(disabled);

    // The pseudo-handle names the calling thread.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    // Puts the test thread back to normal, since later tests run on it.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    // A thread that waits on itself is still running, so it can only time out.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);

    // The thread must leave the gate before the gate is destroyed, and the next check needs a
    // thread that has ended.
    SetEvent(gate.go);
    WaitForSingleObject(t, INFINITE);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST)) << "recorded after the end too";
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
    CloseHandle(t);
}

TEST(ThreadTest, BadHandlesAndArgumentsFailClearly) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    DWORD code;
    // No handle, an object of another kind, a closed handle and the process pseudo-handle must all
    // be refused alike by the thread functions.
    for (HANDLE bad : {HANDLE(nullptr), event, closed, GetCurrentProcess()}) {
        SetLastError(0);
        EXPECT_EQ(ResumeThread(bad), DWORD(-1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // Priorities can be negative, so failure is reported by a reserved value outside the
        // accepted levels.
        EXPECT_EQ(GetThreadPriority(bad), THREAD_PRIORITY_ERROR_RETURN);
        EXPECT_FALSE(SetThreadPriority(bad, 0));
        EXPECT_FALSE(GetExitCodeThread(bad, &code));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(GetCurrentThread(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(event);
}
