// MIDI capture pins end to end on the stepped clock: USB-MIDI IN packets injected at the simulated
// device come out one message (or one piece of System Exclusive data) per frame, in arrival order.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gmock/gmock.h>

namespace {

using MidiPinTest::MidiPinFixture;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr ULONG kFrameBytes = 4096;

// A test calls Start, then SubmitFrames and Inject in the order it wants to examine, then
// WaitDone. Frames, tags and completions are kept by index, so done[i] is compared with Frame(i)
// as long as frames complete in the order they were submitted.
class MidiCaptureEndToEnd : public MidiPinFixture {
protected:
    // The client goes before the base class ends the machine it runs on. Some tests have closed it
    // already, so closing it again must succeed too.
    void TearDown() override {
        EXPECT_TRUE(CloseAndSettle(client));
        MidiPinFixture::TearDown();
    }
    // The clock is chosen before the pin runs. An ASSERT that fails in here leaves only Start; the
    // calling test goes on.
    void Start(const GUID& subFormat, bool ownClock = false,
               MachineSim::MachineOptions options = {}) {
        Boot(options);
        ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
        KSDATAFORMAT format = MidiPinTest::MusicFormat(subFormat);
        ASSERT_EQ(client.Connect(MidiPinTest::kCapturePin, &format, sizeof format), ERROR_SUCCESS);
        if (ownClock) {
            ASSERT_EQ(client.UseOwnClock(), ERROR_SUCCESS);
        }
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    }
    void SubmitFrames(ULONG count, ULONG extent = kFrameBytes) {
        for (ULONG i = 0; i < count; ++i) {
            // Filled with EE so that a zero in a frame proves the driver wrote it, such as the
            // padding after a note.
            frames.emplace_back(extent, 0xEE);
            ULONG tag = 0;
            ASSERT_EQ(client.Submit(frames.back().data(), extent, 0, &tag), ERROR_SUCCESS);
            tags.push_back(tag);
        }
    }
    // USB-MIDI IN packets of cable 0: a note-on and note-off of the key, or SysEx data.
    void Inject(std::vector<BYTE> bytes) {
        machine->Tavrin().InjectMidiIn(std::move(bytes));
        // Gives the packets time to arrive. These 2 ms count in tests that measure the distance
        // between messages.
        machine->Settle(2);
    }
    static std::vector<BYTE> NotePacket(BYTE key) { return {0x09, 0x90, key, 0x40}; }
    // The length includes F0 and F7, so it must be at least 2. Masking with 7F keeps the counter
    // bytes from looking like a status.
    static std::vector<BYTE> SysExPackets(ULONG length) {
        std::vector<BYTE> data{0xF0};
        for (ULONG i = 1; i + 1 < length; ++i)
            data.push_back(static_cast<BYTE>(i & 0x7F));
        data.push_back(0xF7);
        std::vector<BYTE> packets;
        for (ULONG at = 0; at < length; at += 3) {
            const ULONG left = length - at;
            // Exactly three bytes left is an end and not a continuation: 3 gives code index 7, 2
            // gives 6 and 1 gives 5. A message of 100 bytes makes 33 packets with index 4 and a
            // last one with 5.
            const BYTE cin = left > 3 ? 0x4 : static_cast<BYTE>(0x4 + left);
            packets.push_back(cin);
            for (ULONG k = 0; k < 3; ++k)
                packets.push_back(at + k < length ? data[at + k] : 0);
        }
        return packets;
    }
    // Settles until `count` frames are done; the completions so far.
    const std::vector<KsStreamClient::Completion>& WaitDone(size_t count) {
        // Completions gather in done over several calls. Running out of time is not reported here,
        // and more than count may be done, so the tests check the size themselves.
        machine->SettleUntil(
            [&] {
                client.Poll(&done);
                return done.size() >= count;
            },
            200);
        return done;
    }
    const std::vector<BYTE>& Frame(size_t index) { return frames[index]; }
    static DMUS_EVENTHEADER DirectMusicHead(const std::vector<BYTE>& frame) {
        // Copied out because a byte vector gives no typed header object to refer to.
        DMUS_EVENTHEADER head;
        std::memcpy(&head, frame.data(), sizeof head);
        return head;
    }
    static KSMUSICFORMAT MusicHead(const std::vector<BYTE>& frame) {
        KSMUSICFORMAT head;
        std::memcpy(&head, frame.data(), sizeof head);
        return head;
    }

    KsStreamClient client;
    // A deque, because adding a frame must not move the earlier ones while the driver may still
    // write into them.
    std::deque<std::vector<BYTE>> frames;
    std::vector<ULONG> tags;
    std::vector<KsStreamClient::Completion> done;
};

TEST_F(MidiCaptureEndToEnd, ADirectMusicNoteOnFillsOneFrame) {
    Start(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    SubmitFrames(2);
    Inject(NotePacket(0x3C));
    ASSERT_EQ(WaitDone(1).size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);
    // 20 bytes of header and 3 of message make 23, rounded up to a multiple of 8.
    EXPECT_EQ(done[0].dataUsed, 24u);
    const DMUS_EVENTHEADER head = DirectMusicHead(Frame(0));
    EXPECT_EQ(head.cbEvent, 3u);
    EXPECT_EQ(head.dwChannelGroup, 0u);
    EXPECT_EQ(head.rtDelta, 0);
    EXPECT_EQ(head.dwFlags, 0u);
    EXPECT_THAT(std::vector<BYTE>(Frame(0).begin() + 20, Frame(0).begin() + 24),
                ElementsAre(0x90, 0x3C, 0x40, 0x00));
    // Without a clock a DirectMusic frame carries the message's time.
    EXPECT_EQ(done[0].optionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    EXPECT_GT(done[0].presentationTime, 0);
    EXPECT_EQ(client.InFlight(), 1u) << "one message, one frame";
}

TEST_F(MidiCaptureEndToEnd, QueuedSystemExclusiveComesOnePiecePerFrame) {
    Start(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    Inject(SysExPackets(100)); // no frame waits: the message stays in the FIFO
    SubmitFrames(4);
    WaitDone(3);
    ASSERT_EQ(done.size(), 3u);
    // A piece holds at most 44 bytes, which with the 20-byte header makes 64. The message of 100
    // therefore splits into 44 + 44 + 12, and the fourth frame stays in flight.
    const ULONG pieces[] = {44, 44, 12};
    for (size_t f = 0; f < 3; ++f) {
        const DMUS_EVENTHEADER head = DirectMusicHead(Frame(f));
        EXPECT_EQ(head.cbEvent, pieces[f]) << f;
        EXPECT_EQ(head.dwFlags, DMUS_EVENT_STRUCTURED) << f;
        EXPECT_EQ(done[f].dataUsed, (pieces[f] + 27) & ~7u) << f;
    }
    EXPECT_EQ(Frame(0)[20], 0xF0);
    // The last piece has 12 bytes, so its final one is at offset 11 after the header.
    EXPECT_EQ(Frame(2)[20 + 11], 0xF7);
}

TEST_F(MidiCaptureEndToEnd, KernelMidiSystemExclusivePiecesByOsVersion) {
    struct Case {
        NtSim::OsVersion os;
        ULONG piece;
        ULONG dataUsed;
        ULONG nextPiece;
    };
    // The piece size depends on the system version. With 256 the used length is 8 bytes of header
    // plus 256, and the second frame gets the remaining 300 - 256 = 44. With 4 there is plenty
    // left, so the second piece is 4 again.
    for (const Case& c : {Case{{6, 2, 9200, 0}, 256, 264, 44}, Case{{5, 1, 2600, 0}, 4, 20, 4}}) {
        SCOPED_TRACE(c.piece);
        MachineSim::MachineOptions options;
        options.os = c.os;
        Start(KSDATAFORMAT_SUBTYPE_MIDI, false, options);
        Inject(SysExPackets(300));
        machine->Settle(30); // every packet of it in the FIFO
        // Submitted only now: a frame already waiting could be given the first few bytes to
        // arrive, and the piece size would then say nothing about the limit.
        SubmitFrames(2);
        WaitDone(2);
        ASSERT_EQ(done.size(), 2u);
        const KSMUSICFORMAT head = MusicHead(Frame(0));
        EXPECT_EQ(head.ByteCount, c.piece);
        EXPECT_EQ(done[0].dataUsed, c.dataUsed);
        EXPECT_EQ(Frame(0)[8], 0xF0);
        EXPECT_EQ(MusicHead(Frame(1)).ByteCount, c.nextPiece) << "the next piece in the next frame";
        EXPECT_TRUE(CloseAndSettle(client));
        EXPECT_EQ(ShutDown(), "");
        // Frames are freed only after the client is closed, when no request can still write into
        // them. Clearing done makes the next machine's completions start at index 0.
        frames.clear();
        done.clear();
    }
}

TEST_F(MidiCaptureEndToEnd, KernelMidiTimesCountFromRunAndNeedAClockToBeValid) {
    Start(KSDATAFORMAT_SUBTYPE_MIDI);
    SubmitFrames(2);
    machine->Settle(20);
    Inject(NotePacket(0x40));
    machine->Settle(28);
    Inject(NotePacket(0x41));
    WaitDone(2);
    ASSERT_EQ(done.size(), 2u);
    const KSMUSICFORMAT head = MusicHead(Frame(0));
    EXPECT_GE(head.TimeDeltaMs, 20u) << "milliseconds since RUN";
    EXPECT_LE(head.TimeDeltaMs, 40u);
    // The 28 ms of settling plus the 2 ms inside Inject.
    EXPECT_EQ(MusicHead(Frame(1)).TimeDeltaMs - head.TimeDeltaMs, 30u);
    EXPECT_EQ(head.ByteCount, 3u);
    // 8 bytes of header plus 3 of message, with no rounding up, unlike DirectMusic frames.
    EXPECT_EQ(done[0].dataUsed, 11u);
    EXPECT_EQ(done[0].presentationTime, 0);
    EXPECT_EQ(done[0].optionsFlags, 0u);
    EXPECT_TRUE(CloseAndSettle(client));
    EXPECT_EQ(ShutDown(), "");
    frames.clear();
    done.clear();

    Start(KSDATAFORMAT_SUBTYPE_MIDI, true);
    SubmitFrames(1);
    machine->Settle(5);
    Inject(NotePacket(0x41));
    WaitDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].optionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    EXPECT_GT(done[0].presentationTime, 0) << "the clock's time";
}

TEST_F(MidiCaptureEndToEnd, MessagesWithoutAFrameComeOutLaterInArrivalOrder) {
    Start(KSDATAFORMAT_SUBTYPE_MIDI);
    Inject(NotePacket(1));
    Inject(NotePacket(2));
    Inject(NotePacket(3));
    // Three messages wait and one frame arrives, so it takes the oldest and two stay queued ahead
    // of the message injected next.
    SubmitFrames(1);
    Inject(NotePacket(4)); // behind the queued ones, though a frame may wait
    SubmitFrames(4);
    WaitDone(4);
    ASSERT_EQ(done.size(), 4u);
    std::vector<BYTE> keys;
    for (size_t f = 0; f < 4; ++f)
        keys.push_back(Frame(f)[9]);
    EXPECT_THAT(keys, ElementsAreArray({1, 2, 3, 4}));
    EXPECT_EQ(client.InFlight(), 1u);
}

TEST_F(MidiCaptureEndToEnd, AFrameTooSmallForTheNextMessageCompletesEmpty) {
    Start(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    // The header alone takes 20 bytes, so not even one byte of a message fits into 16.
    SubmitFrames(1, 16); // no room for a header and a byte
    SubmitFrames(1);
    Inject(NotePacket(0x3C)); // offered straight to the waiting frames
    Inject(SysExPackets(30)); // queued, then drained
    SubmitFrames(1, 24);      // room for 4 bytes of SysEx after the header
    SubmitFrames(1);
    WaitDone(4);
    ASSERT_EQ(done.size(), 4u);
    // The frame completes empty and with success, and the message it could not hold moves on to
    // the next frame instead of being lost.
    EXPECT_EQ(done[0].dataUsed, 0u);
    EXPECT_EQ(done[0].status, STATUS_SUCCESS);
    EXPECT_EQ(DirectMusicHead(Frame(1)).cbEvent, 3u) << "the note, in the following frame";
    // 24 - 20 leaves 4 bytes for data. SysEx may be split where a note may not, so the frame is
    // used, and 30 - 4 = 26 bytes follow in the last one.
    EXPECT_EQ(DirectMusicHead(Frame(2)).cbEvent, 4u);
    EXPECT_EQ(done[2].dataUsed, 24u);
    EXPECT_EQ(DirectMusicHead(Frame(3)).cbEvent, 26u) << "the rest of the SysEx";
}

} // namespace
