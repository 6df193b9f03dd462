/*
 * Queues raw MIDI bytes through send clients and checks the four-byte USB-MIDI packets that come
 * out, their order and timing, and when each client buffer is reported done. Bytes go in with
 * Queue under a time in 100-ns units and come out with NextPacket, directly or through the
 * fixture's Drain; Hex turns packets into text to compare. No real clock runs: the due time a test
 * passes decides what may leave. Done reports are recorded by buffer address, so a buffer has to
 * live as long as the engine may refer to it. The last two tests do without the fixture and check
 * an engine with no ports and the lookup tables.
 */
#include "tests/driver/midi/MidiTestSupport.h"

#include "driver/KernelNew.h"
#include "driver/midi/MidiTables.h"
#include "platform/nt/PoolControl.h"

#include <string>

using namespace MidiTest;

namespace {

// No packets give an empty text. One packet takes at most 14 characters with its separator and the
// terminating zero, which fits part.
std::string Hex(const std::vector<Packet>& packets) {
    std::string text;
    char part[16];
    for (const Packet& p : packets) {
        std::snprintf(part, sizeof(part), "%s%02X %02X %02X %02X", text.empty() ? "" : ", ", p[0],
                      p[1], p[2], p[3]);
        text += part;
    }
    return text;
}

class UsbMidiEngineTest : public MidiFixture {
protected:
    // Clients made here use port 0 and share one owner, so done reports are told apart by buffer
    // address and not by client.
    MidiSendClient* NewClient() {
        MidiSendClient* client = manager.CreateSendClient(&owner, 0);
        EXPECT_NE(client, nullptr);
        return client;
    }

    RecordingSendOwner owner;
};

TEST_F(UsbMidiEngineTest, BytesQueuedGivePacketsInOrder) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* packets;
    };
    // The first byte of SysEx packets shows how the bytes were grouped: 04 carries three with more
    // to come, while 05, 06 and 07 end the message with one, two or three. F0 01 02 03 04 05 F7
    // splits 3 + 3 + 1 into 04, 04, 05. A SysEx cut off by a status also ends with one of these,
    // but no F7 is added: F0 01 before 90 gives 06 F0 01 00.
    const Case cases[] = {
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, "09 90 3C 40, 09 90 3E 40"},
        {"clock inside a note-on goes first", {0x90, 0x3C, 0xF8, 0x40}, "0F F8 00 00, 09 90 3C 40"},
        {"SysEx of six bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, "04 F0 7E 7F, 07 06 01 F7"},
        {"SysEx of three bytes", {0xF0, 0x01, 0xF7}, "07 F0 01 F7"},
        {"empty SysEx", {0xF0, 0xF7}, "06 F0 F7 00"},
        {"SysEx ending alone",
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7},
         "04 F0 01 02, 04 03 04 05, 05 F7 00 00"},
        {"data byte with no running status", {0x3C}, "0F 3C 00 00"},
        {"status inside a short message drops it", {0x90, 0x3C, 0x80, 0x3C, 0x40}, "08 80 3C 40"},
        {"status inside SysEx ends it", {0xF0, 0x01, 0x90, 0x3C, 0x40}, "06 F0 01 00, 09 90 3C 40"},
        {"SysEx start inside SysEx starts another",
         {0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7},
         "07 F0 01 02, 07 F0 03 F7"},
        {"clock inside SysEx goes first",
         {0xF0, 0x01, 0xF8, 0x02, 0xF7},
         "0F F8 00 00, 04 F0 01 02, 05 F7 00 00"},
        {"program change with running status", {0xC0, 0x05, 0x06}, "0C C0 05 00, 0C C0 06 00"},
        {"system common clears running status",
         {0x90, 0x3C, 0x40, 0xF1, 0x20, 0x3E},
         "09 90 3C 40, 02 F1 20 00, 0F 3E 00 00"},
        {"song position and tune request", {0xF2, 0x01, 0x02, 0xF6}, "03 F2 01 02, 05 F6 00 00"},
        {"undefined and stray bytes are dropped",
         {0xF9, 0xF7, 0xF4, 0x90, 0x3C, 0x40},
         "09 90 3C 40"},
        {"pitch bend", {0xE3, 0x00, 0x40}, "0E E3 00 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own client: the lone data byte 3C gives a 0F packet only while no
        // running status is left from an earlier case.
        MidiSendClient* client = NewClient();
        Bytes bytes = c.bytes;
        client->Queue(0, bytes.data(), static_cast<ULONG>(bytes.size()));
        EXPECT_EQ(Hex(Drain(2 * Ms)), c.packets);
        manager.RemoveSendClient(client);
    }
}

TEST_F(UsbMidiEngineTest, SysExOverTwoBuffersReportsEachBufferOnceAfterItsBytesAreTaken) {
    MidiSendClient* client = NewClient();
    Bytes first = {0xF0, 0x01, 0x02, 0x03, 0x04};
    Bytes second = {0x05, 0x06, 0xF7};
    owner.Track(first.data(), first.size());
    owner.Track(second.data(), second.size());

    // The result 1 says the engine still refers to the buffer, so its owner must leave the bytes
    // alone until the done report.
    EXPECT_EQ(client->Queue(0, first.data(), 5), 1);
    EXPECT_EQ(owner.done[first.data()], 0);
    // F0 01 02 fills a packet. 03 04 does not, and without an F7 it cannot be sent as the end
    // either, so it waits for the next buffer.
    EXPECT_EQ(Hex(Drain(2 * Ms)), "04 F0 01 02");
    // The two bytes left were held back in the event: the buffer may be reused now.
    EXPECT_EQ(owner.done[first.data()], 1);

    EXPECT_EQ(client->Queue(Ms, second.data(), 3), 1);
    EXPECT_EQ(owner.done[second.data()], 0);
    // The held 03 04 joins 05 in the first packet, and 06 F7 makes the last with code index 6. The
    // first buffer was overwritten with 7D at its done report, so a late read of it would show
    // here.
    EXPECT_EQ(Hex(Drain(3 * Ms)), "04 03 04 05, 06 06 F7 00");
    EXPECT_EQ(owner.done[first.data()], 1);
    EXPECT_EQ(owner.done[second.data()], 1);
    EXPECT_EQ(owner.order, (std::vector<const BYTE*>{first.data(), second.data()}));
}

TEST_F(UsbMidiEngineTest, SysExWaitsForMoreBytesAndBlocksOnlyTheMainList) {
    MidiSendClient* client = NewClient();
    MidiSendClient* other = NewClient();
    // Two bytes without F7 fill no packet, yet this SysEx, being first in the main list, holds up
    // the note behind it. The clock is not in that list and passes.
    Bytes sysEx = {0xF0, 0x01};
    Bytes note = {0x90, 0x3C, 0x40};
    Bytes clock = {0xF8};
    client->Queue(0, sysEx.data(), 2);
    other->Queue(0, note.data(), 3);
    other->Queue(0, clock.data(), 1);

    Packet packet;
    ULONG64 next = 0;
    ASSERT_EQ(engine.NextPacket(2 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(Hex({packet}), "0F F8 00 00");
    ASSERT_EQ(engine.NextPacket(2 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(packet[0], 255) << "a SysEx cannot be interrupted by another message";
    // With 255 in the packet, a nonzero next means wait, and Drain stops on it; zero would mean
    // ask again at once.
    EXPECT_EQ(next, 1u);

    Bytes end = {0xF7};
    client->Queue(Ms, end.data(), 1);
    // F7 is stamped 1 ms and the note 0, but F7 goes out first because it completes the SysEx
    // already at the head: F0 01 F7 is three bytes, so code index 7.
    EXPECT_EQ(Hex(Drain(3 * Ms)), "07 F0 01 F7, 09 90 3C 40");
}

TEST_F(UsbMidiEngineTest, EqualTimesLeaveInArrivalOrderAndDueRealTimeGoesFirst) {
    MidiSendClient* a = NewClient();
    MidiSendClient* b = NewClient();
    Bytes noteA = {0x90, 0x3C, 0x40};
    Bytes noteB = {0x90, 0x3E, 0x40};
    Bytes earlier = {0x80, 0x30, 0x00};
    Bytes clock = {0xF8};
    a->Queue(5 * Ms, noteA.data(), 3);
    b->Queue(5 * Ms, noteB.data(), 3);
    b->Queue(4 * Ms, earlier.data(), 3);
    // Queued last and stamped later than the note-off at 4 ms, the clock still leaves first, since
    // at 5 ms both are due and due real-time bytes go ahead of the main list. The rest is sorted
    // by time, and the two notes at 5 ms keep the order in which they were queued.
    a->Queue(5 * Ms, clock.data(), 1);
    EXPECT_EQ(Hex(Drain(5 * Ms)), "0F F8 00 00, 08 80 30 00, 09 90 3C 40, 09 90 3E 40");
}

TEST_F(UsbMidiEngineTest, LaterEventStaysQueuedAndTimeToNextSaysHowFar) {
    MidiSendClient* client = NewClient();
    Bytes note = {0x90, 0x3C, 0x40};
    Bytes clock = {0xF8};
    client->Queue(10 * Ms, note.data(), 3);
    client->Queue(8 * Ms, clock.data(), 1);

    Packet packet;
    ULONG64 next = 0;
    // The call succeeds even when nothing is due; the 255 in the first byte is what says that no
    // packet was given.
    ASSERT_EQ(engine.NextPacket(5 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(packet[0], 255);
    // The distance runs from the due time to the nearest event of either kind: 8 - 5 = 3 ms to the
    // clock, not 10 - 5 to the note.
    EXPECT_EQ(next, 3 * Ms) << "the clock is the nearer event";
    ASSERT_EQ(engine.NextPacket(8 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(Hex({packet}), "0F F8 00 00");
    // The wait is also given along with a packet: with the clock gone, the note is 10 - 8 = 2 ms
    // away.
    EXPECT_EQ(next, 2 * Ms);
    ASSERT_EQ(engine.NextPacket(9 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(packet[0], 255);
    EXPECT_EQ(next, Ms);
    ASSERT_EQ(engine.NextPacket(10 * Ms, 0, packet.data(), &next), S_OK);
    EXPECT_EQ(Hex({packet}), "09 90 3C 40");
    EXPECT_EQ(next, UsbMidiPortQueue::NoTime);
}

TEST_F(UsbMidiEngineTest, RefusesStaleGenerationsBadPortsAndIdleCycles) {
    MidiSendClient* client = NewClient();
    Bytes note = {0x90, 0x3C, 0x40};
    // The engine is called directly with the client's cookie, because the client's own Queue takes
    // neither a generation nor a port.
    auto cookie = client->Cookie();
    EXPECT_EQ(engine.QueueMessage(Generation - 1, 0, 0, note.data(), 3, cookie), E_PENDING);
    EXPECT_EQ(engine.QueueMessage(Generation, 1, 0, note.data(), 3, cookie), E_PENDING);
    // Generation and port are right here, so the zero cookie alone causes this different error.
    EXPECT_EQ(engine.QueueMessage(Generation, 0, 0, note.data(), 3, 0), E_INVALIDARG);

    Packet packet;
    ULONG64 next = 0;
    EXPECT_EQ(engine.NextPacket(0, 1, packet.data(), &next), E_INVALIDARG);
    // Creating the client is not enough, and neither were the refused messages: the port gives -1
    // until a message is accepted, and again once the client is stopped.
    EXPECT_EQ(engine.NextPacket(0, 0, packet.data(), &next), -1) << "no client runs";
    EXPECT_EQ(client->Queue(0, note.data(), 3), 0);
    EXPECT_EQ(Hex(Drain(0)), "09 90 3C 40");
    manager.StopSendClient(client);
    EXPECT_EQ(engine.NextPacket(0, 0, packet.data(), &next), -1);
}

TEST_F(UsbMidiEngineTest, PortsAreBoundedByBothTheQueuesAndTheConfiguration) {
    // The configuration claims two outputs; the device has one queue.
    engine.SetPortConfig(tables.Config(Generation + 1, 1, 2));
    // Port 1 exists in the configuration but has no queue on the device. The client can still ask
    // for it; the refusal comes from Queue.
    MidiSendClient* client = manager.CreateSendClient(&owner, 1);
    Bytes note = {0x90, 0x3C, 0x40};
    EXPECT_EQ(client->Queue(0, note.data(), 3), E_PENDING);
    Packet packet;
    ULONG64 next = 0;
    EXPECT_EQ(engine.NextPacket(0, 1, packet.data(), &next), E_INVALIDARG);
}

TEST_F(UsbMidiEngineTest, FlushPortAndResetReportEveryReferencedBufferDone) {
    MidiSendClient* client = NewClient();
    // None of these buffers is tracked, so a done report does not overwrite them and unterminated
    // can be queued again with its bytes intact.
    Bytes complete = {0xF0, 0x01, 0x02, 0x03, 0xF7};
    Bytes twoInOne = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7};
    Bytes unterminated = {0xF0, 0x05, 0x06, 0x07};
    Bytes partial = {0x90, 0x3C};
    EXPECT_EQ(client->Queue(0, complete.data(), 5), 1);
    // Two messages share this buffer, yet it is reported once and not once per message.
    EXPECT_EQ(client->Queue(0, twoInOne.data(), 6), 1);
    EXPECT_EQ(client->Queue(0, unterminated.data(), 4), 1);
    engine.Reset();
    EXPECT_EQ(owner.done[complete.data()], 1);
    EXPECT_EQ(owner.done[twoInOne.data()], 1);
    EXPECT_EQ(owner.done[unterminated.data()], 1);
    EXPECT_TRUE(Drain(Ms).empty());

    // The client's pending SysEx went with the reset: its next bytes start afresh.
    EXPECT_EQ(client->Queue(0, unterminated.data(), 4), 1);
    engine.FlushPort(client->Cookie());
    EXPECT_EQ(owner.done[unterminated.data()], 2);
    // The result is 0 because a short message leaves no reference to the buffer, even when it is
    // incomplete.
    EXPECT_EQ(client->Queue(0, partial.data(), 2), 0);
    engine.FlushPort(client->Cookie());
    Bytes more = {0x3E, 0x40};
    client->Queue(0, more.data(), 2);
    // Had 90 3C survived the flush, 3E would have completed it as 09 90 3C 3E; had running status
    // been lost, 3E and 40 would have come out as single 0F packets.
    EXPECT_EQ(Hex(Drain(Ms)), "09 90 3E 40")
        << "the partial note-on was flushed, running status kept";
    for (const auto& [buffer, count] : owner.done)
        EXPECT_EQ(count, buffer == unterminated.data() ? 2 : 1);
}

TEST_F(UsbMidiEngineTest, ARemovedSenderLeavesNoEventToGoOutLater) {
    // A sender queues complete messages stamped far ahead (an hour, and a time no clock reaches)
    // and goes (its pin stopped or closed). Nothing of it may be sent for a later client, and
    // rounds of this reuse the pool's events instead of taking more from the heap for good.
    Bytes note = {0x90, 0x3C, 0x40};
    Bytes clock = {0xF8};
    const ULONG64 hourAhead = 3'600'000 * Ms;
    // The largest time there is. Draining up to it later makes every event due, so a leftover from
    // a removed client would have to show up.
    const ULONG64 never = ~0ULL;
    ULONG64 liveAfterFirstRound = 0;
    for (int round = 0; round < 8; ++round) {
        MidiSendClient* client = NewClient();
        EXPECT_EQ(client->Queue(hourAhead, note.data(), 3), 0);
        EXPECT_EQ(client->Queue(hourAhead, clock.data(), 1), 0);
        EXPECT_EQ(client->Queue(never, note.data(), 3), 0);
        manager.RemoveSendClient(client);
        // The first round may take events from the heap to fill the pool, so the count is read
        // after it. If the later rounds left events behind or took new ones for good, the number
        // of live blocks would grow.
        if (round == 0)
            liveAfterFirstRound = NtSim::PoolStats(KernelHeapTag).liveBlocks;
    }
    EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).liveBlocks, liveAfterFirstRound);

    MidiSendClient* later = NewClient();
    Bytes own = {0x80, 0x3E, 0x00};
    EXPECT_EQ(later->Queue(0, own.data(), 3), 0);
    EXPECT_EQ(Hex(Drain(never)), "08 80 3E 00");
}

TEST_F(UsbMidiEngineTest, KicksWhenAnEventBecomesTheHead) {
    MidiSendClient* client = NewClient();
    Bytes late = {0x90, 0x3C, 0x40};
    Bytes early = {0x90, 0x3E, 0x40};
    int before = runtime.kicks;
    client->Queue(10 * Ms, late.data(), 3);
    // Only a lower bound for the first message; the two counts that follow are exact.
    EXPECT_GE(runtime.kicks - before, 1);
    before = runtime.kicks;
    client->Queue(20 * Ms, late.data(), 3);
    EXPECT_EQ(runtime.kicks - before, 0) << "behind the head";
    // The 5 ms event goes in front of the one at 10 ms, so a wait reckoned from the old head would
    // be too long.
    client->Queue(5 * Ms, early.data(), 3);
    EXPECT_EQ(runtime.kicks - before, 1);
}

TEST_F(UsbMidiEngineTest, SetPortConfigIsRefusedWhileMidiIsActive) {
    runtime.midiActive = TRUE;
    EXPECT_EQ(engine.SetPortConfig(tables.Config(Generation + 1)), E_FAIL);
    MidiConfig list;
    engine.GetPortList(&list);
    // The refused call must leave the old configuration in place as well as return the error.
    EXPECT_EQ(list.generation, Generation);

    runtime.midiActive = FALSE;
    EXPECT_EQ(engine.SetPortConfig(tables.Config(Generation + 1)), S_OK);
    engine.GetPortList(&list);
    EXPECT_EQ(list.generation, Generation + 1);
    manager.GetPortList(&list);
    EXPECT_EQ(list.generation, Generation + 1);
    ASSERT_FALSE(runtime.midiConfigs.empty());
    // The last entry is read because the fixture's constructor has already set a configuration.
    EXPECT_EQ(runtime.midiConfigs.back().generation, Generation + 1);
}

TEST(UsbMidiEngineAlone, WithoutListenerInputFailsAndWithoutPortsNothingQueues) {
    FakeDevice device(0, 0);
    FakeRuntime runtime;
    UsbMidiEngine engine(&device, &runtime);
    PortTables tables;
    engine.SetPortConfig(tables.Config(Generation));
    const BYTE packet[4] = {0x09, 0x90, 0x3C, 0x40};
    // No client manager is attached here, so nobody takes the input.
    EXPECT_EQ(engine.DeliverInput(0, 0, 0, packet), -1);
    EXPECT_EQ(engine.QueueCount(), 0u);
    // Skips the code index to pass the three MIDI bytes. The cookie is nonzero, so the refusal
    // comes from the missing port and not from the cookie check.
    EXPECT_EQ(engine.QueueMessage(Generation, 0, 0, packet + 1, 3, 1), E_PENDING);
}

TEST(MidiTables, AgreeWithEachOther) {
    struct Row {
        BYTE status;
        BYTE cin;
        ULONG length;
    };
    // 255 stands for no code index and goes with length 0. F0 is such a row because its length is
    // open, so callers have to treat SysEx apart.
    const Row rows[] = {
        {0x00, 255, 0}, {0x7F, 255, 0}, {0x80, 8, 3},   {0x9F, 9, 3},   {0xA0, 10, 3},
        {0xB0, 11, 3},  {0xC5, 12, 2},  {0xD0, 13, 2},  {0xEF, 14, 3},  {0xF0, 255, 0},
        {0xF1, 2, 2},   {0xF2, 3, 3},   {0xF3, 2, 2},   {0xF4, 255, 0}, {0xF5, 255, 0},
        {0xF6, 5, 1},   {0xF7, 5, 1},   {0xF8, 15, 1},  {0xF9, 255, 0}, {0xFA, 15, 1},
        {0xFB, 15, 1},  {0xFC, 15, 1},  {0xFD, 255, 0}, {0xFE, 15, 1},  {0xFF, 15, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        EXPECT_EQ(MidiStatusToCin(r.status), r.cin);
        EXPECT_EQ(MidiMessageLength(r.status), r.length);
        if (r.cin != 255 && r.status != 0xF7) {
            EXPECT_EQ(UsbMidiCinLength(r.cin), r.length);
        }
    }
    // The argument is not reduced to its low four bits: 4 gives 3 but 0x94 gives 0, and 1 gives 0
    // but 0x91 gives 1. Callers have to pass the bare code index, without a cable number.
    const std::pair<ULONG, ULONG> cinLengths[] = {
        {0, 0},  {1, 0},   {2, 2},    {3, 3},    {4, 3},    {5, 1},    {6, 2},   {7, 3},   {15, 1},
        {16, 0}, {127, 0}, {0x91, 1}, {0x92, 2}, {0x94, 0}, {0x96, 2}, {254, 2}, {255, 0},
    };
    for (auto [cin, length] : cinLengths)
        EXPECT_EQ(UsbMidiCinLength(cin), length) << cin;
    // Code index 5 is ambiguous, so the next byte decides: F7 ends a SysEx and F6 is a short
    // message. Here the cable number is allowed, and 0x14 is judged like 0x04.
    const std::pair<Packet, bool> shortFlags[] = {
        {{0x04, 0xF0, 1, 2}, false}, {{0x05, 0xF7, 0, 0}, false}, {{0x06, 1, 0xF7, 0}, false},
        {{0x07, 1, 2, 0xF7}, false}, {{0x05, 0xF6, 0, 0}, true},  {{0x09, 0x90, 1, 2}, true},
        {{0x0F, 0xF8, 0, 0}, true},  {{0x14, 0xF0, 1, 2}, false},
    };
    for (const auto& [packet, isShort] : shortFlags)
        EXPECT_EQ(IsShortOrUnterminated(packet.data()), isShort) << Hex({packet});
}

} // namespace
