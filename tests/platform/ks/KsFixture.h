// The fixture of the kernel-streaming tests: the KS test driver loaded by the PnP manager for a
// root device on the stepped clock, and helpers that reach it through the user-mode face.
#pragma once

#include "platform/ks/KsSim.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "tests/platform/ks/KsTestSetup.h"
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace KsTestSupport {

// A property request with room for the KSP_PIN or node fields behind the header.
struct Request {
    KSPROPERTY property;
    ULONG extra[8];
};

inline Request MakeRequest(const GUID& set, ULONG id, ULONG flags) {
    Request r{};
    r.property.Set = set;
    r.property.Id = id;
    r.property.Flags = flags;
    return r;
}

class KsTest : public NtTest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The test holds the module too, so its state outlives the driver's unload.
        std::string path = std::string(std::getenv("VX_MODULE_PATH")) + "/ks_test_driver.so";
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        state = reinterpret_cast<KsTestDriverStateFunction>(
            dlsym(module_, "KsTestDriverStateExport"))(true);
        KsSim::ClearDriverFaults();
        NtSim::RegisterDriverModule(kKsTestHardwareId, u"KsTest", "ks_test_driver");
        pdo = Plug();
    }
    void TearDown() override {
        if (pdo)
            NtSim::UnplugRootDevice(pdo);
        NtSim::RunUntilIdle();
        NtSim::ClearDriverRegistrations();
        EXPECT_EQ(KsSim::DriverFaults(), expectedFaults);
        if (module_)
            dlclose(module_);
        KernelTest::TearDown();
    }

    static PDEVICE_OBJECT Plug() { return NtSim::CreateRootDevice(TestRootDevice()); }
    static std::u16string ControlPath() { return PathOf(kKsTestControlCategory); }
    static std::u16string StreamPath() { return PathOf(kKsTestStreamCategoryA); }

    static HANDLE Open(const std::u16string& path, DWORD flags = 0) {
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    }

    // A property request through DeviceIoControl; the last error on failure.
    static DWORD Property(HANDLE handle, Request request, ULONG requestLength, void* data,
                          ULONG dataLength, DWORD* bytes = nullptr) {
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, requestLength, data,
                                  dataLength, &returned, nullptr);
        if (bytes)
            *bytes = returned;
        return ok ? ERROR_SUCCESS : GetLastError();
    }

    // The names of the driver's calls, oldest first, from `from` on.
    std::vector<std::string> Calls(LONG from = 0) const {
        std::vector<std::string> names;
        for (LONG i = from; i < state->callCount; ++i)
            names.emplace_back(state->calls[i].name);
        return names;
    }
    // The first call of that name from `from` on, or null.
    const KsTestCall* FindCall(const char* name, LONG from = 0) const {
        for (LONG i = from; i < state->callCount; ++i)
            if (std::string(state->calls[i].name) == name)
                return &state->calls[i];
        return nullptr;
    }

    PDEVICE_OBJECT pdo = nullptr;
    KsTestDriverState* state = nullptr;
    std::vector<std::string> expectedFaults;

private:
    void* module_ = nullptr;
};

// A KsTest with a handle to the control filter open.
class KsControlTest : public KsTest {
protected:
    void SetUp() override {
        KsTest::SetUp();
        control = Open(ControlPath());
        ASSERT_NE(control, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        if (control != INVALID_HANDLE_VALUE)
            CloseHandle(control);
        KsTest::TearDown();
    }

    HANDLE control = INVALID_HANDLE_VALUE;
};

} // namespace KsTestSupport
