// A device context for the transport, timers and runtime outside the driver (a real remove lock,
// a started flag a test can clear, a functional device object of a driver of its own, and the
// physical and lower device objects the test plugs in), and the product's transport record. Used
// by tests, fuzz targets and benchmarks alike.
#pragma once

#include "driver/runtime/IDeviceContext.h"
#include "driver/usb/UsbProductRecord.h"
#include "platform/nt/Kernel.h"
#include "platform/nt/Sim.h"

#include <atomic>
#include <string>

namespace TransportTest {

// The product's transport description: setting 1 on interfaces 1 and 2, feedback enabled.
inline constexpr UsbProductRecord kProductRecord = {0, 16, {0, 1, 1, 0, 0, 0, 0, 0}, 1, 1};

class TestDeviceContext final : public IDeviceContext {
public:
    TestDeviceContext() {
        IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000);
        static std::atomic<unsigned> contexts{0};
        std::u16string name = u"DeviceContextDouble";
        for (char c : std::to_string(contexts++))
            name += static_cast<char16_t>(c);
        driver = NtSim::CreateDriver(name, nullptr);
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    }
    ~TestDeviceContext() {
        IoDeleteDevice(fdo);
        NtSim::DeleteDriver(driver);
    }
    TestDeviceContext(const TestDeviceContext&) = delete;
    TestDeviceContext& operator=(const TestDeviceContext&) = delete;

    NTSTATUS AcquireRemoveLock(PVOID tag) override { return IoAcquireRemoveLock(&lock, tag); }
    void ReleaseRemoveLock(PVOID tag) override { IoReleaseRemoveLock(&lock, tag); }
    BOOLEAN IsStarted() override {
        ++startedQueries;
        return started.load();
    }
    PDEVICE_OBJECT GetFunctionalDeviceObject() override { return fdo; }
    PDEVICE_OBJECT GetPhysicalDeviceObject() override { return pdo; }
    PDEVICE_OBJECT GetLowerDeviceObject() override { return lower; }

    // Holders beside the device itself.
    LONG Holders() const { return __atomic_load_n(&lock.IoCount, __ATOMIC_ACQUIRE) - 1; }
    // Begins removal as the device context does: later acquisitions fail.
    void BeginRemoval() { __atomic_store_n(&lock.Removed, BOOLEAN{1}, __ATOMIC_RELEASE); }

    IO_REMOVE_LOCK lock;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    std::atomic<bool> started{true};
    std::atomic<ULONG> startedQueries{0}; // every timer expiry asks first
};

} // namespace TransportTest
