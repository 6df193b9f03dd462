// MIDI through the runtime on the simulated bus: the 1-ms cycle with its budget and pacing, time
// stamps on the way out and in, short MIDI IN tails, and MIDI stopping itself.
#include "driver/TimeHelpers.h"
#include "tests/driver/midi/MidiTestSupport.h"
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

using namespace RuntimeTest;
using MidiTest::RecordingReceiveOwner;
using MidiTest::RecordingSendOwner;
using TavrinSim::TavrinConfig;

namespace {

class RuntimeMidiTest : public RuntimeFixture {
protected:
    void StartMidi(ULONG pacing = 0, const TavrinConfig& config = TavrinConfig::Product()) {
        PlugRuntime(config);
        StartDevice(false, 1, pacing);
        manager = std::make_unique<MidiClientManager>(&runtime->MidiEngine());
        offset = static_cast<LONGLONG>(PerfCounterNow100ns()) - NtSim::Now();
    }
    void TearDown() override {
        if (manager) {
            if (sender != nullptr)
                manager->RemoveSendClient(sender);
            if (receiver != nullptr)
                manager->RemoveReceiveClient(receiver);
            manager.reset();
        }
        RuntimeFixture::TearDown();
    }
    // A running send client that queues `count` copies of a message stamped `time`.
    void Send(ULONG64 time, const std::vector<BYTE>& message, int count = 1) {
        if (sender == nullptr)
            sender = manager->CreateSendClient(&sendOwner, 0);
        ASSERT_NE(sender, nullptr);
        for (int i = 0; i < count; ++i) {
            messages.push_back(message);
            ASSERT_GE(
                sender->Queue(time, messages.back().data(), static_cast<ULONG>(message.size())), 0);
        }
    }
    ULONG64 NowStamp() const { return PerfCounterNow100ns(); }

    std::unique_ptr<MidiClientManager> manager;
    RecordingSendOwner sendOwner;
    RecordingReceiveOwner receiveOwner;
    MidiSendClient* sender = nullptr;
    MidiReceiveClient* receiver = nullptr;
    std::deque<std::vector<BYTE>> messages;
    LONGLONG offset = 0;
};

TEST_F(RuntimeMidiTest, BytesGoOutNoEarlierThanTwoMillisecondsBeforeTheirTime) {
    StartMidi();
    const ULONG64 stamp = NowStamp() + 10 * 10'000;
    Send(stamp, {0x90, 0x3C, 0x40});
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    EXPECT_EQ(NtSim::TimerResolutionRequests(), 1u);
    AdvanceMs(20);
    const std::vector<TavrinSim::MidiOutTransfer> out = device->Midi().OutTransfers();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].packets.size(), 1u);
    EXPECT_EQ(out[0].packets[0], (TavrinSim::MidiPacket{0, 0x9, {0x90, 0x3C, 0x40}}));
    const LONGLONG sentAt = out[0].time + offset;
    EXPECT_GE(sentAt, static_cast<LONGLONG>(stamp) - 2 * 10'000);
    // Late by no more than a cycle, the bus frame it waits for and the one it is sent in.
    EXPECT_LE(sentAt, static_cast<LONGLONG>(stamp) + 2 * 10'000);
}

TEST_F(RuntimeMidiTest, AtMostEightBulkWritesAreOutstanding) {
    TavrinConfig config;
    config.faults.bulkOutNeverCompletes = true;
    StartMidi(0, config);
    Send(NowStamp(), {0x90, 0x3C, 0x40}, 400);
    AdvanceMs(30);
    EXPECT_EQ(runtime->Transport().PendingMidiPackets(), 8u);
    EXPECT_EQ(Sent(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) - 2 /* the MIDI IN readers */, 8u);
}

TEST_F(RuntimeMidiTest, APacedPortSendsAtItsRate) {
    StartMidi(3125);
    // MIDI runs for a receive client before anything is sent.
    receiver = manager->CreateReceiveClient(&receiveOwner, 0);
    manager->SetReceiveRunning(receiver, true);
    AdvanceMs(15);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    Send(NowStamp(), {0x90, 0x3C, 0x40}, 2000);
    AdvanceMs(1000);
    const std::vector<TavrinSim::MidiOutTransfer> out = device->Midi().OutTransfers();
    ASSERT_GT(out.size(), 2u);
    // The first cycle: 0, 3, 6, 9 and 12 pending bytes let a packet go; 15 holds the rest.
    EXPECT_EQ(out[0].packets.size(), 5u);
    // Then a millisecond drains 3.125 bytes: 3125 bytes a second are 1041.7 packets.
    size_t packets = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_LE(out[i].packets.size(), 2u);
        packets += out[i].packets.size();
    }
    EXPECT_NEAR(static_cast<double>(packets), 1041.7 * (out.back().time - out[0].time) / 1e7, 3.0);
}

TEST_F(RuntimeMidiTest, AnInputPacketReachesAReceiveClientStampedTwoMillisecondsEarly) {
    StartMidi();
    receiver = manager->CreateReceiveClient(&receiveOwner, 0);
    ASSERT_NE(receiver, nullptr);
    receiveOwner.accept = true;
    manager->SetReceiveRunning(receiver, true);
    AdvanceMs(2);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    // A previous transfer leaves bytes past the end of a shorter one in the reader's buffer.
    device->InjectMidiIn({0x09, 0x90, 0x30, 0x10, 0x09, 0x80, 0x55, 0x66});
    AdvanceMs(2);
    device->InjectMidiIn({0x09, 0x90, 0x31, 0x11, 0x09, 0x80, 0x55, 0x66});
    AdvanceMs(2);
    const LONGLONG injected = NtSim::Now();
    device->InjectMidiIn({0x09, 0x90, 0x32, 0x12, 0x09, 0x90});
    AdvanceMs(3);
    ASSERT_EQ(receiveOwner.offered.size(), 6u);
    const MidiTest::OfferedMessage& tail = receiveOwner.offered.back();
    // The two-byte tail is one packet padded with zeros, never the stale bytes.
    EXPECT_EQ(tail.bytes, (MidiTest::Bytes{0x90, 0x00, 0x00}));
    const MidiTest::OfferedMessage& note = receiveOwner.offered[4];
    EXPECT_EQ(note.bytes, (MidiTest::Bytes{0x90, 0x32, 0x12}));
    // Delivered at the end of the frame after the injection: stamped 2 ms before that.
    const LONGLONG delivered = static_cast<LONGLONG>(note.time) + 2 * 10'000 - offset;
    EXPECT_GT(delivered, injected);
    EXPECT_LE(delivered, injected + 2 * 10'000);
    EXPECT_EQ(note.time, tail.time);
}

TEST_F(RuntimeMidiTest, MidiStopsItselfWithoutAClientAndRestoresTheTimerResolution) {
    StartMidi();
    const ULONG resolution = NtSim::TimerResolution();
    ASSERT_EQ(runtime->OnMidiQueued(0, 0), STATUS_SUCCESS);
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    EXPECT_TRUE(runtime->IsMidiActive());
    EXPECT_EQ(NtSim::TimerResolution(), 10'000u);
    AdvanceMs(5);
    EXPECT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiStopped);
    EXPECT_FALSE(runtime->IsMidiActive());
    EXPECT_EQ(NtSim::TimerResolutionRequests(), 0u);
    EXPECT_EQ(NtSim::TimerResolution(), resolution);
}

TEST_F(RuntimeMidiTest, AWriteThatCompletesBeforeItsWriterWakesOrNeverIsSafe) {
    for (bool never : {false, true}) {
        SCOPED_TRACE(never ? "never completes" : "completes at the next frame");
        TavrinConfig config;
        config.faults.bulkOutNeverCompletes = never;
        StartMidi(0, config);
        UsbTransport& transport = runtime->Transport();
        const BYTE packet[4] = {0x09, 0x90, 0x3C, 0x40};
        ASSERT_EQ(transport.QueueMidiPacket(packet, 0), STATUS_SUCCESS);
        const LONGLONG before = NtSim::Now();
        EXPECT_EQ(transport.FlushMidiOut(), never ? STATUS_IO_TIMEOUT : STATUS_SUCCESS);
        EXPECT_EQ(NtSim::Now() - before, never ? 500 * 10'000 : 10'000);
        manager.reset();
        StopRuntime();

        tap.reset();
        bus.reset();
    }
}

TEST_F(RuntimeMidiTest, SixteenPacketsFillAFullSpeedBulkTransfer) {
    StartMidi();
    UsbTransport& transport = runtime->Transport();
    const BYTE packet[4] = {0x0F, 0xF8, 0, 0};
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(transport.QueueMidiPacket(packet, 1), STATUS_SUCCESS);
    EXPECT_EQ(transport.QueueMidiPacket(packet, 1), 1); // 64 bytes: sent at once
    AdvanceMs(2);
    const std::vector<TavrinSim::MidiOutTransfer> out = device->Midi().OutTransfers();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].length, 64u);
    EXPECT_EQ(out[0].packets[15], (TavrinSim::MidiPacket{1, 0xF, {0xF8, 0, 0}}));
}

// The MIDI cycle sends every write from the transport's spares: a minute of MIDI OUT after the
// start takes no transfer object, URB, buffer or IRP from the pool.
TEST_F(RuntimeMidiTest, AMinuteOfMidiOutAllocatesNothingAfterTheStart) {
    StartMidi();
    Send(NowStamp(), {0x90, 0x3C, 0x40});
    AdvanceMs(20);
    ASSERT_EQ(runtime->MidiStateNow(), UsbDeviceRuntime::MidiRunning);
    const ULONG tags[] = {UsbTransferTag, UsbUrbTag, UsbDataTag, PoolTag("Irp ")};
    std::vector<ULONG64> before;
    for (ULONG tag : tags)
        before.push_back(NtSim::PoolStats(tag).allocations);
    const size_t sentBefore = device->Midi().OutTransfers().size();
    for (int second = 0; second < 60; ++second) {
        // A note every 10 ms, with now and then a burst that fills whole transfers.
        const ULONG64 now = NowStamp();
        for (int i = 0; i < 100; ++i)
            Send(now + static_cast<ULONG64>(i) * 10 * 10'000, {0x90, 0x3C, 0x40}, i % 25 ? 1 : 40);
        AdvanceMs(1000);
    }
    EXPECT_GT(device->Midi().OutTransfers().size(), sentBefore + 5000);
    for (size_t i = 0; i < std::size(tags); ++i)
        EXPECT_EQ(NtSim::PoolStats(tags[i]).allocations, before[i]) << NtSim::TagName(tags[i]);
}

} // namespace
