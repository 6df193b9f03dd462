// Kernel references to the objects behind user handles.
#include "platform/win32/Events.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Waits.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

namespace {

using NtTest::KernelTest;

class ObjectRefTest : public KernelTest {};

TEST_F(ObjectRefTest, AReferencedUserEventIsAKernelEventThatOutlivesItsHandle) {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PVOID object = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                        &object, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(KeSetEvent(static_cast<PKEVENT>(object), IO_SOUND_INCREMENT, 0), 0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT) << "auto-reset: taken by the wait";

    EXPECT_TRUE(CloseHandle(handle));
    KeSetEvent(static_cast<PKEVENT>(object), IO_NO_INCREMENT, 0);
    EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1) << "alive after CloseHandle";
    EXPECT_THAT(NtSim::Report(),
                testing::ContainsRegex("kernel reference to Event 0x[0-9a-f]+: 1 held, first "
                                       "taken at platform_nt_test"));
    ObDereferenceObject(object);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(ObjectRefTest, HandlesThatNameNoEventAreRefused) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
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
        PVOID object = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(ObReferenceObjectByHandle(c.handle, EVENT_MODIFY_STATE, *ExEventObjectType,
                                            c.mode, &object, nullptr),
                  c.status);
        if (NT_SUCCESS(c.status))
            ObDereferenceObject(object);
        else
            EXPECT_EQ(object, nullptr);
    }
    ZwClose(key);
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(mutex);
}

} // namespace
