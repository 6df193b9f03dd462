// The runtime's MIDI timer in real time: a MIDI cycle whose DPC is already queued when MIDI is
// stopped has run by the time StopMidiTimer returns, so it never runs on an unconfigured
// transport or a freed timer.
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/DpcBlocker.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using namespace RuntimeTest;

namespace {

// A MIDI listener with a client that always runs.
class RunningMidiListener final : public UsbMidiEngineListener {
public:
    void PortsChanged(const MidiConfig&) override {}
    LONG OnInputPacket(LONG, ULONG64, ULONG, const BYTE*) override { return 0; }
    bool HasRunningClients() override { return true; }
    bool HasRunningExternalClients() override { return false; }
    bool HasExternalClients() override { return false; }
    void DeliverSendDone(ULONG_PTR, const BYTE*) override {}
    void RetainSendBuffer(ULONG_PTR, ULONG, const BYTE*) override {}
    MidiClientData* FindClientData(ULONG_PTR) override { return nullptr; }
};

TEST(RuntimeThreadsTest, AQueuedMidiCycleHasRunWhenStopMidiTimerReturns) {
    NtSim::SetClockMode(NtSim::ClockMode::RealTime);
    {
        UsbSim::UsbBus bus(1000);
        TestDeviceContext context;
        context.pdo = context.lower = bus.Plug(std::make_shared<TavrinSim::TavrinDevice>(), 3);
        TestRuntimeDevice device(&context);
        MidiLayout midi;
        RunningMidiListener listener;
        auto runtime = std::make_unique<UsbDeviceRuntime>(&device, 1, 0);
        device.runtime = runtime.get();
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midi.Config(0)), S_OK);
        runtime->MidiEngine().SetListener(&listener);
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(runtime->OnMidiQueued(0, 0), STATUS_SUCCESS);
            ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
            std::this_thread::sleep_for(5ms);
            DpcBlocker blocker;
            blocker.Block();
            // The bus has no work while MIDI idles, so the one DPC queued is the MIDI cycle's.
            ASSERT_TRUE(DpcBlocker::WaitUntilQueuedBehind(1)) << "the MIDI cycle never queued";
            const ULONG asked = context.startedQueries.load();
            std::thread release = blocker.ReleaseAfter(20ms);
            runtime->SetMidiRunning(false, false);
            EXPECT_GT(context.startedQueries.load(), asked) << "the queued cycle ran first";
            release.join();
            EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
            EXPECT_EQ(NtSim::TimerResolutionRequests(), 0u);
        }
        runtime->MidiEngine().SetListener(nullptr);
        runtime->Stop(5);
        NtSim::RunUntilIdle();
        runtime.reset();
        EXPECT_EQ(context.Holders(), 0);
    }
    NtSim::RunUntilIdle();
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
}

} // namespace
