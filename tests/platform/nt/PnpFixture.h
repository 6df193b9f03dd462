// The PnP manager's test fixture: a test driver shared object, registered for fake root devices
// that a test plugs and unplugs.
#pragma once

#include "tests/platform/nt/PnpTestDriver.h"
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

inline constexpr char16_t kDeviceId[] = u"ROOT\\PNPTEST";

class PnpFixture : public NtTest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The test holds the module too, so its counters outlive the driver's unload.
        std::string path = std::string(std::getenv("VX_MODULE_PATH")) + "/pnp_test_driver.so";
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        stats_ =
            reinterpret_cast<PnpTestDriverStatsFunction>(dlsym(module_, "PnpTestDriverStats"))();
        *stats_ = PnpTestDriverCounters{};
        NtSim::RegisterDriverModule(u"root\\pnptest", u"PnpTest", "pnp_test_driver");
    }
    void TearDown() override {
        NtSim::ClearDriverRegistrations();
        if (module_)
            dlclose(module_);
        KernelTest::TearDown();
    }

    static PDEVICE_OBJECT Plug(const char16_t* instance = u"0000") {
        NtSim::RootDevice device;
        device.deviceId = kDeviceId;
        device.hardwareIds = {u"ROOT\\PNPTEST&REV_0001", u"ROOT\\PNPTEST"};
        device.instanceId = instance;
        device.capabilityFlags = 0x10; // Removable; the driver adds SurpriseRemovalOK
        return NtSim::CreateRootDevice(device);
    }
    static std::u16string Link(const char16_t* instance = u"0000") {
        return u"\\??\\ROOT#PNPTEST#" + std::u16string(instance) +
               u"#{5a1e7c90-1d2b-4c3a-9e41-7f302a6b8815}\\Wave";
    }

    void* module_ = nullptr;
    PnpTestDriverCounters* stats_ = nullptr;
};
