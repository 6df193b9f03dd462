// First audio end to end on the stepped clock, without kernel streaming: the product device on
// the simulated bus, the runtime in mode 1 with the product record, the engine with the product
// configuration and its 15-ms start delay, and the audio client manager with one client fed as a
// pin feeds it. What the device received (its OUT log) or sent (its capture pattern) must match
// the client's frames bit for bit.
#include "driver/engine/AudioClientManager.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

using namespace RuntimeTest;
using TavrinSim::TavrinConfig;

namespace {

constexpr ULONG kPeriod = 64;
constexpr ULONG kChannels = 4;

// Channel c of client frame n: a counter per channel that does not repeat within the run, the
// channels apart, never 0.
SHORT RenderSample(ULONG64 n, ULONG c) {
    return static_cast<SHORT>(static_cast<USHORT>(n + 1 + c * 16384));
}

// A render pin: it hands its client one buffer of interleaved channels at a time and the next
// one only after the client reported the last one written, outside that report.
class RenderPin final : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient*) override { ++written; }
    void FormatChanged(StreamClient*, LONG) override { ++formatChanges; }
    void StatusChanged(StreamClient*, ULONG bits) override { status |= bits; }

    // Hands over buffers until the client holds one back.
    void Feed(AudioClientManager& manager) {
        while (client != nullptr && !client->IsBusy()) {
            std::vector<BYTE>& buffer = buffers[slot];
            buffer.resize(size_t{kPeriod} * kChannels * 2);
            for (ULONG f = 0; f < kPeriod; ++f) {
                for (ULONG c = 0; c < kChannels; ++c) {
                    const auto v = static_cast<USHORT>(RenderSample(handed + f, c));
                    buffer[(f * kChannels + c) * 2] = static_cast<BYTE>(v);
                    buffer[(f * kChannels + c) * 2 + 1] = static_cast<BYTE>(v >> 8);
                }
            }
            pointers[slot] = buffer.data();
            if (client->SetBuffer(&pointers[slot], kPeriod) < 0)
                return;
            handed += kPeriod;
            slot = (slot + 1) % buffers.size();
            if (manager.QueueRenderBuffer(client) == E_PENDING)
                return;
        }
    }

    PinStreamClient* client = nullptr;
    ULONG64 handed = 0;
    std::atomic<ULONG> written{0};
    std::atomic<ULONG> formatChanges{0};
    std::atomic<ULONG> status{0};

private:
    std::array<std::vector<BYTE>, 3> buffers;
    std::array<void*, 3> pointers = {};
    size_t slot = 0;
};

// A capture pin: every filled buffer is kept and a fresh one handed over.
class CapturePin final : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient*) override { ++periods; }
    void FormatChanged(StreamClient*, LONG) override {}
    void StatusChanged(StreamClient*, ULONG bits) override { status |= bits; }

    void HandOver() {
        filled.emplace_back(size_t{kPeriod} * kChannels * 4, 0xEE);
        current = filled.back().data();
        ASSERT_GE(client->SetTransferBuffer(&current, 0), 0);
    }

    RingStreamClient* client = nullptr;
    std::vector<std::vector<BYTE>> filled;
    std::atomic<ULONG> periods{0};
    std::atomic<ULONG> status{0};
    void* current = nullptr;
};

class FirstAudioTest : public RuntimeFixture {
protected:
    // The device start sequence with the product's settle time and a client manager.
    void Boot(const TavrinConfig& config, bool withCapture) {
        PlugRuntime(config, withCapture ? UsbProductRecord{0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1}
                                        : kProductRecord);
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        runtime->Engine().SetStartDelayMs(15);
        const StreamConfig streamConfig = layout.Config(0, withCapture);
        ASSERT_EQ(runtime->Engine().SetStreamConfig(&streamConfig), S_OK);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midi.Config(0)), S_OK);
        manager = std::make_unique<AudioClientManager>(&runtime->Engine());
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
        manager->GetStreamConfig(&config_);
    }
    void TearDown() override {
        manager.reset();
        RuntimeFixture::TearDown();
    }

    std::unique_ptr<AudioClientManager> manager;
    StreamConfig config_;
};

TEST_F(FirstAudioTest, ARenderClientsFramesReachTheDeviceBitExact) {
    Boot(TavrinConfig::Product(), false);
    RenderPin pin;
    pin.client = manager->CreatePinClient(&pin);
    ASSERT_NE(pin.client, nullptr);
    ASSERT_EQ(pin.client->Configure(config_, kPeriod, 2, kChannels, 0), S_OK);
    pin.Feed(*manager);
    // 300 ms of streaming; each buffer written makes the pin hand over the next one.
    for (int ms = 0; ms < 300; ++ms) {
        AdvanceMs(1);
        pin.Feed(*manager);
    }
    ASSERT_TRUE(runtime->Transport().IsStreaming());
    // No more buffers: what was handed over plays out, then silence; then the client stops.
    const ULONG64 handed = pin.handed;
    PinStreamClient* client = std::exchange(pin.client, nullptr);
    AdvanceMs(40);
    manager->StopPinClient(client);
    AdvanceMs(20);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    manager->RemovePinClient(client);
    EXPECT_EQ(pin.formatChanges.load(), 0u);
    EXPECT_EQ(pin.status.load(), 0u);

    const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
    ASSERT_GT(packets.size(), 330u);
    for (const TavrinSim::OutPacket& p : packets)
        ASSERT_EQ(p.bytes.size(), 48u * 8) << "frame " << p.frame;
    const std::vector<std::vector<LONG>> channels = device->Log().Decode(0x01);
    ASSERT_EQ(channels.size(), kChannels);
    const size_t total = channels[0].size();
    size_t first = 0;
    while (first < total && channels[0][first] == 0)
        ++first;
    ASSERT_LT(first, total);
    for (size_t i = 0; i < first; ++i) {
        for (ULONG c = 0; c < kChannels; ++c)
            ASSERT_EQ(channels[c][i], 0) << "silence before the client, frame " << i;
    }
    ASSERT_GE(total - first, handed);
    for (ULONG64 n = 0; n < handed; ++n) {
        for (ULONG c = 0; c < kChannels; ++c)
            ASSERT_EQ(channels[c][first + n], RenderSample(n, c))
                << "client frame " << n << " channel " << c;
    }
    for (size_t i = first + handed; i < total; ++i) {
        for (ULONG c = 0; c < kChannels; ++c)
            ASSERT_EQ(channels[c][i], 0) << "silence after the client, frame " << i;
    }
    EXPECT_GT(handed, 48u * 250);
}

TEST_F(FirstAudioTest, TheDevicesCaptureCounterReachesARingClientBitExact) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2, 2);
    config.capturePattern = TavrinSim::CapturePattern::Counter;
    Boot(config, true);
    CapturePin pin;
    pin.client = manager->CreateRingClient(&pin);
    ASSERT_NE(pin.client, nullptr);
    ASSERT_EQ(pin.client->Configure(config_, kPeriod, 4, kChannels, 0, 0, 0), S_OK);
    pin.HandOver();
    ASSERT_EQ(manager->SetClientRunning(pin.client, true), S_OK);
    ULONG taken = 0;
    for (int ms = 0; ms < 300; ++ms) {
        AdvanceMs(1);
        // Each full buffer is kept and the next handed over, outside the report.
        for (; taken < pin.periods.load(); ++taken)
            pin.HandOver();
    }
    ASSERT_TRUE(runtime->Transport().IsStreaming());
    ASSERT_EQ(manager->SetClientRunning(pin.client, false), S_OK);
    AdvanceMs(20);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    manager->RemoveRingClient(pin.client);
    EXPECT_EQ(pin.status.load(), 0u);

    // The full buffers in order: 32-bit host samples holding the device's 24-bit ones.
    ASSERT_GT(taken, 150u);
    std::vector<std::array<LONG, kChannels>> frames;
    for (ULONG b = 0; b < taken; ++b) {
        const BYTE* bytes = pin.filled[b].data();
        for (ULONG f = 0; f < kPeriod; ++f) {
            std::array<LONG, kChannels> frame;
            for (ULONG c = 0; c < kChannels; ++c) {
                LONG value;
                std::memcpy(&value, bytes + (f * kChannels + c) * 4, 4);
                frame[c] = value >> 8;
            }
            frames.push_back(frame);
        }
    }
    // Per capture stream (the second starts with the slaves, later than the first), from its
    // first frame on every frame follows the device's counter: nothing lost, repeated or
    // reordered through the gather.
    for (ULONG stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        const ULONG left = 2 * stream;
        size_t first = 0;
        while (first < frames.size() && frames[first][left] == 0 && frames[first][left + 1] == 0)
            ++first;
        ASSERT_LT(first, frames.size());
        const LONG origin = frames[first][left];
        ASSERT_EQ(origin % 2, 0);
        const ULONG64 n0 = static_cast<ULONG64>(origin) / 2;
        for (size_t i = first; i < frames.size(); ++i) {
            const ULONG64 n = n0 + (i - first);
            for (ULONG c = 0; c < 2; ++c)
                ASSERT_EQ(frames[i][left + c],
                          device->ExpectedCapture(stream, static_cast<UCHAR>(c), n))
                    << "frame " << i << " channel " << c;
        }
        EXPECT_GT(frames.size() - first, size_t{48} * 200);
    }
}

} // namespace
