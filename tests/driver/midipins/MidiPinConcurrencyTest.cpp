// MIDI pins under threads, in real time: incoming notes race frames arriving at a capture pin
// (offers, drains and processing on different threads) and keep their order; a render pin is
// paused and run again while its frames are processed. Nothing races, hangs or is lost.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MidiPinTest::MidiPinFixture;

class MidiPinConcurrency : public MidiPinFixture {
protected:
    void SetUp() override {
        MidiPinFixture::SetUp();
        MachineSim::MachineOptions options;
        options.clock = NtSim::ClockMode::RealTime;
        Boot(options);
    }
    void TearDown() override {
        EXPECT_TRUE(CloseAndSettle(client));
        MidiPinFixture::TearDown();
    }
    void Connect(ULONG pinId, const GUID& subFormat) {
        ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
        KSDATAFORMAT format = MidiPinTest::MusicFormat(subFormat);
        ASSERT_EQ(client.Connect(pinId, &format, sizeof format), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    }

    KsStreamClient client;
};

TEST_F(MidiPinConcurrency, NotesKeepTheirOrderWhileFramesArriveAndDrainsRun) {
    Connect(MidiPinTest::kCapturePin, KSDATAFORMAT_SUBTYPE_MIDI);
    constexpr ULONG kNotes = 400;
    // The player stays at most 64 notes ahead of the reader, so the FIFO (255 messages) never
    // overflows however slowly the frames come.
    std::atomic<ULONG> taken{0};
    std::thread player([&] {
        for (ULONG n = 0; n < kNotes; n += 4) {
            while (n > taken.load() + 64)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::vector<BYTE> packets;
            for (ULONG k = n; k < n + 4; ++k)
                packets.insert(packets.end(), {0x09, 0x90, static_cast<BYTE>(k & 0x7F),
                                               static_cast<BYTE>(k >> 7)});
            machine->Tavrin().InjectMidiIn(std::move(packets));
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    });
    // Frames come in small batches, so that some notes find a frame waiting, some queue in the
    // FIFO and come out through drains, and frames arrive while drains run.
    std::deque<std::vector<BYTE>> frames;
    std::vector<KsStreamClient::Completion> done;
    std::vector<ULONG> received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t read = 0;
    while (received.size() < kNotes && std::chrono::steady_clock::now() < deadline) {
        while (client.InFlight() < 6) {
            frames.emplace_back(64);
            ULONG tag = 0;
            ASSERT_EQ(client.Submit(frames.back().data(), 64, 0, &tag), ERROR_SUCCESS);
        }
        client.WaitOldest(20'000);
        client.Poll(&done);
        for (; read < done.size(); ++read) {
            const std::vector<BYTE>& frame = frames[read];
            ASSERT_EQ(done[read].status, STATUS_SUCCESS);
            if (done[read].dataUsed == 0)
                continue;
            ASSERT_EQ(done[read].dataUsed, 11u);
            received.push_back(frame[9] | frame[10] << 7);
            taken.store(static_cast<ULONG>(received.size()));
        }
    }
    taken.store(kNotes);
    player.join();
    ASSERT_EQ(received.size(), kNotes);
    for (ULONG n = 0; n < kNotes; ++n)
        ASSERT_EQ(received[n], n) << "in arrival order";
    EXPECT_EQ(client.OutOfOrder(), 0u);
}

TEST_F(MidiPinConcurrency, PauseAndRunWhileFramesAreProcessed) {
    Connect(MidiPinTest::kDirectMusicRenderPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        KsStreamClient& pin = client;
        while (!stop.load()) {
            EXPECT_EQ(pin.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            EXPECT_EQ(pin.SetState(KSSTATE_RUN), ERROR_SUCCESS);
            std::this_thread::sleep_for(std::chrono::microseconds(900));
        }
    });
    // A SysEx the engine holds for a while, then a note, in every frame.
    std::vector<BYTE> frame(sizeof(DMUS_EVENTHEADER));
    DMUS_EVENTHEADER head{};
    head.cbEvent = 90;
    std::memcpy(frame.data(), &head, sizeof head);
    frame.push_back(0xF0);
    frame.insert(frame.end(), 88, 0x22);
    frame.push_back(0xF7);
    frame.resize((frame.size() + 7) & ~size_t{7});
    std::deque<std::vector<BYTE>> frames;
    for (int i = 0; i < 300; ++i) {
        frames.push_back(frame);
        ULONG tag = 0;
        ASSERT_EQ(client.Submit(frames.back().data(), static_cast<ULONG>(frame.size()),
                                static_cast<ULONG>(frame.size()), &tag),
                  ERROR_SUCCESS);
        if (i % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    toggler.join();
    ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    std::vector<KsStreamClient::Completion> done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.InFlight() != 0 && std::chrono::steady_clock::now() < deadline) {
        client.WaitOldest(10'000);
        client.Poll(&done);
    }
    EXPECT_EQ(client.InFlight(), 0u) << "every frame completes";
    EXPECT_EQ(client.OutOfOrder(), 0u);
}

} // namespace
