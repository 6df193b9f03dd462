// Allocation failures at every point of a System Exclusive round trip, and the allocation-free
// drain of the 1-ms cycle.
#include "tests/driver/midi/MidiTestSupport.h"

#include "platform/nt/PoolControl.h"

#include <memory>

using namespace MidiTest;

namespace {

// Allocations are failed one tag at a time, but leaks are looked for under all three.
const ULONG Tags[] = {KernelHeapTag, SysExChunkTag, MidiPortQueueTag};

// Everything a scenario needs, made under whatever fault plan is set.
struct Rig {
    // Members are built from top to bottom and destroyed in reverse: the device and runtime exist
    // before the engine that takes their addresses, and the manager goes before its engine.
    PortTables tables;
    FakeDevice device;
    FakeRuntime runtime;
    UsbMidiEngine engine{&device, &runtime};
    MidiClientManager manager{&engine};
    RecordingSendOwner sendOwner;
    RecordingReceiveOwner receiveOwner;

    Rig() { engine.SetPortConfig(tables.Config(Generation)); }

    std::vector<Packet> Drain(ULONG64 due) {
        std::vector<Packet> packets;
        // The bound ends the loop even if the queue never reports itself empty. An answer of 255
        // with next at 0 is simply tried again; with a later time in next, nothing more is due.
        for (int i = 0; i < 10000; ++i) {
            Packet p;
            ULONG64 next = 0;
            if (engine.NextPacket(due, 0, p.data(), &next) != S_OK || (p[0] == 255 && next != 0))
                break;
            if (p[0] != 255)
                packets.push_back(p);
        }
        return packets;
    }
};

// Queues SysEx messages cut over several buffers (with real-time bytes inside, and two messages in
// one buffer), drains, feeds the packets to a receive client and reads them back, then removes
// both clients. Every buffer the engine kept must be reported done exactly once, and no other.
void RunScenario(Rig& rig) {
    // Joined up, this is a note-on, a SysEx over three buffers with a clock byte inside, the short
    // SysEx F0 11 F7, another SysEx over three buffers, and a note-off.
    const std::vector<Bytes> pieces = {
        {0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02},
        {0x03, 0xF8, 0x04, 0x05, 0x06, 0x07, 0x08},
        {0x09, 0xF7, 0xF0, 0x11, 0xF7, 0xF0, 0x12},
        {0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A},
        {0xF7, 0x80, 0x3C, 0x00},
    };
    std::vector<std::unique_ptr<Bytes>> buffers;
    std::vector<HRESULT> results;
    MidiSendClient* sender = rig.manager.CreateSendClient(&rig.sendOwner, 0);
    MidiReceiveClient* receiver = rig.manager.CreateReceiveClient(&rig.receiveOwner, 0);
    rig.manager.SetReceiveRunning(receiver, true);
    std::vector<Packet> packets;
    // Under a fault the sender may not exist; then no buffers are queued and the final loop has
    // nothing to compare.
    if (sender != nullptr) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The engine may keep the pointer, so each buffer stays alive at a fixed address until
            // both clients are gone. Done reports are matched by that address.
            buffers.push_back(std::make_unique<Bytes>(pieces[i]));
            results.push_back(sender->Queue(i * Ms, buffers.back()->data(),
                                            static_cast<ULONG>(pieces[i].size())));
            // Draining after the second and fourth pieces catches the engine with a SysEx still
            // open, so the packet encoding has to resume with the next buffer.
            if (i % 2 == 1)
                for (const Packet& p : rig.Drain(i * Ms))
                    packets.push_back(p);
        }
        for (const Packet& p : rig.Drain(10 * Ms))
            packets.push_back(p);
    }
    for (const Packet& p : packets) {
        rig.engine.DeliverInput(0, 0, 0, p.data());
        BYTE buffer[8];
        ULONG64 time = 0;
        ULONG complete = 0;
        if (receiver != nullptr)
            receiver->Fifo().Read(&time, buffer, sizeof(buffer), &complete);
    }
    rig.manager.RemoveReceiveClient(receiver);
    rig.manager.RemoveSendClient(sender);
    for (size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(rig.sendOwner.done[buffers[i]->data()], results[i] == 1 ? 1 : 0)
            << "buffer " << i << " queued with result " << results[i];
}

// A run without faults counts the allocations under a tag; the scenario is then repeated with the
// first, the second and so on up to the last of them failing.
TEST(MidiFailureInjectionTest, EveryFailingAllocationKeepsDoneReportsExactAndLeaksNothing) {
    for (ULONG tag : Tags) {
        ULONG64 before = NtSim::PoolStats(tag).allocations;
        {
            Rig rig;
            RunScenario(rig);
        }
        ULONG64 calls = NtSim::PoolStats(tag).allocations - before;
        // With no allocations the loop below would not run, and the tag would pass untested.
        ASSERT_GT(calls, 0u) << NtSim::TagName(tag);
        for (ULONG64 n = 1; n <= calls; ++n) {
            SCOPED_TRACE(NtSim::TagName(tag) + " allocation " + std::to_string(n));
            {
                // Declared before the rig, the fault also covers the rig's construction and
                // teardown.
                NtSim::ScopedPoolFault fault(tag, NtSim::FaultPlan::Nth(n));
                Rig rig;
                RunScenario(rig);
            }
            for (ULONG t : Tags)
                ASSERT_EQ(NtSim::PoolStats(t).liveBlocks, 0u) << NtSim::TagName(t);
        }
    }
}

// Unlike a single failure, nothing recovers here: from the given call on, all allocations under
// the tag fail, and with 1 that includes the very first.
TEST(MidiFailureInjectionTest, AllFailingFromSomePointOnLeavesNothingBehind) {
    for (ULONG64 first : {1, 5, 9, 14}) {
        SCOPED_TRACE(first);
        {
            NtSim::ScopedPoolFault fault(
                KernelHeapTag, NtSim::FaultPlan::Calls(first, NtSim::FaultPlan::LastCall));
            Rig rig;
            RunScenario(rig);
        }
        for (ULONG t : Tags)
            ASSERT_EQ(NtSim::PoolStats(t).liveBlocks, 0u) << NtSim::TagName(t);
    }
}

class MidiDrainAllocationTest : public MidiFixture {};

TEST_F(MidiDrainAllocationTest, AfterWarmUpQueueingAndDrainingAllocateNothing) {
    RecordingSendOwner owner;
    owner.scribble = false;
    MidiSendClient* client = manager.CreateSendClient(&owner, 0);
    Bytes stream;
    for (int i = 0; i < 1000; ++i) {
        const BYTE note[3] = {0x90, static_cast<BYTE>(i & 0x7F), 0x40};
        stream.insert(stream.end(), note, note + 3);
        if (i % 100 == 0)
            stream.insert(stream.end(), {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7, 0xF8});
    }
    auto queueAll = [&](ULONG64 time) {
        // The seven bytes inserted after the first note shift the grid of 30-byte cuts, so
        // messages get split: the cut at byte 30 falls inside the note that starts at byte 28.
        for (size_t at = 0; at < stream.size(); at += 30)
            client->Queue(time, stream.data() + at,
                          static_cast<ULONG>(std::min<size_t>(30, stream.size() - at)));
    };
    queueAll(0); // warm-up: the pool grows to hold every event at once
    // Each of the ten inserts gives three packets: two for the six SysEx bytes and one for the
    // clock byte.
    EXPECT_EQ(Drain(Ms).size(), 1000u + 10 * 3);

    queueAll(Ms);
    // Taken after queueing, so the first comparison covers the drain alone and the second the
    // queueing that follows it.
    ULONG64 allocations = NtSim::PoolStats(KernelHeapTag).allocations;
    std::vector<Packet> packets = Drain(2 * Ms);
    EXPECT_EQ(packets.size(), 1000u + 10 * 3);
    EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).allocations, allocations);
    queueAll(3 * Ms);
    EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).allocations, allocations)
        << "recycled events and chunks serve the queueing too";
    Drain(3 * Ms);
}

} // namespace
