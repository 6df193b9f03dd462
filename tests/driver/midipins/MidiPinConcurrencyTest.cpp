// MIDI pins under threads, in real time: incoming notes race frames arriving at a capture pin
// (offers, drains and processing on different threads) and keep their order; a render pin is
// paused and run again while its frames are processed; a capture pin closes while a drain work
// item that has found it open is held. Nothing races, hangs, is lost or is used once freed.
#include "driver/TestHooks.h"
#include "tests/driver/midipins/MidiPinFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MidiPinTest::MidiPinFixture;
using Clock = std::chrono::steady_clock;

// Waits until `flag` is set or `limit` has passed; whether it was set.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!flag.load()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Holds the first drain work item through the drain hook: optionally before it looks for its pin
// (until `letLook`), then once it has found the pin open (until `closed`, or a second when the
// close cannot end while the drain is held, as it must not).
struct HeldDrain {
    std::atomic<bool> holdBeforeLook{false};
    std::atomic<bool> claimed{false};
    std::atomic<bool> looking{false};
    std::atomic<bool> letLook{false};
    std::atomic<bool> found{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> closedWhileHeld{false};
    std::atomic<bool> released{false};
    std::atomic<std::thread::id> holder{};

    static HeldDrain* current;

    static void Hook(bool listed) {
        HeldDrain& self = *current;
        if (!listed) {
            if (self.claimed.exchange(true))
                return;
            self.holder.store(std::this_thread::get_id());
            if (self.holdBeforeLook.load()) {
                self.looking.store(true);
                WaitFor(self.letLook, std::chrono::seconds(10));
            }
            return;
        }
        if (self.holder.load() != std::this_thread::get_id() || self.found.exchange(true))
            return;
        WaitFor(self.closed, std::chrono::seconds(1));
        self.closedWhileHeld.store(self.closed.load());
        self.released.store(true);
    }
};
HeldDrain* HeldDrain::current = nullptr;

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

    // Queues a drain work item: a note waits in the FIFO when a frame comes (retried while the
    // note is still on its way and the frame takes it directly); true once `reached` is set.
    bool QueueDrain(std::deque<std::vector<BYTE>>& frames, const std::atomic<bool>& reached) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            machine->Tavrin().InjectMidiIn({0x09, 0x90, 0x3C, 0x40});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            frames.emplace_back(64);
            ULONG tag = 0;
            if (client.Submit(frames.back().data(), 64, 0, &tag) != ERROR_SUCCESS)
                return false;
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while (!reached.load() && client.InFlight() != 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (reached.load())
                return true;
            std::vector<KsStreamClient::Completion> done;
            client.Poll(&done);
        }
        return false;
    }

    KsStreamClient client;
};

TEST_F(MidiPinConcurrency, APinClosesOnlyOnceADrainThatFoundItOpenHasLetGo) {
    struct Case {
        const char* name;
        bool stopFirst; // stopped while the drain waits to look, closed once it found the pin
    };
    const Case cases[] = {{"closed while running", false}, {"stopped, then closed", true}};
    // Outlive the test: a work item that read the hook just before it was cleared may still ask.
    static HeldDrain helds[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        HeldDrain& held = helds[i];
        held.holdBeforeLook.store(c.stopFirst);
        HeldDrain::current = &held;
        SetMidiDrainHook(HeldDrain::Hook);
        Connect(MidiPinTest::kCapturePin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
        std::deque<std::vector<BYTE>> frames;
        const bool queued = QueueDrain(frames, c.stopFirst ? held.looking : held.found);
        if (queued && c.stopFirst) {
            EXPECT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
            held.letLook.store(true);
            EXPECT_TRUE(WaitFor(held.found, std::chrono::seconds(5))) << "the stopped pin is open";
        }
        // The close must wait for the drain that found the pin: once it returns, the pin is
        // freed, and a drain still to come would use it (AddressSanitizer reports that).
        client.Close();
        held.closed.store(true);
        held.letLook.store(true);
        EXPECT_TRUE(WaitFor(held.released, std::chrono::seconds(5)) || !queued);
        SetMidiDrainHook(nullptr);
        ASSERT_TRUE(queued) << "no drain work item was queued";
        EXPECT_FALSE(held.closedWhileHeld.load());
        machine->Settle(5);
    }
}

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
