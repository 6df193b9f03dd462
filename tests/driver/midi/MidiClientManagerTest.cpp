/*
 * Checks the bookkeeping a client manager does for MIDI send and receive clients, driven through
 * the fixture's engine and fakes. Device input enters through Deliver, reaches a running receive
 * client, and is either taken in its owner's callback or left in the client's FIFO for ReadOne.
 * Output enters through a send client's Queue and leaves through Drain, and buffers the engine
 * kept come back through the send owner's done report. Port configurations come from the fixture's
 * tables; a new generation makes existing clients stale until they copy the port list.
 */
#include "tests/driver/midi/MidiTestSupport.h"

#include "platform/nt/PoolControl.h"

using namespace MidiTest;

namespace {

class MidiClientManagerTest : public MidiFixture {
protected:
    MidiClientManagerTest() : MidiFixture(2) {}

    // Sends a packet from the device on a cable with the configuration's generation.
    LONG Deliver(ULONG cable, Packet packet, ULONG64 time = 0) {
        return engine.DeliverInput(0, time, cable, packet.data());
    }

    // A negative result is clamped to zero, so a failed read gives an empty vector instead of an
    // iterator range that runs backwards.
    static Bytes ReadOne(MidiReceiveClient* client) {
        BYTE buffer[16];
        ULONG64 time = 0;
        ULONG complete = 0;
        HRESULT n = client->Fifo().Read(&time, buffer, sizeof(buffer), &complete);
        return Bytes(buffer, buffer + std::max<HRESULT>(n, 0));
    }

    RecordingSendOwner sendOwner;
    RecordingReceiveOwner receiveOwner;
};

// Stream order is at stake: once a declined message sits in the FIFO, offering a newer one
// directly would let it overtake. The wake count therefore stays at 1 over all three packets: the
// first wakes the owner, the second joins a non-empty FIFO, and the third is accepted when
// offered.
TEST_F(MidiClientManagerTest, DeclinedMessagesAreQueuedAndWakeTheOwnerOnce) {
    MidiReceiveClient* client = manager.CreateReceiveClient(&receiveOwner, 0);
    manager.SetReceiveRunning(client, true);
    EXPECT_EQ(Deliver(0, {0x09, 0x90, 0x3C, 0x40}), 0);
    ASSERT_EQ(receiveOwner.offered.size(), 1u);
    EXPECT_EQ(receiveOwner.offered[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_TRUE(receiveOwner.offered[0].isShort);
    EXPECT_EQ(receiveOwner.wakes, 1);
    EXPECT_EQ(client->Fifo().Count(), 1u);

    // With the FIFO not empty, later messages queue behind without an offer or another wake.
    receiveOwner.accept = true;
    Deliver(0, {0x08, 0x80, 0x3C, 0x00});
    EXPECT_EQ(receiveOwner.offered.size(), 1u);
    EXPECT_EQ(receiveOwner.wakes, 1);
    EXPECT_EQ(ReadOne(client), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(ReadOne(client), (Bytes{0x80, 0x3C, 0x00}));

    // Empty again: an accepted message is not queued.
    Deliver(0, {0x09, 0x90, 0x3E, 0x40});
    EXPECT_EQ(receiveOwner.offered.size(), 2u);
    EXPECT_EQ(client->Fifo().Count(), 0u);
    EXPECT_EQ(receiveOwner.wakes, 1);
    // PacketCount covers all three deliveries, the two that were queued and the one the owner
    // accepted.
    EXPECT_EQ(client->PacketCount(), 3u);
    EXPECT_FALSE(client->HasPending());
}

// Input needs both a matching cable and a running client. Client c is on the right cable but
// stopped, while a runs on the other cable, so each condition is shown to be insufficient alone.
TEST_F(MidiClientManagerTest, PacketsReachOnlyRunningClientsOfTheirCable) {
    RecordingReceiveOwner port0, port1, stopped;
    MidiReceiveClient* a = manager.CreateReceiveClient(&port0, 0);
    MidiReceiveClient* b = manager.CreateReceiveClient(&port1, 1);
    MidiReceiveClient* c = manager.CreateReceiveClient(&stopped, 1);
    EXPECT_EQ(Deliver(1, {0x09, 0x90, 0x3C, 0x40}), -1) << "no client runs";
    manager.SetReceiveRunning(a, true);
    manager.SetReceiveRunning(b, true);
    // 0x19 holds cable 1 in the high four bits and code index 9, a three-byte note-on, in the low
    // four. The low half alone may select the length, so the read below must still give three
    // bytes.
    EXPECT_EQ(Deliver(1, {0x19, 0x90, 0x3C, 0x40}), 0);
    EXPECT_EQ(port0.offered.size(), 0u);
    EXPECT_EQ(port1.offered.size(), 1u);
    EXPECT_EQ(stopped.offered.size(), 0u);
    EXPECT_EQ(b->Fifo().Count(), 1u);
    EXPECT_EQ(ReadOne(b), (Bytes{0x90, 0x3C, 0x40}))
        << "the cable bits are not part of the code index";
    Deliver(1, {0x00, 0x90, 0x3C, 0x40});
    Deliver(1, {0x01, 0x90, 0x3C, 0x40});
    EXPECT_EQ(port1.offered.size(), 1u) << "code indexes 0 and 1 carry no MIDI bytes";
    manager.RemoveReceiveClient(c);
}

// The sender counts as running because Queue starts a send client; the client of idleOwner has
// queued nothing and is not told. A stale client stays linked to the manager but is cut off in
// both directions until it calls CopyPortList.
TEST_F(MidiClientManagerTest, ClientsOfAnOldGenerationHearOfTheChangeAndGetNoMoreInput) {
    MidiReceiveClient* receiver = manager.CreateReceiveClient(&receiveOwner, 0);
    MidiSendClient* sender = manager.CreateSendClient(&sendOwner, 0);
    RecordingSendOwner idleOwner;
    manager.CreateSendClient(&idleOwner, 0);
    manager.SetReceiveRunning(receiver, true);
    Bytes note = {0x90, 0x3C, 0x40};
    sender->Queue(0, note.data(), 3);

    engine.SetPortConfig(tables.Config(Generation + 1, 2, 2));
    EXPECT_EQ(receiveOwner.portsChanged, (std::vector<LONG>{Generation + 1}));
    EXPECT_EQ(sendOwner.portsChanged, (std::vector<LONG>{Generation + 1}));
    EXPECT_TRUE(idleOwner.portsChanged.empty()) << "only running clients are told";

    receiveOwner.offered.clear();
    Deliver(0, {0x09, 0x90, 0x3C, 0x40});
    EXPECT_TRUE(receiveOwner.offered.empty());
    EXPECT_EQ(receiver->Fifo().Count(), 0u);
    // The first notice came from SetPortConfig; the second comes from the packet that reached the
    // client while it was still stale.
    EXPECT_EQ(receiveOwner.portsChanged.size(), 2u);
    EXPECT_EQ(sender->Queue(0, note.data(), 3), E_PENDING) << "the old generation is stale";

    // An owner that takes the new list gets input again.
    receiver->CopyPortList();
    sender->CopyPortList();
    Deliver(0, {0x09, 0x90, 0x3C, 0x40});
    EXPECT_EQ(receiveOwner.offered.size(), 1u);
    EXPECT_EQ(sender->Queue(0, note.data(), 3), 0);
    EXPECT_EQ(engine.DeliverInput(0, 0, 0, Packet{0x09, 0x90, 0x3C, 0x40}.data()), 0);
}

// Clients of both kinds share one running state: a kick is due when the first client starts and
// when the last one stops, whichever kind it is, and not in between.
TEST_F(MidiClientManagerTest, FirstStartAndLastStopOfEitherKindKick) {
    MidiSendClient* sender = manager.CreateSendClient(&sendOwner, 0);
    MidiReceiveClient* receiver = manager.CreateReceiveClient(&receiveOwner, 0);
    // A zero-length Queue adds no MIDI data but still starts the send client, so the steps can
    // start it without leaving anything to drain.
    Bytes empty;
    struct Step {
        const char* what;
        std::function<HRESULT()> action;
        HRESULT result;
        int kicks;
        bool running;
    };
    // The steps build on each other, so their order matters. The result codes run in opposite
    // senses: SetReceiveRunning gives 1 when the state changed and 0 when it did not, while
    // StopSendClient gives 0 for a real stop and 1 for a client already stopped.
    const Step steps[] = {
        {"first receive start", [&] { return manager.SetReceiveRunning(receiver, true); }, 1, 1,
         true},
        {"unchanged", [&] { return manager.SetReceiveRunning(receiver, true); }, 0, 0, true},
        {"send start behind it", [&] { return sender->Queue(0, empty.data(), 0); }, 0, 0, true},
        {"receive stop, sender runs", [&] { return manager.SetReceiveRunning(receiver, false); }, 1,
         0, true},
        {"last stop", [&] { return manager.StopSendClient(sender); }, 0, 1, false},
        {"stop of a stopped client", [&] { return manager.StopSendClient(sender); }, 1, 0, false},
        {"first send start", [&] { return sender->Queue(0, empty.data(), 0); }, 0, 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The counter runs on across the steps, so each one is judged by its own difference.
        int before = runtime.kicks;
        EXPECT_EQ(s.action(), s.result);
        EXPECT_EQ(runtime.kicks - before, s.kicks);
        EXPECT_EQ(manager.HasRunningClients(), s.running);
    }
}

// RetainSendBuffer sets up three references and each DeliverSendDone drops one, so the check at
// the top of the loop still sees 0 before the third call. A buffer that was never retained behaves
// as if it had a single reference.
TEST_F(MidiClientManagerTest, BufferReferencesCompleteOnceAfterTheLast) {
    MidiSendClient* client = manager.CreateSendClient(&sendOwner, 0);
    Bytes kept(8);
    Bytes single(8);
    manager.RetainSendBuffer(client->Cookie(), 3, kept.data());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sendOwner.done[kept.data()], 0);
        manager.DeliverSendDone(client->Cookie(), kept.data());
    }
    EXPECT_EQ(sendOwner.done[kept.data()], 1);
    manager.DeliverSendDone(client->Cookie(), single.data());
    EXPECT_EQ(sendOwner.done[single.data()], 1) << "no entry: completed at once";

    // Unknown cookies find nothing and reach nobody.
    ULONG_PTR unknown = client->Cookie() + 8;
    EXPECT_EQ(manager.FindClientData(unknown), nullptr);
    manager.RetainSendBuffer(unknown, 2, kept.data());
    manager.DeliverSendDone(unknown, kept.data());
    // One entry belongs to kept and one to single; the calls with the unknown cookie added none.
    EXPECT_EQ(sendOwner.order.size(), 2u);
    EXPECT_EQ(manager.FindClientData(client->Cookie()), client->ClientData());
}

// The buffer holds a whole SysEx and the start of a second one. Queue returns 1 because the engine
// kept the buffer, and removal must report it once, not once per message. The empty Drain at the
// end shows that the client's queued packets go with it.
TEST_F(MidiClientManagerTest, RemovingASenderReportsItsSysExBuffersFirst) {
    MidiSendClient* client = manager.CreateSendClient(&sendOwner, 0);
    Bytes two = {0xF0, 0x01, 0xF7, 0xF0, 0x02};
    sendOwner.scribble = false;
    EXPECT_EQ(client->Queue(0, two.data(), 5), 1);
    EXPECT_EQ(sendOwner.done[two.data()], 0);
    manager.RemoveSendClient(client);
    EXPECT_EQ(sendOwner.done[two.data()], 1);
    EXPECT_TRUE(Drain(Ms).empty());
}

// Both -1 and -5 mark a port as external, so no single negative value is special. Port numbers
// past the configured two give false.
TEST_F(MidiClientManagerTest, ExternalPortsAreCountedByTheirJackIds) {
    tables.outputJacks[1] = -1;
    tables.inputJacks[0] = -5;
    engine.SetPortConfig(tables.Config(Generation + 1, 2, 2));
    EXPECT_FALSE(manager.IsExternalOutputPort(0));
    EXPECT_TRUE(manager.IsExternalOutputPort(1));
    EXPECT_FALSE(manager.IsExternalOutputPort(2));
    EXPECT_TRUE(manager.IsExternalInputPort(0));
    EXPECT_FALSE(manager.IsExternalInputPort(1));
    EXPECT_FALSE(manager.IsExternalInputPort(7));

    MidiSendClient* internal = manager.CreateSendClient(&sendOwner, 0);
    EXPECT_FALSE(manager.HasExternalClients());
    MidiSendClient* external = manager.CreateSendClient(&sendOwner, 1);
    EXPECT_TRUE(manager.HasExternalClients());
    Bytes none;
    internal->Queue(0, none.data(), 0);
    // A client is running now, but on an internal port, so the external count must not move.
    EXPECT_FALSE(manager.HasRunningExternalClients());
    external->Queue(0, none.data(), 0);
    EXPECT_TRUE(manager.HasRunningExternalClients());

    // Counted as created, whatever the list says when it goes.
    tables.outputJacks[1] = 0;
    engine.SetPortConfig(tables.Config(Generation + 2, 2, 2));
    // If removal consulted the new table, where port 1 has lost its negative id, nothing would be
    // subtracted and both external counts would stay at 1.
    manager.RemoveSendClient(external);
    EXPECT_FALSE(manager.HasRunningExternalClients());
    EXPECT_FALSE(manager.HasExternalClients());
    EXPECT_TRUE(manager.HasRunningClients());
}

// A failed create must not leave a half-made client linked. The delivery at the end has to find
// exactly the client made after the inner scope, and the fault with it, has ended.
TEST_F(MidiClientManagerTest, CreateWithoutMemoryReturnsNullAndTouchesNoList) {
    {
        NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Always());
        EXPECT_EQ(manager.CreateSendClient(&sendOwner, 0), nullptr);
        EXPECT_EQ(manager.CreateReceiveClient(&receiveOwner, 0), nullptr);
    }
    MidiReceiveClient* client = manager.CreateReceiveClient(&receiveOwner, 0);
    ASSERT_NE(client, nullptr);
    manager.SetReceiveRunning(client, true);
    Deliver(0, {0x09, 0x90, 0x3C, 0x40});
    EXPECT_EQ(receiveOwner.offered.size(), 1u);
}

// Queue is all or nothing here. The single packet after the retry proves it: an event left over
// from the failed call would make it two.
TEST_F(MidiClientManagerTest, QueueWithoutAnEntryForKeptBuffersQueuesNothing) {
    MidiSendClient* client = manager.CreateSendClient(&sendOwner, 0);
    Bytes note = {0x90, 0x3C, 0x40};
    {
        NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Always());
        EXPECT_EQ(client->Queue(0, note.data(), 3), E_OUTOFMEMORY);
    }
    EXPECT_TRUE(Drain(Ms).empty());
    EXPECT_EQ(client->Queue(0, note.data(), 3), 0);
    EXPECT_EQ(Drain(Ms).size(), 1u);
}

} // namespace
