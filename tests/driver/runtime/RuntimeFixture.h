// A USB device runtime over the simulated bus on the stepped clock, with the product's layouts,
// the device double and the common registry key seeded as the installer leaves it.
#pragma once

#include "platform/base/RegistryProcess.h"
#include "tests/driver/runtime/RuntimeDoubles.h"
#include "tests/driver/usb/TransportFixture.h"

namespace RuntimeTest {

using namespace TransportTest;

class RuntimeFixture : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        plat::ResetProcessRegistry();
        HANDLE key = nullptr;
        ASSERT_EQ(nt::OpenKeyHandle(kKeyPath, KEY_ALL_ACCESS, true, &key), STATUS_SUCCESS);
        ZwClose(key);
    }
    // Plugs the device, lets the PnP manager read its IDs and builds the runtime in a transport
    // mode (the product's is 1).
    void PlugRuntime(const TavrinSim::TavrinConfig& config = TavrinSim::TavrinConfig::Product(),
                     const UsbProductRecord& record = kProductRecord, ULONG midiOutputs = 1,
                     ULONG mode = 1) {
        Plug(config);
        NtSim::RunUntilIdle();
        device_ = std::make_unique<TestRuntimeDevice>(&context);
        device_->record = record;
        device_->midiOutputs = midiOutputs;
        runtime = std::make_unique<UsbDeviceRuntime>(device_.get(), mode, 0);
        device_->runtime = runtime.get();
    }
    // Start, the product's layouts, Configure: the device start sequence.
    void StartDevice(bool withCapture = false, ULONG rateCount = 1, ULONG midiPacing = 0) {
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        const StreamConfig config = layout.Config(0, withCapture, rateCount);
        ASSERT_EQ(runtime->Engine().SetStreamConfig(&config), S_OK);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midi.Config(0, midiPacing)), S_OK);
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
        runtime->Engine().SetListener(&listener);
    }
    // Runs until every deferred work item has released the remove lock.
    void Drain() {
        for (int i = 0; i < 2000 && context.Holders() > 0; ++i)
            AdvanceMs(1);
    }
    void StopRuntime() {
        if (!runtime)
            return;
        runtime->Engine().SetListener(nullptr);
        runtime->Stop(5);
        Drain();
        runtime.reset();
    }
    void TearDown() override {
        StopRuntime();
        device_.reset();
        TransportFixture::TearDown();
    }

    RunningListener listener;
    ProductLayout layout;
    MidiLayout midi;
    std::unique_ptr<TestRuntimeDevice> device_;
    std::unique_ptr<UsbDeviceRuntime> runtime;
};

} // namespace RuntimeTest
