// The MIDI core under real threads: receive clients removed while the input path pumps packets,
// and a sender queueing while the cycle drains.
#include "tests/driver/midi/MidiTestSupport.h"

#include "driver/midi/MidiTables.h"

#include <memory>
#include <mutex>
#include <thread>

using namespace MidiTest;

namespace {

// The counters are atomic because the callbacks run on the input thread while the main thread
// works with the same owners.
class CountingReceiveOwner : public MidiReceiveClientOwner {
public:
    LONG OnData(MidiReceiveClient*, ULONG64, const BYTE*, ULONG, bool) override {
        // Odd offers return 1 and even ones 0, so messages take both the direct and the queued
        // path.
        return (++offers % 2) == 0 ? 0 : 1;
    }
    void OnWake(MidiReceiveClient*) override { ++wakes; }
    void OnPortsChanged(MidiReceiveClient*, LONG) override {}

    std::atomic<int> offers{0};
    std::atomic<int> wakes{0};
};

// Done reports can arrive on the draining thread, and inserting into a std::map is not
// thread-safe, hence the lock.
class LockedSendOwner : public MidiSendClientOwner {
public:
    void OnBufferDone(MidiSendClient*, const BYTE* buffer) override {
        std::lock_guard<std::mutex> guard(mutex);
        ++done[buffer];
    }
    void OnPortsChanged(MidiSendClient*, LONG) override {}

    std::mutex mutex;
    std::map<const BYTE*, int> done;
};

class MidiConcurrencyTest : public MidiFixture {};

// The permanent client keeps the cable served between rounds. Without it, DeliverInput would
// return -1 whenever no client runs, and the check in the input thread would fail.
TEST_F(MidiConcurrencyTest, RemovingReceiveClientsWhilePacketsArePumpedIsSafe) {
    CountingReceiveOwner keeper;
    MidiReceiveClient* permanent = manager.CreateReceiveClient(&keeper, 0);
    manager.SetReceiveRunning(permanent, true);
    std::atomic<bool> stop{false};
    std::thread input([&] {
        // A note-on, one SysEx spread over three packets, and a clock byte. A client that starts
        // in mid-cycle can meet the SysEx without its 0xF0.
        const Packet packets[] = {{0x09, 0x90, 0x3C, 0x40},
                                  {0x04, 0xF0, 0x01, 0x02},
                                  {0x04, 0x03, 0x04, 0x05},
                                  {0x06, 0x06, 0xF7, 0x00},
                                  {0x0F, 0xF8, 0x00, 0x00}};
        for (int i = 0; !stop; ++i)
            EXPECT_EQ(engine.DeliverInput(0, i, 0, packets[i % 5].data()), 0);
    });
    CountingReceiveOwner owners[4];
    for (int round = 0; round < 300; ++round) {
        MidiReceiveClient* client = manager.CreateReceiveClient(&owners[round % 4], 0);
        ASSERT_NE(client, nullptr);
        manager.SetReceiveRunning(client, true);
        // Gives the input thread a chance to reach the new client but does not insist: after ten
        // yields the removal goes ahead, with or without a packet received.
        for (int i = 0; i < 10 && client->PacketCount() == 0; ++i)
            std::this_thread::yield();
        if (round % 3 == 0) {
            BYTE buffer[16];
            ULONG64 time;
            ULONG complete;
            client->Fifo().Read(&time, buffer, sizeof(buffer), &complete);
        }
        manager.RemoveReceiveClient(client);
    }
    // The pump is joined before the permanent client is removed, so it does not run out of running
    // clients.
    stop = true;
    input.join();
    int pumped = 0;
    for (const CountingReceiveOwner& owner : owners)
        pumped += owner.offers;
    EXPECT_GT(pumped + keeper.offers, 0);
    manager.RemoveReceiveClient(permanent);
}

TEST_F(MidiConcurrencyTest, QueueingWhileTheCycleDrainsReportsEveryBufferOnce) {
    LockedSendOwner owner;
    MidiSendClient* client = manager.CreateSendClient(&owner, 0);
    std::vector<std::unique_ptr<Bytes>> buffers;
    for (int i = 0; i < 400; ++i) {
        switch (i % 4) {
        // Four consecutive buffers form one stream whose messages cross the borders: a SysEx spans
        // the first two, and the 0x90 that ends the second gets its data bytes from the third.
        case 0:
            buffers.push_back(std::make_unique<Bytes>(Bytes{0xF0, 0x01, 0x02, 0x03, 0x04}));
            break;
        case 1:
            buffers.push_back(std::make_unique<Bytes>(Bytes{0x05, 0xF8, 0x06, 0xF7, 0x90}));
            break;
        case 2:
            buffers.push_back(std::make_unique<Bytes>(Bytes{0x3C, 0x40, 0xF0, 0x07, 0xF7}));
            break;
        default:
            buffers.push_back(std::make_unique<Bytes>(Bytes{0x80, 0x3C, 0x00}));
            break;
        }
    }
    std::atomic<bool> queued{false};
    std::vector<Packet> packets;
    std::thread cycle([&] {
        for (;;) {
            // The flag must be read before NextPacket. Read afterwards, it could turn true just
            // after an empty answer, and the loop would quit with the last buffers undrained.
            bool last = queued;
            Packet p;
            ULONG64 next = 0;
            HRESULT r = engine.NextPacket(~ULONG64{0} >> 2, 0, p.data(), &next);
            if (r == S_OK && p[0] != 255)
                packets.push_back(p);
            else if (last && (r != S_OK || next == UsbMidiPortQueue::NoTime))
                break;
        }
    });
    std::vector<HRESULT> results;
    for (auto& buffer : buffers)
        results.push_back(client->Queue(0, buffer->data(), static_cast<ULONG>(buffer->size())));
    queued = true;
    cycle.join();

    Bytes decoded;
    for (const Packet& p : packets)
        decoded.insert(decoded.end(), p.begin() + 1, p.begin() + 1 + UsbMidiCinLength(p[0]));
    Bytes expected;
    for (int i = 0; i < 100; ++i)
        expected.insert(expected.end(), {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7, 0x90, 0x3C,
                                         0x40, 0xF0, 0x07, 0xF7, 0x80, 0x3C, 0x00});
    // A real-time byte may be sent ahead of the bytes around it, so its place in the output is not
    // fixed. The rest must match exactly, and the clock bytes are only counted, one per group of
    // four buffers.
    Bytes withoutClock;
    for (BYTE b : decoded)
        if (b != 0xF8)
            withoutClock.push_back(b);
    EXPECT_EQ(withoutClock, expected);
    EXPECT_EQ(decoded.size() - withoutClock.size(), 100u);
    std::lock_guard<std::mutex> guard(owner.mutex);
    for (size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(owner.done[buffers[i]->data()], results[i] == 1 ? 1 : 0) << i;
}

} // namespace
