// The simulated machine for GoogleTest: a fresh registry, the machine booted with the options the
// test asks for, helpers that reach the control filter through the user-mode face, and an orderly
// shutdown at the end that must leave no pool, handle or reference behind.
#pragma once

#include "driver/ControlFilter.h"
#include "driver/KsDeviceContext.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/base/RegistryProcess.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "sim/machine/Machine.h"
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace MachineTest {

class MachineFixture : public NtTest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        plat::ResetProcessRegistry();
    }
    void TearDown() override {
        for (HANDLE handle : handles_)
            CloseHandle(handle);
        handles_.clear();
        if (machine) {
            EXPECT_EQ(ShutDown(), "");
        }
        KernelTest::TearDown();
    }

    // Boots a machine; the test fails when it does not start.
    void Boot(MachineSim::MachineOptions options = {}) {
        machine = std::make_unique<MachineSim::Machine>(std::move(options));
        ASSERT_TRUE(machine->Boot());
        ASSERT_NE(Context(), nullptr);
    }
    // The orderly shutdown; the pool report ("" when nothing is left).
    std::string ShutDown() {
        for (HANDLE handle : handles_)
            CloseHandle(handle);
        handles_.clear();
        std::string report = machine->Shutdown();
        machine.reset();
        return report;
    }

    KsDeviceContext* Context() const { return machine->Context(); }
    // The contexts of the open control filters, found through the device's one factory.
    std::vector<ControlFilter*> OpenControlFilters() const {
        std::vector<ControlFilter*> filters;
        PKSDEVICE device = Context()->KsDevice();
        KsAcquireDevice(device);
        for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory;
             factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
            for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory); filter;
                 filter = KsFilterGetNextSiblingFilter(filter))
                if (filter->Context != nullptr)
                    filters.push_back(static_cast<ControlFilter*>(filter->Context));
        KsReleaseDevice(device);
        return filters;
    }
    UsbAudioDevice* Device() const { return Context()->Device(); }

    // A handle to the control filter, closed at the end of the test.
    HANDLE OpenControl(DWORD flags = 0) {
        const std::u16string path = machine->ControlPath();
        HANDLE handle =
            CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            handles_.push_back(handle);
        return handle;
    }
    void CloseControl(HANDLE handle) {
        std::erase(handles_, handle);
        CloseHandle(handle);
    }

    // A device-set request through DeviceIoControl: ERROR_SUCCESS or the last error.
    static DWORD Property(HANDLE handle, ULONG id, ULONG flags, void* data, ULONG dataLength,
                          ULONG index = 0, ULONG requestLength = sizeof(KSPROPERTY),
                          DWORD* bytes = nullptr) {
        UaIndexRequest request{};
        request.Property.Set = KSPROPSETID_UsbAudioDevice;
        request.Property.Id = id;
        request.Property.Flags = flags;
        request.Index = index;
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, requestLength, data,
                                        dataLength, &returned, nullptr);
        if (bytes != nullptr)
            *bytes = returned;
        return ok ? ERROR_SUCCESS : GetLastError();
    }
    template <class T>
    static DWORD Get(HANDLE handle, ULONG id, T& value) {
        return Property(handle, id, KSPROPERTY_TYPE_GET, &value, sizeof value);
    }
    // A get of an item that names an entry.
    template <class T>
    static DWORD GetAt(HANDLE handle, ULONG id, ULONG index, T& value) {
        return Property(handle, id, KSPROPERTY_TYPE_GET, &value, sizeof value, index,
                        sizeof(UaIndexRequest));
    }
    template <class T>
    static DWORD Set(HANDLE handle, ULONG id, const T& value) {
        T copy = value;
        return Property(handle, id, KSPROPERTY_TYPE_SET, &copy, sizeof copy);
    }
    // The Win32 error a handler's status gives through the user-mode face.
    static DWORD ErrorOf(NTSTATUS status) {
        return NT_SUCCESS(status) ? ERROR_SUCCESS : KsNtStatusToWin32Error(status);
    }

    // Enables an event of the control filter on a handle, with an auto-reset user event.
    struct EnabledEvent {
        HANDLE event = nullptr;
        KSEVENTDATA data{};
    };
    static bool EnableEvent(HANDLE handle, const GUID& set, EnabledEvent& enabled) {
        enabled.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        KSEVENT request{};
        request.Set = set;
        request.Id = KSEVENT_UA_CHANGED;
        request.Flags = KSEVENT_TYPE_ENABLE;
        enabled.data.NotificationType = KSEVENTF_EVENT_HANDLE;
        enabled.data.EventHandle.Event = enabled.event;
        DWORD returned = 0;
        return DeviceIoControl(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof request,
                               &enabled.data, sizeof enabled.data, &returned, nullptr) != FALSE;
    }
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    std::unique_ptr<MachineSim::Machine> machine;

private:
    std::vector<HANDLE> handles_;
};

} // namespace MachineTest
