// A transport over the simulated bus on the stepped clock: a Tavrin plugged into a port, a tap
// between the transport and the PDO that logs every URB, and a device context double that owns a
// real remove lock.
#pragma once

#include "driver/usb/UsbTransport.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UrbTap.h"
#include "sim/usb/UsbBus.h"
#include "tests/support/KernelFixture.h"

#include <atomic>
#include <memory>

namespace TransportTest {

constexpr ULONG kPort = 3;

// The product's transport description: setting 1 on interfaces 1 and 2, feedback enabled.
inline constexpr UsbProductRecord kProductRecord = {0, 16, {0, 1, 1, 0, 0, 0, 0, 0}, 1, 1};

class TestDeviceContext final : public IDeviceContext {
public:
    TestDeviceContext() { IoInitializeRemoveLock(&lock, PoolTag("EDXV"), 0, 1000); }

    NTSTATUS AcquireRemoveLock(PVOID tag) override { return IoAcquireRemoveLock(&lock, tag); }
    void ReleaseRemoveLock(PVOID tag) override { IoReleaseRemoveLock(&lock, tag); }
    BOOLEAN IsStarted() override { return started.load(); }
    PDEVICE_OBJECT GetFunctionalDeviceObject() override { return fdo.device; }
    PDEVICE_OBJECT GetPhysicalDeviceObject() override { return pdo; }
    PDEVICE_OBJECT GetLowerDeviceObject() override { return lower; }

    // Holders beside the device itself.
    LONG Holders() const { return __atomic_load_n(&lock.IoCount, __ATOMIC_ACQUIRE) - 1; }
    // Begins removal as the device context does: later acquisitions fail.
    void BeginRemoval() { __atomic_store_n(&lock.Removed, BOOLEAN{1}, __ATOMIC_RELEASE); }

    IO_REMOVE_LOCK lock;
    NtTest::TestDevice fdo{u"TransportTestFdo"};
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    std::atomic<bool> started{true};
};

class TransportFixture : public NtTest::KernelTest {
protected:
    void Plug(const TavrinSim::TavrinConfig& config = TavrinSim::TavrinConfig::Product(),
              ULONG firstFrame = 1000) {
        bus = std::make_unique<UsbSim::UsbBus>(firstFrame);
        device = std::make_shared<TavrinSim::TavrinDevice>(config);
        context.pdo = bus->Plug(device, kPort);
        ASSERT_NE(context.pdo, nullptr);
        tap = std::make_unique<UsbSim::UrbTap>(context.pdo);
        context.lower = tap->Device();
        transport = std::make_unique<UsbTransport>(&context);
    }
    // Stops and unconfigures the transport and unplugs the device, for a loop that plugs again.
    void Unplug() {
        transport->StopStreaming();
        transport->Unconfigure();
        transport.reset();
        tap.reset();
        bus.reset();
    }
    void TearDown() override {
        transport.reset();
        tap.reset();
        bus.reset();
        device.reset();
        EXPECT_EQ(context.Holders(), 0);
        NtTest::KernelTest::TearDown();
    }

    // The pipe record of an endpoint address (null when there is none).
    const UsbPipe* PipeOf(UCHAR endpoint) const {
        for (ULONG i = 0; i < transport->PipeCount(); ++i) {
            if (transport->Pipe(i)->info.EndpointAddress == endpoint)
                return transport->Pipe(i);
        }
        return nullptr;
    }
    // URBs of a function that went down since the log was cleared.
    size_t Sent(USHORT function) const {
        size_t n = 0;
        for (const UsbSim::UrbTap::Entry& e : tap->Log())
            n += e.function == function ? 1 : 0;
        return n;
    }

    TestDeviceContext context;
    std::shared_ptr<TavrinSim::TavrinDevice> device;
    std::unique_ptr<UsbSim::UsbBus> bus;
    std::unique_ptr<UsbSim::UrbTap> tap;
    std::unique_ptr<UsbTransport> transport;
};

} // namespace TransportTest
