// The runtime's MIDI cycle over several output ports and its MIDI state through the ends of MIDI
// and of the device, on the stepped clock: every port served in turn, the decision to stop taken
// over all ports, a stop deferred from raised IRQL that a device stop overtakes, and the state a
// stop or a surprise removal leaves.
#include "driver/TimeHelpers.h"
#include "tests/driver/midi/MidiTestSupport.h"
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

using namespace RuntimeTest;
using MidiTest::RecordingSendOwner;

namespace {

// Up to three output ports (cables 0 to 2).
struct OutputsLayout {
    const WCHAR* names[3] = {u"Tavrin Audio", u"Tavrin Audio 2", u"Tavrin Audio 3"};
    LONG jacks[3] = {0, 1, 2};
    ULONG pacing[3] = {0, 0, 0};

    MidiConfig Config(ULONG outputs) { return {0, 1, names, jacks, outputs, names, jacks, pacing}; }
};

class RuntimeMidiState : public RuntimeFixture {
protected:
    // The device start sequence with the MIDI layout given over a MIDI engine with `queues` output
    // queues, and a client manager on the engine.
    void StartMidi(const MidiConfig& midiConfig, ULONG queues = 1) {
        PlugRuntime(TavrinSim::TavrinConfig::Product(), kProductRecord, queues);
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        const StreamConfig config = layout.Config(0, false, 1);
        ASSERT_EQ(runtime->Engine().SetStreamConfig(&config), S_OK);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midiConfig), S_OK);
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
        runtime->Engine().SetListener(&listener);
        manager = std::make_unique<MidiClientManager>(&runtime->MidiEngine());
    }
    void TearDown() override {
        if (manager) {
            for (MidiSendClient* sender : senders)
                manager->RemoveSendClient(sender);
            manager.reset();
        }
        RuntimeFixture::TearDown();
    }
    // A running send client on the port that queues a note-on due now.
    void SendNote(ULONG port, BYTE note) {
        MidiSendClient* sender = manager->CreateSendClient(&sendOwner, port);
        ASSERT_NE(sender, nullptr);
        senders.push_back(sender);
        messages.push_back({0x90, note, 0x40});
        ASSERT_GE(sender->Queue(PerfCounterNow100ns(), messages.back().data(), 3), 0);
    }
    // The MIDI OUT packets the device has received.
    std::vector<TavrinSim::MidiPacket> PacketsOut() const {
        std::vector<TavrinSim::MidiPacket> packets;
        for (const TavrinSim::MidiOutTransfer& transfer : device->Midi().OutTransfers())
            packets.insert(packets.end(), transfer.packets.begin(), transfer.packets.end());
        return packets;
    }
    // A start or stop that the MIDI cycle, input or a queued message asks for at DISPATCH_LEVEL:
    // deferred to a work item.
    void SetRunningFromDispatchLevel(bool start) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        runtime->SetMidiRunning(start, false);
        KeLowerIrql(old);
    }
    void StopFromDispatchLevel() { SetRunningFromDispatchLevel(false); }

    std::unique_ptr<MidiClientManager> manager;
    RecordingSendOwner sendOwner;
    std::vector<MidiSendClient*> senders;
    std::deque<std::vector<BYTE>> messages;
    OutputsLayout outputs;
};

TEST_F(RuntimeMidiState, EveryOutputPortIsServedOnceInEachCycle) {
    StartMidi(outputs.Config(3), 3);
    SendNote(2, 0x40);
    SendNote(1, 0x3E);
    SendNote(0, 0x3C);
    AdvanceMs(10);
    // One cycle takes a note from each port, starting after the last port (the one served
    // last at the start): the three leave in one transfer, port by port.
    const std::vector<TavrinSim::MidiOutTransfer> out = device->Midi().OutTransfers();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].packets.size(), 3u);
    EXPECT_EQ(out[0].packets[0], (TavrinSim::MidiPacket{0, 0x9, {0x90, 0x3C, 0x40}}));
    EXPECT_EQ(out[0].packets[1], (TavrinSim::MidiPacket{1, 0x9, {0x90, 0x3E, 0x40}}));
    EXPECT_EQ(out[0].packets[2], (TavrinSim::MidiPacket{2, 0x9, {0x90, 0x40, 0x40}}));
}

TEST_F(RuntimeMidiState, TheCycleStopsOnlyWhenNoClientRunsWhateverPortItAskedLast) {
    // Two output ports over one engine queue: the cycle asks port 0, then port 1, which the
    // engine refuses as beyond its queues.
    StartMidi(outputs.Config(2), 1);
    SendNote(0, 0x3C);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    AdvanceMs(10);
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    EXPECT_EQ(PacketsOut().size(), 1u);

    // Without a running client port 0 answers that none runs, whatever port 1 answers after it.
    manager->RemoveSendClient(senders.back());
    senders.clear();
    AdvanceMs(10);
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    EXPECT_FALSE(runtime->IsMidiActive());
    EXPECT_EQ(NtSim::TimerResolutionRequests(), 0u);
}

TEST_F(RuntimeMidiState, ADeviceStopThatOvertakesADeferredMidiStopLeavesNoTimerArmed) {
    StartMidi(midi.Config(0));
    SendNote(0, 0x3C); // a running client: the cycle does not stop MIDI by itself
    AdvanceMs(5);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    StopFromDispatchLevel();
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopping);
    // The device leaves the started state and stops before the stop's work item can do its
    // work; the item then does nothing.
    context.started.store(false);
    runtime->Stop(5);
    Drain();
    EXPECT_EQ(context.Holders(), 0) << "an armed timer holds the remove lock";
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    EXPECT_EQ(NtSim::TimerResolutionRequests(), 0u);
    // A stopped MIDI stays stopped through the next start.
    context.started.store(true);
    ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    AdvanceMs(5);
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    EXPECT_EQ(context.Holders(), 0);
}

TEST_F(RuntimeMidiState, AStopBeforeADeferredStartRunsReleasesNoResolutionItNeverTook) {
    StartMidi(midi.Config(0));
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    ExSetTimerResolution(5'000, TRUE); // another component's request
    SetRunningFromDispatchLevel(true);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStarting);
    runtime->SetMidiRunning(false, false); // before the start's work item has run
    Drain();
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    EXPECT_EQ(NtSim::TimerResolutionRequests(), 1u) << "the other request stays in force";
    ExSetTimerResolution(0, FALSE);
    EXPECT_EQ(context.Holders(), 0);
}

TEST_F(RuntimeMidiState, AStopKeepsRunningMidiForTheNextConfigureARemovalEndsIt) {
    struct Case {
        ULONG state;
        bool activeAfter;
    };
    for (const Case c : {Case{5, true}, Case{8, true}, Case{6, false}}) {
        SCOPED_TRACE(testing::Message() << "stop with state " << c.state);
        StartMidi(midi.Config(0));
        SendNote(0, 0x3C);
        AdvanceMs(5);
        ASSERT_TRUE(runtime->IsMidiActive());
        runtime->Stop(c.state);
        EXPECT_EQ(runtime->IsMidiActive(), c.activeAfter);
        EXPECT_EQ(NtSim::TimerResolutionRequests(), 0u) << "the timer stops in any case";
        EXPECT_EQ(runtime->OnMidiQueued(0, 0), STATUS_SUCCESS);
        EXPECT_EQ(runtime->IsMidiActive(), c.activeAfter) << "nothing starts it unconfigured";
        Drain();
        EXPECT_EQ(context.Holders(), 0);
        if (c.activeAfter) {
            ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
            EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
            EXPECT_EQ(NtSim::TimerResolutionRequests(), 1u) << "the timer runs again";
        }
        for (MidiSendClient* sender : senders)
            manager->RemoveSendClient(sender);
        senders.clear();
        manager.reset();
        StopRuntime();
        tap.reset();
        bus.reset();
    }
}

} // namespace
