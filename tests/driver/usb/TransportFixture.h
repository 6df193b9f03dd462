// A transport over the simulated bus on the stepped clock: a Tavrin plugged into a port, a tap
// between the transport and the PDO that logs every URB, and a device context double that owns a
// real remove lock.
#pragma once

#include "driver/usb/UsbTransport.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UrbTap.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/usb/DeviceContextDouble.h"
#include "tests/support/KernelFixture.h"

#include <memory>

namespace TransportTest {

constexpr ULONG kPort = 3;

class TransportFixture : public NtTest::KernelTest {
protected:
    void Plug(const TavrinSim::TavrinConfig& config = TavrinSim::TavrinConfig::Product(),
              ULONG firstFrame = 1000) {
        device = std::make_shared<TavrinSim::TavrinDevice>(config);
        PlugDevice(device, firstFrame);
    }
    void PlugDevice(std::shared_ptr<UsbSim::UsbDevice> plugged, ULONG firstFrame = 1000) {
        bus = std::make_unique<UsbSim::UsbBus>(firstFrame);
        context.pdo = bus->Plug(std::move(plugged), kPort);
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
