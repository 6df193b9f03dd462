// Events of a filter: a user event enabled through the face, set by KsGenerateEvents from the DPC
// thread, no longer after it is disabled, and released when the handle closes.
#include "tests/platform/ks/KsFixture.h"

namespace {

using KsTestSupport::KsControlTest;

// Enables, raises and disables events on the control filter and watches a Win32 event to see
// whether the signal arrived. `Enable` and `Disable` send the requests as a client would and
// return the last error, while `RaiseFromDpc` plays the driver's side at DISPATCH_LEVEL. `data`
// ties the two together: it names the fixture's event, and the same structure is passed again to
// disable it. `Signalled` consumes the signal it finds, so each check covers only what was raised
// since the last one that succeeded.
class KsEventTest : public KsControlTest {
protected:
    void SetUp() override {
        KsControlTest::SetUp();
        // Auto-reset and initially clear: a successful wait resets it, so tests need no ResetEvent
        // between checks.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        data.NotificationType = KSEVENTF_EVENT_HANDLE;
        data.EventHandle.Event = event;
    }
    void TearDown() override {
        // Closing the client's handle first is fine even with an event still enabled, because the
        // enabled event holds its own reference until the control handle closes in the base
        // TearDown.
        CloseHandle(event);
        KsControlTest::TearDown();
    }

    static KSEVENT Event(const GUID& set, ULONG id, ULONG flags = KSEVENT_TYPE_ENABLE) {
        KSEVENT e{};
        e.Set = set;
        e.Id = id;
        e.Flags = flags;
        return e;
    }
    // The lengths are separate arguments so that a test can claim less than it holds. The event
    // data travels in the output buffer, although enabling reads it.
    DWORD Enable(HANDLE handle, KSEVENT request, ULONG requestLength, KSEVENTDATA* eventData,
                 ULONG dataLength) {
        DWORD bytes;
        return DeviceIoControl(handle, IOCTL_KS_ENABLE_EVENT, &request, requestLength, eventData,
                               dataLength, &bytes, nullptr)
                   ? ERROR_SUCCESS
                   : GetLastError();
    }
    // Here the event data is the input buffer; null with length 0 disables every event of the
    // handle.
    DWORD Disable(HANDLE handle, KSEVENTDATA* eventData, ULONG length) {
        DWORD bytes;
        return DeviceIoControl(handle, IOCTL_KS_DISABLE_EVENT, eventData, length, nullptr, 0,
                               &bytes, nullptr)
                   ? ERROR_SUCCESS
                   : GetLastError();
    }

    // KsGenerateEvents on the control filter from a DPC.
    struct Raise {
        PKSFILTER filter;
        GUID set;
        ULONG id;
        KIRQL irql;
    };
    static void RaiseDpc(PKDPC, PVOID context, PVOID, PVOID) {
        auto* raise = static_cast<Raise*>(context);
        // The level is noted before the events are generated, so the caller can check that the DPC
        // really ran at DISPATCH_LEVEL.
        raise->irql = KeGetCurrentIrql();
        KsGenerateEvents(raise->filter, &raise->set, raise->id, 0, nullptr, nullptr, nullptr);
    }
    KIRQL RaiseFromDpc(const GUID& set = kKsTestEventSet, ULONG id = 0) {
        // `irql` starts at PASSIVE_LEVEL, so a DPC that did not run shows up as a wrong level.
        Raise raise{state->controlFilter, set, id, PASSIVE_LEVEL};
        KDPC dpc;
        KeInitializeDpc(&dpc, RaiseDpc, &raise);
        KeInsertQueueDpc(&dpc, nullptr, nullptr);
        // `raise` and `dpc` live on this stack, so the DPC must have run before the function
        // returns.
        NtSim::RunUntilIdle();
        return raise.irql;
    }
    // A zero timeout polls without blocking, and a true result also clears the event.
    bool Signalled() const { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    HANDLE event = nullptr;
    KSEVENTDATA data{};
};

TEST_F(KsEventTest, AnEnabledEventIsSetFromTheDpcThreadUntilItIsDisabled) {
    ASSERT_EQ(Enable(control, Event(kKsTestEventSet, 0), sizeof(KSEVENT), &data, sizeof data),
              ERROR_SUCCESS);
    EXPECT_EQ(RaiseFromDpc(), DISPATCH_LEVEL);
    EXPECT_TRUE(Signalled());
    // The first call has the right id under another set, the second the right set under another
    // id; neither may signal.
    RaiseFromDpc(kKsTestPropertySet, 0);
    RaiseFromDpc(kKsTestEventSet, 1);
    EXPECT_FALSE(Signalled()) << "another set or id";

    EXPECT_EQ(Disable(control, &data, sizeof data), ERROR_SUCCESS);
    RaiseFromDpc();
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(Disable(control, &data, sizeof data), ERROR_GEN_FAILURE) << "nothing left to disable";
}

TEST_F(KsEventTest, ACallbackChoosesTheEntriesToSignal) {
    // The copy keeps the notification type, and only the handle is replaced.
    KSEVENTDATA second = data;
    HANDLE other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    second.EventHandle.Event = other;
    ASSERT_EQ(Enable(control, Event(kKsTestEventSet, 0), sizeof(KSEVENT), &data, sizeof data),
              ERROR_SUCCESS);
    ASSERT_EQ(Enable(control, Event(kKsTestEventSet, 0), sizeof(KSEVENT), &second, sizeof second),
              ERROR_SUCCESS);
    struct Choice {
        HANDLE wanted;
    } choice{other};
    // Called for the matching entries; only those for which it returns TRUE are signalled.
    // `EventData` points to the client's KSEVENTDATA, so entries are told apart by the handle
    // value the client passed.
    auto pick = [](PVOID context, PKSEVENT_ENTRY entry) -> BOOLEAN {
        auto* c = static_cast<Choice*>(context);
        return reinterpret_cast<const KSEVENTDATA*>(entry->EventData)->EventHandle.Event ==
               c->wanted;
    };
    KsGenerateEvents(state->controlFilter, &kKsTestEventSet, 0, 0, nullptr, pick, &choice);
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    // Disabling without data disables every event of the handle.
    EXPECT_EQ(Disable(control, nullptr, 0), ERROR_SUCCESS);
    // With neither a set nor a callback to narrow it, this call would signal an entry left enabled
    // under id 0.
    KsGenerateEvents(state->controlFilter, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    CloseHandle(other);
}

TEST_F(KsEventTest, EnablingRefusesWhatTheTablesDoNotOfferAndBadData) {
    struct Case {
        const char* what;
        GUID set;
        ULONG id;
        ULONG flags;
        ULONG requestLength;
        ULONG notification;
        HANDLE handle; // null: the test's event
        ULONG dataLength;
        DWORD error;
    };
    const HANDLE closed = reinterpret_cast<HANDLE>(0x7FFC);
    // The refused rows each spoil one part of a good request. A KSEVENT is 24 bytes (a 16-byte
    // GUID and two ULONGs), so a length of 16 covers the set alone. The last row succeeds with id
    // 9 and no data, since set support asks about the set and not about one event.
    const Case cases[] = {
        {"request shorter than a KSEVENT", kKsTestEventSet, 0, KSEVENT_TYPE_ENABLE, 16,
         KSEVENTF_EVENT_HANDLE, nullptr, sizeof data, ERROR_INVALID_PARAMETER},
        {"unknown set", kKsTestPropertySet, 0, KSEVENT_TYPE_ENABLE, 24, KSEVENTF_EVENT_HANDLE,
         nullptr, sizeof data, ERROR_SET_NOT_FOUND},
        {"unknown event", kKsTestEventSet, 5, KSEVENT_TYPE_ENABLE, 24, KSEVENTF_EVENT_HANDLE,
         nullptr, sizeof data, ERROR_NOT_FOUND},
        {"unknown operation", kKsTestEventSet, 0, 0x40, 24, KSEVENTF_EVENT_HANDLE, nullptr,
         sizeof data, ERROR_INVALID_PARAMETER},
        {"data shorter than a KSEVENTDATA", kKsTestEventSet, 0, KSEVENT_TYPE_ENABLE, 24,
         KSEVENTF_EVENT_HANDLE, nullptr, 16, ERROR_INSUFFICIENT_BUFFER},
        {"a notification other than an event handle", kKsTestEventSet, 0, KSEVENT_TYPE_ENABLE, 24,
         KSEVENTF_SEMAPHORE_HANDLE, nullptr, sizeof data, ERROR_INVALID_PARAMETER},
        {"a handle that is not open", kKsTestEventSet, 0, KSEVENT_TYPE_ENABLE, 24,
         KSEVENTF_EVENT_HANDLE, closed, sizeof data, ERROR_INVALID_HANDLE},
        {"set support", kKsTestEventSet, 9, KSEVENT_TYPE_SETSUPPORT, 24, 0, nullptr, 0,
         ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so one row's notification or handle does not reach the next.
        KSEVENTDATA d = data;
        d.NotificationType = c.notification;
        if (c.handle)
            d.EventHandle.Event = c.handle;
        EXPECT_EQ(Enable(control, Event(c.set, c.id, c.flags), c.requestLength, &d, c.dataLength),
                  c.error);
    }
    EXPECT_EQ(NtSim::KernelReferenceReport(), "") << "no refused request holds the event";

    KsSim::ScopedClient32Bit client32;
    // Opened inside the 32-bit scope, which lasts to the end of the test, so both requests below
    // count as a 32-bit client's.
    HANDLE control32 = Open(ControlPath());
    EXPECT_EQ(Enable(control32, Event(kKsTestEventSet, 0), sizeof(KSEVENT), &data, sizeof data),
              ERROR_NOT_SUPPORTED)
        << "event data carries a handle of the process's width";
    // Nothing is enabled here, yet the error is not the ERROR_GEN_FAILURE of an ordinary empty
    // disable: the client's width decides first.
    EXPECT_EQ(Disable(control32, &data, sizeof data), ERROR_NOT_SUPPORTED);
    CloseHandle(control32);
}

TEST_F(KsEventTest, ClosingTheHandleDropsTheEventsReference) {
    ASSERT_EQ(Enable(control, Event(kKsTestEventSet, 0), sizeof(KSEVENT), &data, sizeof data),
              ERROR_SUCCESS);
    // Shows that the enabled event does hold a reference, without which the empty report below
    // would prove nothing.
    EXPECT_NE(NtSim::KernelReferenceReport(), "");
    EXPECT_TRUE(CloseHandle(control));
    // Keeps TearDown from closing the handle a second time.
    control = INVALID_HANDLE_VALUE;
    EXPECT_EQ(NtSim::KernelReferenceReport(), "");
    EXPECT_TRUE(SetEvent(event)) << "the client's event is still its own";
}

} // namespace
