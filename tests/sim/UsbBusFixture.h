// A simulated bus with one Tavrin on the stepped clock, and a client that sends it URBs.
#pragma once

#include "sim/usb/UsbBus.h"
#include "tests/sim/UsbClient.h"
#include "tests/support/KernelFixture.h"

namespace UsbTest {

constexpr ULONG kPort = 3;

class UsbBusFixture : public NtTest::KernelTest, public UsbClient {
protected:
    void Plug(const TavrinSim::TavrinConfig& config = TavrinSim::TavrinConfig::Product(),
              ULONG firstFrame = 1000) {
        bus = std::make_unique<UsbSim::UsbBus>(firstFrame);
        device = std::make_shared<TavrinSim::TavrinDevice>(config);
        pdo = bus->Plug(device, kPort);
        ASSERT_NE(pdo, nullptr);
    }
    void StartStreamingSetup() { ASSERT_TRUE(UsbClient::StartStreamingSetup()); }
    void TearDown() override {
        bus.reset();
        device.reset();
        NtTest::KernelTest::TearDown();
    }

    std::unique_ptr<UsbSim::UsbBus> bus;
};

} // namespace UsbTest
