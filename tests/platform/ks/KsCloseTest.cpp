// With threads of their own (ThreadSanitizer runs these too): closing handles while requests are
// in flight or parked, cancellation through CancelIoEx, requests that run at once on one handle,
// and events generated while others enable and disable them.
#include "tests/platform/ks/KsFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using KsTestSupport::KsControlTest;
using KsTestSupport::MakeRequest;
using KsTestSupport::Request;

// Runs driver requests on threads of their own and checks what their callers get back when handles
// are closed, requests cancelled or events generated meanwhile. Get starts a blocking request that
// fills an Outcome; the test waits with Eventually until counters in the shared state show that
// the handler has been reached, and only then closes, cancels or opens the gate. The threads are
// joined before ok and error are read. The three aliases below merely give the tests separate
// suite names.
class KsThreadedTest : public KsControlTest {
protected:
    // Polls in real time until the condition holds (the threads block in the kernel meanwhile).
    template <class Condition>
    static bool Eventually(Condition condition) {
        // Up to 5000 pauses of at least a millisecond each, so a condition that never holds fails
        // after five seconds or more instead of hanging. It is tried once more after the last
        // pause.
        for (int i = 0; i < 5000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // An acquire load, because request threads may still be changing the counter while the test
    // polls it.
    static LONG Load(const LONG& value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }

    // Written by the request thread. ok and error are plain members, so read them only after join
    // or after done has been seen as true.
    struct Outcome {
        std::atomic<bool> done{false};
        BOOL ok = FALSE;
        DWORD error = 0;
    };
    // A synchronous GET of the item on another thread.
    std::thread Get(HANDLE handle, ULONG id, Outcome& outcome, ULONG flags = KSPROPERTY_TYPE_GET) {
        // The outcome is captured by reference and must outlive the thread; the other arguments
        // are copied.
        return std::thread([handle, id, flags, &outcome] {
            Request request = MakeRequest(kKsTestPropertySet, id, flags);
            BYTE data[16] = {};
            DWORD bytes = 0;
            // No OVERLAPPED is passed, so the call blocks this thread until the request completes.
            outcome.ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof(KSPROPERTY),
                                         data, sizeof data, &bytes, nullptr);
            // The last error belongs to the calling thread, so it has to be fetched here and
            // carried over.
            outcome.error = outcome.ok ? ERROR_SUCCESS : GetLastError();
            // Stored last, so whoever sees done as true also sees the two results.
            outcome.done = true;
        });
    }
    // Releases the handlers waiting on the gate. A test that arms blocking has to call this before
    // joining its request threads.
    void OpenGate() { KeSetEvent(&state->blockGate, IO_NO_INCREMENT, 0); }
};
using KsCloseTest = KsThreadedTest;
using KsPropertyTest = KsThreadedTest;
using KsEventTest = KsThreadedTest;

TEST_F(KsCloseTest, RequestsTheDriversDestructorCompletesReturnTrueToTheirCallers) {
    Outcome first, second;
    std::thread a = Get(control, kKsTestPark, first);
    std::thread b = Get(control, kKsTestPark, second);
    // Closing earlier could overtake a request that has not reached the driver yet; two handler
    // calls show that both arrived.
    ASSERT_TRUE(Eventually([&] { return Load(state->handlerCalls) == 2; }));
    EXPECT_FALSE(first.done || second.done);
    EXPECT_TRUE(CloseHandle(control));
    // The handle value is dead now, so the member must not go on naming it.
    control = INVALID_HANDLE_VALUE;
    a.join();
    b.join();
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
}

TEST_F(KsCloseTest, ARequestLeftParkedIsCancelledAndReportedAsADriverFault) {
    // Set before the request and the close, so that the close finds a request nobody has
    // completed.
    state->leaveParked = 1;
    Outcome parked;
    std::thread a = Get(control, kKsTestPark, parked);
    ASSERT_TRUE(Eventually([&] { return Load(state->handlerCalls) == 1; }));
    EXPECT_TRUE(CloseHandle(control));
    control = INVALID_HANDLE_VALUE;
    a.join();
    EXPECT_FALSE(parked.ok);
    EXPECT_EQ(parked.error, ERROR_OPERATION_ABORTED);
    std::vector<std::string> faults = KsSim::DriverFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults[0], testing::HasSubstr("still pending when its filter"));
    // The fault was provoked here, so it is removed once checked.
    KsSim::ClearDriverFaults();
}

TEST_F(KsCloseTest, CancelIoExReachesParkedRequestsThroughTheirCancelRoutine) {
    HANDLE overlappedControl = Open(ControlPath(), FILE_FLAG_OVERLAPPED);
    ASSERT_NE(overlappedControl, INVALID_HANDLE_VALUE);
    // Each OVERLAPPED and its buffer must stay in place until its request has finished, so they
    // live outside the loop that issues the requests.
    struct Parked {
        OVERLAPPED overlapped{};
        BYTE data[16];
    } layer, own;
    for (auto [parked, id] : {std::pair{&layer, kKsTestPark}, std::pair{&own, kKsTestParkOwn}}) {
        // A manual-reset event, so the completion stays visible however often the result is
        // queried.
        parked->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Request request = MakeRequest(kKsTestPropertySet, id, KSPROPERTY_TYPE_GET);
        DWORD bytes;
        EXPECT_FALSE(DeviceIoControl(overlappedControl, IOCTL_KS_PROPERTY, &request,
                                     sizeof(KSPROPERTY), parked->data, sizeof parked->data, &bytes,
                                     &parked->overlapped));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    DWORD bytes;
    // Names one OVERLAPPED, so only that request may be cancelled; the other is checked further
    // down.
    EXPECT_TRUE(CancelIoEx(overlappedControl, &layer.overlapped));
    EXPECT_FALSE(GetOverlappedResult(overlappedControl, &layer.overlapped, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(state->driverCancels, 0) << "KsCancelRoutine took it";
    // Asks without waiting, because a wait on the request still parked would not return.
    EXPECT_FALSE(GetOverlappedResult(overlappedControl, &own.overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE) << "the other is still parked";

    // A null OVERLAPPED cancels everything on the handle. Doing it from another thread shows that
    // the requests need not belong to the caller, unlike with CancelIo.
    std::thread canceller([&] { EXPECT_TRUE(CancelIoEx(overlappedControl, nullptr)); });
    canceller.join();
    EXPECT_FALSE(GetOverlappedResult(overlappedControl, &own.overlapped, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(state->driverCancels, 1) << "the driver's own routine ran instead";
    // Both requests are finished, so there is nothing left to cancel.
    EXPECT_FALSE(CancelIoEx(overlappedControl, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    CloseHandle(layer.overlapped.hEvent);
    CloseHandle(own.overlapped.hEvent);
    EXPECT_TRUE(CloseHandle(overlappedControl));
}

TEST_F(KsCloseTest, AHandlerInFlightFinishesBeforeTheCloseDispatch) {
    state->blockArmed = 1;
    Outcome blocked;
    std::thread handler = Get(control, kKsTestBlock, blocked);
    // The handler must already be inside its wait, or the close could run before there was
    // anything to wait for.
    ASSERT_TRUE(Eventually([&] { return Load(state->blockedNow) == 1; }));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_TRUE(CloseHandle(control));
        closed = true;
    });
    // The close waits for the handler: give it time to get there, then let the handler go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed);
    EXPECT_EQ(FindCall("ControlClose"), nullptr);
    OpenGate();
    handler.join();
    closer.join();
    // Reset only after the closer has been joined, since that thread reads control.
    control = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(blocked.ok);
    EXPECT_THAT(Calls(), testing::IsSupersetOf({"BlockDone", "ControlClose"}));
    const KsTestCall* close = FindCall("ControlClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->a, 0u) << "no handler running at the close dispatch";
    // Both pointers lead into the record of calls, so the smaller one is the earlier call.
    EXPECT_LT(FindCall("BlockDone"), close);
}

TEST_F(KsPropertyTest, TwoRequestsOnOneHandleRunAtOnce) {
    state->blockArmed = 1;
    Outcome get, set;
    std::thread a = Get(control, kKsTestBlock, get);
    std::thread b = Get(control, kKsTestBlockSet, set, KSPROPERTY_TYPE_SET);
    // The gate is still shut, so the count can reach 2 only if both handlers are inside together;
    // requests run one after the other would stop at 1. EXPECT rather than ASSERT lets a failure
    // go on to open the gate and join the threads.
    EXPECT_TRUE(Eventually([&] { return Load(state->blockedNow) == 2; }));
    OpenGate();
    a.join();
    b.join();
    EXPECT_TRUE(get.ok && set.ok);
    EXPECT_EQ(state->maxBlocked, 2);
}

TEST_F(KsEventTest, EventsAreGeneratedAtDispatchLevelWhileOthersEnableAndDisable) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PKSFILTER filter = state->controlFilter;
    std::atomic<bool> stop{false};
    std::thread generator([&] {
        while (!stop) {
            // Events are generated at raised IRQL, and the previous level is restored in every
            // round.
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            // Passes no data and no callback that would choose among the enabled events.
            KsGenerateEvents(filter, &kKsTestEventSet, 0, 0, nullptr, nullptr, nullptr);
            KeLowerIrql(old);
        }
    });
    std::thread enabler([&] {
        for (int i = 0; i < 300; ++i) {
            KSEVENT request{};
            request.Set = kKsTestEventSet;
            request.Flags = KSEVENT_TYPE_ENABLE;
            // The same structure goes to the enable and the disable call, as it identifies the
            // event to remove; it must therefore stay in place between them.
            KSEVENTDATA data{};
            data.NotificationType = KSEVENTF_EVENT_HANDLE;
            data.EventHandle.Event = event;
            DWORD bytes;
            EXPECT_TRUE(DeviceIoControl(control, IOCTL_KS_ENABLE_EVENT, &request, sizeof request,
                                        &data, sizeof data, &bytes, nullptr));
            EXPECT_TRUE(DeviceIoControl(control, IOCTL_KS_DISABLE_EVENT, &data, sizeof data,
                                        nullptr, 0, &bytes, nullptr));
        }
    });
    // The enabler is joined before stop is set, so the generator keeps running through all 300
    // rounds.
    enabler.join();
    stop = true;
    generator.join();
    // An empty report means that the enable and disable rounds left no kernel reference behind. It
    // is taken before the test closes its own event handle.
    EXPECT_EQ(NtSim::KernelReferenceReport(), "");
    CloseHandle(event);
}

} // namespace
