// MIDI OUT writes completed by the bus on a thread of its own while the MIDI cycle sends more:
// the pipe's idle event is set only while no write is out, so that StopMidi, and the Unconfigure
// that frees the pipe after it, wait for every write the bus still holds.
#include "tests/driver/usb/TransportFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace TransportTest;

namespace {

class MidiOutRaceTest : public TransportFixture {
protected:
    // Real time: the bus thread completes while the kernel's waits run on the clock.
    void SetUp() override {
        TransportFixture::SetUp();
        NtSim::SetClockMode(NtSim::ClockMode::RealTime);
    }
    void TearDown() override {
        TransportFixture::TearDown();
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    }
    // A bus thread that completes whatever bulk OUT the tap holds, until `done`.
    std::thread CompletingBus() {
        return std::thread([this] {
            while (!done.load()) {
                tap->CompleteHeldBulkOut();
                std::this_thread::yield();
            }
            tap->CompleteHeldBulkOut();
        });
    }
    // One note sent as the MIDI cycle sends: at DISPATCH_LEVEL, without waiting.
    void SendOne() {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        const UCHAR noteOn[4] = {0x09, 0x90, 60, 100};
        transport->QueueMidiPacket(noteOn, 0);
        transport->FlushMidiOut();
        KeLowerIrql(old);
    }

    std::atomic<bool> done{false};
};

TEST_F(MidiOutRaceTest, TheIdleEventIsNeverSetWhileAWriteIsOut) {
    Plug();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    ASSERT_EQ(transport->StartMidiIn([](PVOID, ULONG, const UCHAR*, ULONG) {}, nullptr),
              STATUS_SUCCESS);
    const UsbPipe* out = nullptr;
    for (ULONG i = 0; i < transport->PipeCount(); ++i) {
        const UsbPipe* p = transport->Pipe(i);
        if (p->endpoint.midi && !p->IsIn())
            out = p;
    }
    ASSERT_NE(out, nullptr);
    tap->HoldBulkOut(3'600 * 1'000 * 10'000LL); // until the bus thread takes them
    std::thread bus = CompletingBus();
    ULONG wrong = 0;
    for (int i = 0; i < 200'000 && wrong == 0; ++i) {
        SendOne();
        // Every write went down before the event is read: one the tap still holds afterwards was
        // out while the event said idle.
        const bool idle = KeReadStateEvent(const_cast<KEVENT*>(&out->idle)) != 0;
        if (idle && tap->HeldUrbs() != 0)
            ++wrong;
    }
    done = true;
    bus.join();
    EXPECT_EQ(wrong, 0u) << "the idle event was set with a write still out";
    transport->StopMidi();
    EXPECT_EQ(transport->PendingMidiPackets(), 0u);
    transport->Unconfigure();
}

// Each round stops MIDI and frees the pipes while the bus completes the round's last writes on
// its own thread: a completion that touched its pipe or transport after it signalled idle would
// use a freed pipe (AddressSanitizer), and StopMidi must not return before the last write ended.
TEST_F(MidiOutRaceTest, UnconfigureAfterStopMidiNeverFreesThePipeUnderAWrite) {
    Plug();
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
        ASSERT_EQ(transport->StartMidiIn([](PVOID, ULONG, const UCHAR*, ULONG) {}, nullptr),
                  STATUS_SUCCESS);
        tap->HoldBulkOut(3'600 * 1'000 * 10'000LL);
        done = false;
        std::thread bus = CompletingBus();
        for (int i = 0; i < 8; ++i)
            SendOne();
        transport->StopMidi();
        EXPECT_EQ(tap->HeldUrbs(), 0u) << "StopMidi returned with a write still held";
        transport->Unconfigure();
        done = true;
        bus.join();
    }
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        EXPECT_EQ(NtSim::PoolStats(tag).liveBlocks, 0u) << NtSim::TagName(tag);
}

} // namespace
