// A Tavrin whose answers a fuzz input takes over, for the targets that play a faulty or hostile
// device: everything goes to a simulated Tavrin unless one of the hooks answers it instead (a
// hook that returns nothing leaves the answer to the Tavrin). The bus never lets a device write
// past the room it offers; the hooks only choose what lies within it and what the device reports.
#pragma once

#include "fuzz/FuzzCheck.h"
#include "platform/base/RegistryProcess.h"
#include "platform/nt/KernelRegistry.h"
#include "platform/nt/Sim.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <cstdlib>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace FuzzDeviceSim {

using namespace UsbSim;

class FuzzDevice final : public UsbDevice {
public:
    explicit FuzzDevice(TavrinSim::TavrinConfig config)
        : tavrin_(std::make_shared<TavrinSim::TavrinDevice>(std::move(config))) {}

    TavrinSim::TavrinDevice& Tavrin() { return *tavrin_; }

    // IN data on an isochronous endpoint, written into `data` (room for `capacity` bytes).
    std::function<std::optional<UsbPacketResult>(UCHAR endpoint, UCHAR* data, ULONG capacity)>
        isoIn;
    // IN data on a bulk or interrupt endpoint.
    std::function<std::optional<UsbTransferResult>(UCHAR endpoint, UCHAR* data, ULONG capacity)>
        bulkIn;
    // A request on the default control pipe (`data` holds wLength bytes).
    std::function<std::optional<UsbControlResult>(const UsbSetup& setup, UCHAR* data)> control;
    // The device descriptor as the bus reads it at enumeration (the Tavrin's while empty).
    std::vector<UCHAR> deviceDescriptor;

    // Tells the bus that bulk or interrupt IN data waits (what a hook is about to answer).
    void DataReady() {
        if (site_ != nullptr)
            site_->DataReady();
    }

    void Attach(UsbDeviceSite* site) override {
        site_ = site;
        tavrin_->Attach(site);
    }
    bool IsHighSpeed() const override { return tavrin_->IsHighSpeed(); }
    const std::vector<UCHAR>& DeviceDescriptor() const override {
        return deviceDescriptor.empty() ? tavrin_->DeviceDescriptor() : deviceDescriptor;
    }
    const std::vector<UCHAR>* Configuration(UCHAR value) const override {
        return tavrin_->Configuration(value);
    }
    UsbControlResult Control(const UsbSetup& setup, UCHAR* data, const UsbBusTime& at) override {
        if (control)
            if (std::optional<UsbControlResult> answer = control(setup, data))
                return *answer;
        return tavrin_->Control(setup, data, at);
    }
    void StartOfFrame(const UsbBusTime& at) override { tavrin_->StartOfFrame(at); }
    UsbPacketResult IsoOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                           const UsbBusTime& at) override {
        return tavrin_->IsoOut(endpoint, data, length, at);
    }
    UsbPacketResult IsoIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                          const UsbBusTime& at) override {
        if (isoIn)
            if (std::optional<UsbPacketResult> answer = isoIn(endpoint, data, capacity))
                return *answer;
        return tavrin_->IsoIn(endpoint, data, capacity, at);
    }
    UsbTransferResult BulkOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                              const UsbBusTime& at) override {
        return tavrin_->BulkOut(endpoint, data, length, at);
    }
    UsbTransferResult BulkIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                             const UsbBusTime& at) override {
        if (bulkIn)
            if (std::optional<UsbTransferResult> answer = bulkIn(endpoint, data, capacity))
                return *answer;
        return tavrin_->BulkIn(endpoint, data, capacity, at);
    }

private:
    std::shared_ptr<TavrinSim::TavrinDevice> tavrin_;
    UsbDeviceSite* site_ = nullptr;
};

// What a device runtime starts in: the stepped clock, a registry in memory with the runtime's
// settings key.
inline void PrepareRuntimeKernel() {
    setenv("VX_REGISTRY_FILE", "", 1);
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    plat::ResetProcessRegistry();
    HANDLE key = nullptr;
    FUZZ_CHECK(nt::OpenKeyHandle(RuntimeTest::kKeyPath, KEY_ALL_ACCESS, true, &key) ==
               STATUS_SUCCESS);
    ZwClose(key);
}

// A FuzzDevice plugged alone on a bus of its own, and the device runtime the targets start on it
// with the test product's stream layout and MIDI ports.
struct FuzzRuntime {
    explicit FuzzRuntime(TavrinSim::TavrinConfig config)
        : device(std::make_shared<FuzzDevice>(std::move(config))) {
        context.pdo = context.lower = bus.Plug(device, 3);
        FUZZ_CHECK(context.pdo != nullptr);
        NtSim::RunUntilIdle();
    }

    // Starts a runtime of transport mode `mode` and configures it for `stream`; `prepare` runs
    // just before the configuration.
    void Start(ULONG mode, const StreamConfig& stream, const std::function<void()>& prepare = {}) {
        runtime = std::make_unique<UsbDeviceRuntime>(&runtimeDevice, mode, 0);
        runtimeDevice.runtime = runtime.get();
        FUZZ_CHECK(runtime->Start() == STATUS_SUCCESS);
        FUZZ_CHECK(runtime->Engine().SetStreamConfig(&stream) == S_OK);
        FUZZ_CHECK(runtime->MidiEngine().SetPortConfig(midi.Config(0)) == S_OK);
        if (prepare)
            prepare();
        FUZZ_CHECK(runtime->Configure() == STATUS_SUCCESS);
    }

    UsbSim::UsbBus bus{1000};
    std::shared_ptr<FuzzDevice> device;
    RuntimeTest::TestDeviceContext context;
    RuntimeTest::TestRuntimeDevice runtimeDevice{&context};
    RuntimeTest::ProductLayout layout;
    RuntimeTest::MidiLayout midi;
    std::unique_ptr<UsbDeviceRuntime> runtime;
};

} // namespace FuzzDeviceSim
