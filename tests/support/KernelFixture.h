// The fixture of kernel tests: each test starts on the stepped clock, with no fault plans and the
// default OS version, and leaves them so. Durations in the helpers are milliseconds of virtual
// time.
#pragma once

#include "platform/nt/Kernel.h"
#include "platform/nt/Sim.h"

#include <gtest/gtest.h>

#include <chrono>

namespace NtTest {

// A relative kernel time-out of ms milliseconds.
inline LARGE_INTEGER RelativeMs(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10'000;
    return t;
}

// A device object of a driver of the test's own, for work items and requests.
class TestDevice {
public:
    explicit TestDevice(const std::u16string& driverName = u"KernelTest") {
        driver = NtSim::CreateDriver(driverName, nullptr);
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &device);
    }
    ~TestDevice() {
        IoDeleteDevice(device);
        NtSim::DeleteDriver(driver);
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

class KernelTest : public testing::Test {
protected:
    void SetUp() override {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        NtSim::ClearFaultPlans();
        NtSim::ResetOsVersion();
        start_ = NtSim::Now();
    }
    void TearDown() override {
        NtSim::ClearFaultPlans();
        NtSim::ResetOsVersion();
    }

    // Virtual milliseconds since the test started (fractions kept).
    double ElapsedMs() const { return static_cast<double>(NtSim::Now() - start_) / 10'000; }
    static void AdvanceMs(LONGLONG ms) { NtSim::Advance(std::chrono::milliseconds(ms)); }

private:
    LONGLONG start_ = 0;
};

} // namespace NtTest
