// Kernel references to the objects behind user handles.
#include "platform/win32/Events.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Waits.h"
#include "tests/support/KernelFixture.h"

#include "platform/base/SyncObjects.h"
#include "platform/nt/ObjectRef.h"

#include <chrono>

#include <gmock/gmock.h>

namespace {

using NtTest::KernelTest;

// Checks that a user-mode handle can be turned into a counted kernel reference, and that the
// reference and the handle lead to one object. The tests create events and mutexes with the
// user-mode calls, reference them with ObReferenceObjectByHandle, then act on them from both
// sides. They also look at what the simulator records: which references are held, in what order
// they were taken, and when an event was set. A successful reference must be dropped with
// ObDereferenceObject, apart from closing the handle.
class ObjectRefTest : public KernelTest {};

TEST_F(ObjectRefTest, AReferencedUserEventIsAKernelEventThatOutlivesItsHandle) {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PVOID object = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                        &object, nullptr),
              STATUS_SUCCESS);
    // KeSetEvent returns the previous state, 0 for an event created unsignalled. The user-mode
    // wait that follows sees this set, so both sides share one state.
    EXPECT_EQ(KeSetEvent(static_cast<PKEVENT>(object), IO_SOUND_INCREMENT, 0), 0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT) << "auto-reset: taken by the wait";

    EXPECT_TRUE(CloseHandle(handle));
    // Only the kernel reference holds the event now that its handle is closed.
    KeSetEvent(static_cast<PKEVENT>(object), IO_NO_INCREMENT, 0);
    EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1) << "alive after CloseHandle";
    EXPECT_THAT(NtSim::Report(),
                testing::ContainsRegex("kernel reference to Event 0x[0-9a-f]+: 1 held, first "
                                       "taken at platform_nt_test"));
    // Dropping the last reference must also clear its line from the report.
    ObDereferenceObject(object);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(ObjectRefTest, ReferencedEventsInOrderWithTheirSetCountsAndTimes) {
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    PVOID objects[3] = {};
    // Referencing in the opposite order to creation tells the two orders apart: the list must
    // follow the references, so its first entry is objects[1].
    for (int i : {1, 0}) // the second event is referenced first
        ASSERT_EQ(ObReferenceObjectByHandle(i ? second : first, EVENT_MODIFY_STATE, nullptr,
                                            UserMode, &objects[i], nullptr),
                  STATUS_SUCCESS);
    // A null type accepts an object of any kind. The mutex is referenced too, to show that the
    // list below filters by type and still holds 2 entries.
    ASSERT_EQ(
        ObReferenceObjectByHandle(mutex, SYNCHRONIZE, nullptr, UserMode, &objects[2], nullptr),
        STATUS_SUCCESS);
    const auto events = NtSim::ReferencedObjects(plat::EventObject::kType);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Get(), objects[1]);
    EXPECT_EQ(events[1].Get(), objects[0]);

    auto* event = static_cast<plat::EventObject*>(objects[0]);
    EXPECT_EQ(event->SetCount(), 0u);
    EXPECT_EQ(event->LastSetNanoseconds(), 0);
    // The two clock readings bracket both sets, so the recorded times must lie between them on the
    // same steady clock.
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    SetEvent(first);
    KeSetEvent(static_cast<PKEVENT>(objects[0]), IO_NO_INCREMENT, 0); // already set: counts too
    const auto after = std::chrono::steady_clock::now().time_since_epoch();
    EXPECT_EQ(event->SetCount(), 2u);
    EXPECT_EQ(event->KernelSetCount(), 1u); // the user-mode set is not the kernel's
    EXPECT_GE(event->LastSetNanoseconds(), std::chrono::nanoseconds(before).count());
    EXPECT_LE(event->LastSetNanoseconds(), std::chrono::nanoseconds(after).count());
    EXPECT_GE(event->KernelSetNanoseconds(1), std::chrono::nanoseconds(before).count());
    EXPECT_LE(event->KernelSetNanoseconds(1), event->LastSetNanoseconds());
    EXPECT_EQ(event->KernelSetNanoseconds(2), 0); // not yet set
    // Makes as many further kernel sets as the event keeps, which pushes out set 1. If it kept 8,
    // n would run from 2 to 9 and sets 2 to 9 would remain. The check on set 5 relies on at least
    // 4 being kept.
    for (ULONG n = 2; n <= 1 + plat::EventObject::kKeptKernelSets; ++n)
        KeSetEvent(static_cast<PKEVENT>(objects[0]), IO_NO_INCREMENT, 0);
    EXPECT_EQ(event->KernelSetNanoseconds(1), 0); // no longer kept
    EXPECT_GE(event->KernelSetNanoseconds(5), event->KernelSetNanoseconds(2));

    for (PVOID object : objects)
        ObDereferenceObject(object);
    // The handles are still open here, so an open handle alone doesn't put an event on the list.
    EXPECT_TRUE(NtSim::ReferencedObjects(plat::EventObject::kType).empty());
    for (HANDLE handle : {first, second, mutex})
        CloseHandle(handle);
}

TEST_F(ObjectRefTest, HandlesThatNameNoEventAreRefused) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Created after the other user handles and closed at once; no later user handle is made that
    // could take over its value.
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    HANDLE key = nullptr;
    ASSERT_EQ(nt::OpenKeyHandle(u"\\Registry\\Machine\\Software", KEY_READ, false, &key),
              STATUS_SUCCESS);
    struct Case {
        const char* name;
        HANDLE handle;
        KPROCESSOR_MODE mode;
        NTSTATUS status;
    };
    // The key handle appears twice: user mode refuses it as a handle, while kernel mode accepts
    // the handle and then finds the wrong type.
    const Case cases[] = {
        {"null", nullptr, UserMode, STATUS_INVALID_HANDLE},
        {"closed", closed, UserMode, STATUS_INVALID_HANDLE},
        {"a kernel handle from user mode", key, UserMode, STATUS_INVALID_HANDLE},
        {"a kernel handle of another kind", key, KernelMode, STATUS_OBJECT_TYPE_MISMATCH},
        {"a mutex", mutex, UserMode, STATUS_OBJECT_TYPE_MISMATCH},
        {"an event", event, UserMode, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null value, so that the null expected on failure proves the call wrote
        // it.
        PVOID object = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(ObReferenceObjectByHandle(c.handle, EVENT_MODIFY_STATE, *ExEventObjectType,
                                            c.mode, &object, nullptr),
                  c.status);
        // Only a success hands out a reference, and it must be given back.
        if (NT_SUCCESS(c.status))
            ObDereferenceObject(object);
        else
            EXPECT_EQ(object, nullptr);
    }
    ZwClose(key);
    // A handle already closed must be refused, not closed twice.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(mutex);
}

} // namespace
