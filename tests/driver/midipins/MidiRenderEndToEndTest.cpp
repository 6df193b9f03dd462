// MIDI render pins end to end on the stepped clock: frames written through the streaming client
// leave the simulated device's bulk OUT as USB-MIDI packets, and every frame completes.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gmock/gmock.h>

namespace {

using MidiPinTest::MidiPinFixture;
using TavrinSim::MidiPacket;
using testing::ElementsAre;

class MidiRenderEndToEnd : public MidiPinFixture {
protected:
    void SetUp() override {
        MidiPinFixture::SetUp();
        Boot();
    }
    void TearDown() override {
        EXPECT_TRUE(CloseAndSettle(client));
        MidiPinFixture::TearDown();
    }
    void Connect(ULONG pinId, const GUID& subFormat, KSSTATE state = KSSTATE_RUN) {
        ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
        KSDATAFORMAT format = MidiPinTest::MusicFormat(subFormat);
        ASSERT_EQ(client.Connect(pinId, &format, sizeof format), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(state), ERROR_SUCCESS);
    }
    // Queues a frame whose bytes live as long as the test.
    ULONG Submit(std::vector<BYTE> bytes, ULONG extent = 0) {
        frames.push_back(std::move(bytes));
        std::vector<BYTE>& frame = frames.back();
        const ULONG used = static_cast<ULONG>(frame.size());
        if (extent < used)
            extent = used;
        frame.resize(extent == 0 ? 1 : extent);
        ULONG tag = 0;
        EXPECT_EQ(client.Submit(frame.data(), extent, used, &tag), ERROR_SUCCESS);
        return tag;
    }
    // Settles until every frame in flight is done (at most `ms`); the frames done so far.
    std::vector<KsStreamClient::Completion> Drain(ULONG ms = 100) {
        machine->SettleUntil(
            [&] {
                client.Poll(&done);
                return client.InFlight() == 0;
            },
            ms);
        return done;
    }
    static std::vector<BYTE> MusicEvent(ULONG deltaMs, std::vector<BYTE> bytes,
                                        ULONG byteCount = 0xFFFFFFFF) {
        KSMUSICFORMAT head{deltaMs,
                           byteCount == 0xFFFFFFFF ? static_cast<ULONG>(bytes.size()) : byteCount};
        std::vector<BYTE> event(sizeof head);
        std::memcpy(event.data(), &head, sizeof head);
        event.insert(event.end(), bytes.begin(), bytes.end());
        return event;
    }
    // A DirectMusic event padded to 8 bytes, appended to `frame`.
    static void AddDirectMusic(std::vector<BYTE>& frame, std::vector<BYTE> bytes,
                               ULONG cbEvent = 0xFFFFFFFF, LONGLONG rtDelta = 0) {
        DMUS_EVENTHEADER head{};
        head.cbEvent = cbEvent == 0xFFFFFFFF ? static_cast<ULONG>(bytes.size()) : cbEvent;
        head.rtDelta = rtDelta;
        const size_t at = frame.size();
        frame.resize(at + sizeof head);
        std::memcpy(frame.data() + at, &head, sizeof head);
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        frame.resize((frame.size() + 7) & ~size_t{7});
    }

    KsStreamClient client;
    std::deque<std::vector<BYTE>> frames;
    std::vector<KsStreamClient::Completion> done;
};

TEST_F(MidiRenderEndToEnd, AMusicEventLeavesAfterItsDeltaAndTheRestOfItsFrameIsIgnored) {
    Connect(MidiPinTest::kMusicRenderPin, KSDATAFORMAT_SUBTYPE_MIDI);
    // 0xFF after the event would go out as a System Reset if it were read.
    std::vector<BYTE> frame = MusicEvent(5, {0x90, 0x3C, 0x64});
    frame.insert(frame.end(), {0xFF, 0xFF, 0x90, 0x40});
    Submit(frame);
    ULONG ms = 0;
    while (OutPackets().empty() && ms < 50) {
        machine->Settle(1);
        ++ms;
    }
    EXPECT_GE(ms, 3u) << "the note leaves no sooner than 3 ms after submission";
    EXPECT_LE(ms, 10u);
    machine->Settle(10);
    EXPECT_THAT(OutPackets(), ElementsAre(MidiPacket{0, 0x9, {0x90, 0x3C, 0x64}}));
    auto completions = Drain();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].status, STATUS_SUCCESS);
}

TEST_F(MidiRenderEndToEnd, DirectMusicFramesOfTwoEventsAndOfALongSystemExclusive) {
    Connect(MidiPinTest::kDirectMusicRenderPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    std::vector<BYTE> two;
    AddDirectMusic(two, {0x90, 0x3C, 0x64});
    ASSERT_EQ(two.size(), 24u) << "the second header starts 24 bytes on";
    AddDirectMusic(two, {0x80, 0x3C, 0x00});
    Submit(two);
    Drain();
    machine->Settle(10);
    EXPECT_THAT(OutPackets(), ElementsAre(MidiPacket{0, 0x9, {0x90, 0x3C, 0x64}},
                                          MidiPacket{0, 0x8, {0x80, 0x3C, 0x00}}));

    std::vector<BYTE> sysEx{0xF0};
    for (int i = 0; i < 598; ++i)
        sysEx.push_back(static_cast<BYTE>(i & 0x7F));
    sysEx.push_back(0xF7);
    std::vector<BYTE> frame;
    AddDirectMusic(frame, sysEx);
    Submit(frame);
    const size_t before = OutPackets().size();
    // The frame is held while the engine still reads its bytes.
    bool heldWhileSending = false;
    for (int ms = 0; ms < 200 && client.InFlight() != 0; ++ms) {
        machine->Settle(1);
        const size_t sent = OutPackets().size() - before;
        client.Poll(&done);
        if (sent > 0 && sent < 200 && client.InFlight() != 0)
            heldWhileSending = true;
    }
    EXPECT_TRUE(heldWhileSending);
    ASSERT_EQ(client.InFlight(), 0u);
    machine->Settle(50);
    std::vector<MidiPacket> packets = OutPackets();
    packets.erase(packets.begin(), packets.begin() + static_cast<long>(before));
    ASSERT_EQ(packets.size(), 200u);
    for (size_t p = 0; p < packets.size(); ++p) {
        EXPECT_EQ(packets[p].codeIndex, p + 1 < packets.size() ? 0x4 : 0x7) << p;
        EXPECT_EQ(std::vector<BYTE>(packets[p].bytes, packets[p].bytes + 3),
                  std::vector<BYTE>(sysEx.begin() + static_cast<long>(3 * p),
                                    sysEx.begin() + static_cast<long>(3 * p + 3)))
            << p;
    }
}

TEST_F(MidiRenderEndToEnd, FramesThatHoldNoWholeEventAllComplete) {
    Connect(MidiPinTest::kDirectMusicRenderPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    std::vector<BYTE> note;
    AddDirectMusic(note, {0x90, 0x3C, 0x64});

    Submit(std::vector<BYTE>(note.begin(), note.begin() + 19)); // shorter than a header
    Submit(std::vector<BYTE>(note.begin(), note.begin() + 20)); // a header and no bytes
    // A huge cbEvent: its padded size wraps to 24 in 32 bits, which would land on the note behind
    // it. The event consumes the rest of the frame, that note included.
    std::vector<BYTE> huge;
    AddDirectMusic(huge, {0x90, 0x30, 0x7F}, 0xFFFFFFFD);
    huge.insert(huge.end(), note.begin(), note.end());
    Submit(huge);
    std::vector<BYTE> tail = note; // the 20-byte rest after a whole event
    tail.insert(tail.end(), note.begin(), note.begin() + 20);
    Submit(tail);
    Submit({}, 64); // nothing valid at all
    auto completions = Drain();
    machine->Settle(10);
    ASSERT_EQ(completions.size(), 5u);
    for (const auto& c : completions)
        EXPECT_EQ(c.status, STATUS_SUCCESS) << c.tag;
    EXPECT_THAT(OutPackets(), ElementsAre(MidiPacket{0, 0x9, {0x90, 0x3C, 0x64}}));
    ASSERT_TRUE(CloseAndSettle(client));

    Connect(MidiPinTest::kMusicRenderPin, KSDATAFORMAT_SUBTYPE_MIDI);
    std::vector<BYTE> music = MusicEvent(0, {0x80, 0x3C, 0x00});
    Submit(std::vector<BYTE>(music.begin(), music.begin() + 7));
    Submit(std::vector<BYTE>(music.begin(), music.begin() + 8));
    Submit(MusicEvent(0, {0x90, 0x3C, 0x64}, 1000)); // ByteCount beyond the frame
    done.clear();
    completions = Drain();
    machine->Settle(10);
    EXPECT_EQ(completions.size(), 3u);
    EXPECT_EQ(OutPackets().size(), 1u) << "none of them sends anything";
}

TEST_F(MidiRenderEndToEnd, AnEventRefusedForAStalePortGenerationLeavesAfterTheChangeNotice) {
    Connect(MidiPinTest::kMusicRenderPin, KSDATAFORMAT_SUBTYPE_MIDI, KSSTATE_PAUSE);
    // A new port generation while the pin's send client is not running yet: it is not told.
    MidiConfig ports;
    Context()->MidiClients()->GetPortList(&ports);
    const LONG old = ports.generation;
    ports.generation = old + 1;
    ASSERT_EQ(Device()->ApplyMidiConfig(ports), S_OK);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    Submit(MusicEvent(0, {0x90, 0x3C, 0x64}));
    machine->Settle(10);
    client.Poll(&done);
    EXPECT_TRUE(OutPackets().empty());
    EXPECT_EQ(client.InFlight(), 1u) << "the refused event waits in its frame";

    // The manager's notice of the configuration (as the engine gives it) reaches the running
    // client of the old generation; the event is queued again.
    Context()->MidiClients()->PortsChanged(ports);
    machine->Settle(10);
    EXPECT_THAT(OutPackets(), ElementsAre(MidiPacket{0, 0x9, {0x90, 0x3C, 0x64}}));
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(MidiRenderEndToEnd, ANoteOfAClosedPinDoesNotGoOutForTheNextPin) {
    // A note 100 ms ahead; the pin closes before it is due, and another pin runs past its time.
    KsStreamClient first;
    ASSERT_EQ(first.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
    KSDATAFORMAT format = MidiPinTest::MusicFormat(KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_EQ(first.Connect(MidiPinTest::kMusicRenderPin, &format, sizeof format), ERROR_SUCCESS);
    ASSERT_EQ(first.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    std::vector<BYTE> ahead = MusicEvent(100, {0x90, 0x3C, 0x64});
    ULONG tag = 0;
    ASSERT_EQ(first.Submit(ahead.data(), static_cast<ULONG>(ahead.size()),
                           static_cast<ULONG>(ahead.size()), &tag),
              ERROR_SUCCESS);
    machine->Settle(5);
    ASSERT_TRUE(CloseAndSettle(first));

    Connect(MidiPinTest::kMusicRenderPin, KSDATAFORMAT_SUBTYPE_MIDI);
    Submit(MusicEvent(0, {0x90, 0x40, 0x64}));
    machine->Settle(150);
    EXPECT_THAT(OutPackets(), ElementsAre(MidiPacket{0, 0x9, {0x90, 0x40, 0x64}}));
    EXPECT_EQ(Drain().size(), 1u);
}

} // namespace
