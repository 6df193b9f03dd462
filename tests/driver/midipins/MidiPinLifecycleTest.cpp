// MIDI pins through their lifecycle: a drain work item that outlives its pin, and pause, stop and
// a device that is gone completing every frame.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gtest/gtest.h>

namespace {

using MidiPinTest::MidiPinFixture;

class MidiPinLifecycle : public MidiPinFixture {
protected:
    void SetUp() override {
        MidiPinFixture::SetUp();
        Boot();
    }
    void TearDown() override {
        EXPECT_TRUE(CloseAndSettle(client));
        MidiPinFixture::TearDown();
    }
    void Connect(ULONG pinId, const GUID& subFormat, KSSTATE state) {
        ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
        KSDATAFORMAT format = MidiPinTest::MusicFormat(subFormat);
        ASSERT_EQ(client.Connect(pinId, &format, sizeof format), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(state), ERROR_SUCCESS);
    }
    void Submit(std::vector<BYTE> bytes, ULONG extent, ULONG used) {
        bytes.resize(extent);
        frames.push_back(std::move(bytes));
        ULONG tag = 0;
        ASSERT_EQ(client.Submit(frames.back().data(), extent, used, &tag), ERROR_SUCCESS);
    }
    // A DirectMusic frame of one System Exclusive message of `length` bytes.
    static std::vector<BYTE> SysExFrame(ULONG length) {
        std::vector<BYTE> frame(sizeof(DMUS_EVENTHEADER));
        DMUS_EVENTHEADER head{};
        head.cbEvent = length;
        std::memcpy(frame.data(), &head, sizeof head);
        frame.push_back(0xF0);
        for (ULONG i = 2; i < length; ++i)
            frame.push_back(0x11);
        frame.push_back(0xF7);
        frame.resize((frame.size() + 7) & ~size_t{7});
        return frame;
    }
    std::vector<KsStreamClient::Completion> Done() {
        client.Poll(&done);
        return done;
    }

    KsStreamClient client;
    std::deque<std::vector<BYTE>> frames;
    std::vector<KsStreamClient::Completion> done;
};

TEST_F(MidiPinLifecycle, ADrainQueuedForAPinThatClosesOnlyReleasesTheRemoveLock) {
    Connect(MidiPinTest::kCapturePin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, KSSTATE_RUN);
    machine->Tavrin().InjectMidiIn({0x09, 0x90, 0x3C, 0x40});
    machine->Settle(3); // no frame waits: the note stays in the FIFO
    // The frame's processing finds the FIFO readable and queues a drain at DISPATCH_LEVEL; on
    // the stepped clock the work item waits for the next turn.
    Submit({}, 64, 0);
    ASSERT_TRUE(Done().empty()) << "the drain has not run yet";
    client.Close();
    ASSERT_EQ(Done().size(), 0u);
    machine->Settle(5);
    // The work item found no open filter holding the pin: it released the remove lock, so the
    // removal in the shutdown returns, and it touched nothing of the freed pin (AddressSanitizer).
    EXPECT_EQ(ShutDown(), "");
}

TEST_F(MidiPinLifecycle, PauseAndStopCompleteEveryFrame) {
    Connect(MidiPinTest::kDirectMusicRenderPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, KSSTATE_RUN);
    // The engine keeps referring to a long SysEx for several milliseconds; the frames behind it
    // wait at the leading edge or in the engine.
    for (int i = 0; i < 3; ++i) {
        std::vector<BYTE> frame = SysExFrame(900);
        const ULONG used = static_cast<ULONG>(frame.size());
        Submit(frame, used, used);
    }
    machine->Settle(1);
    ASSERT_LT(Done().size(), 3u);
    ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    machine->Settle(1);
    ASSERT_EQ(Done().size(), 3u);
    for (const auto& c : done)
        EXPECT_EQ(c.status, STATUS_SUCCESS);
    // Frames queued while paused are not processed; stop completes them unsent.
    const size_t sent = OutPackets().size();
    Submit(SysExFrame(30), 56, 56);
    ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    EXPECT_EQ(Done().size(), 4u);
    machine->Settle(10);
    EXPECT_EQ(OutPackets().size(), sent);
    EXPECT_TRUE(CloseAndSettle(client));

    EXPECT_FALSE(Context()->IsMidiPinRunning());
    Connect(MidiPinTest::kCapturePin, KSDATAFORMAT_SUBTYPE_MIDI, KSSTATE_RUN);
    EXPECT_TRUE(Context()->IsMidiPinRunning()) << "a capture pin's client runs in RUN";
    done.clear();
    for (int i = 0; i < 3; ++i)
        Submit({}, 4096, 0);
    ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    EXPECT_FALSE(Context()->IsMidiPinRunning());
    ASSERT_EQ(Done().size(), 3u);
    for (const auto& c : done) {
        EXPECT_EQ(c.status, STATUS_SUCCESS);
        EXPECT_EQ(c.dataUsed, 0u);
    }
}

// A pause that finds the engine holding frames gives the pin a fresh send client; when that
// cannot be allocated the pin has none, and the next RUN gets one: what comes after plays.
TEST_F(MidiPinLifecycle, ARunAfterAPauseThatFoundNoMemoryForItsClientPlays) {
    Connect(MidiPinTest::kDirectMusicRenderPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, KSSTATE_RUN);
    for (int i = 0; i < 2; ++i) {
        std::vector<BYTE> frame = SysExFrame(900);
        const ULONG used = static_cast<ULONG>(frame.size());
        Submit(frame, used, used);
    }
    machine->Settle(1);
    ASSERT_LT(Done().size(), 2u);
    {
        NtSim::ScopedPoolFault fault(PoolTag("PcNw"), NtSim::FaultPlan::Nth(1));
        ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    }
    machine->Settle(1);
    ASSERT_EQ(Done().size(), 2u);
    const size_t sent = OutPackets().size();
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    std::vector<BYTE> note(sizeof(DMUS_EVENTHEADER), 0);
    DMUS_EVENTHEADER head{};
    head.cbEvent = 3;
    std::memcpy(note.data(), &head, sizeof head);
    note.insert(note.end(), {0x90, 0x3C, 0x40, 0, 0, 0, 0, 0});
    Submit(note, static_cast<ULONG>(note.size()), static_cast<ULONG>(note.size()));
    machine->Settle(20);
    ASSERT_EQ(Done().size(), 3u);
    EXPECT_EQ(OutPackets().size(), sent + 1);
}

TEST_F(MidiPinLifecycle, FramesCompleteWithDeviceNotConnectedOnceTheDeviceIsGone) {
    KsStreamClient capture;
    Connect(MidiPinTest::kMusicRenderPin, KSDATAFORMAT_SUBTYPE_MIDI, KSSTATE_PAUSE);
    ASSERT_EQ(capture.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
    KSDATAFORMAT format = MidiPinTest::MusicFormat(KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_EQ(capture.Connect(MidiPinTest::kCapturePin, &format, sizeof format), ERROR_SUCCESS);
    ASSERT_EQ(capture.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    Submit({0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x40}, 11, 11); // waits: the pin is paused
    std::vector<BYTE> captureFrame(4096);
    ULONG tag = 0;
    ASSERT_EQ(capture.Submit(captureFrame.data(), 4096, 0, &tag), ERROR_SUCCESS);

    ASSERT_EQ(machine->SurpriseRemoval(NtSim::Irql::Passive), STATUS_SUCCESS);
    EXPECT_GT(Context()->State(), KsDeviceContext::Started);
    ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    ASSERT_EQ(capture.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    std::vector<KsStreamClient::Completion> captured;
    capture.Poll(&captured);
    ASSERT_EQ(Done().size(), 1u);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(captured[0].status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(captured[0].dataUsed, 0u);
    capture.Close();
}

} // namespace
