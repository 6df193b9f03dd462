// The render pin end to end on the stepped clock: frames submitted through the KS layer reach
// the simulated device's OUT stream bit for bit, in order, in pieces of at most the engine's
// largest transfer, and complete in order; positions follow; a surprise removal completes what
// waits.
#include "tests/driver/audio/PinFixture.h"

namespace {

using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

constexpr UCHAR kOutEndpoint = 0x01;

// Client frame n of the ramp, as the 16-bit value the device must play on channel c of the pin.
LONG Expected(ULONG64 n, ULONG c) {
    const LONG v = static_cast<LONG>(n % 30000) + 1;
    return c == 0 ? v : c == 1 ? -v : c == 2 ? 2 * v : -2 * v;
}

class RenderPinTest : public PinFixture {
protected:
    // Builds frames of the given sample-frame counts (plus `tailBytes` of junk on the one at
    // `tailIndex`) for `channels` channels of `bits`-bit samples, continuing the ramp.
    void BuildFrames(const std::vector<ULONG>& counts, WORD channels, WORD bits, size_t tailIndex,
                     ULONG tailBytes) {
        buffers.clear();
        ULONG64 n = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            std::vector<BYTE>& b = buffers.emplace_back();
            for (ULONG f = 0; f < counts[i]; ++f, ++n) {
                for (ULONG c = 0; c < channels; ++c) {
                    const LONG v = Expected(n, c);
                    if (bits == 16) {
                        const auto s = static_cast<USHORT>(v);
                        b.push_back(static_cast<BYTE>(s));
                        b.push_back(static_cast<BYTE>(s >> 8));
                    } else {
                        // The device keeps the top 16 bits: the low ones must not leak.
                        const ULONG s = (static_cast<ULONG>(v) << 16) | 0xABCD;
                        for (int k = 0; k < 4; ++k)
                            b.push_back(static_cast<BYTE>(s >> (8 * k)));
                    }
                }
            }
            if (i == tailIndex)
                b.insert(b.end(), tailBytes, 0x5A);
        }
        total = n;
    }

    void SubmitAll(KsStreamClient& client) {
        for (std::vector<BYTE>& b : buffers) {
            ULONG tag = 0;
            ASSERT_EQ(client.Submit(b.data(), static_cast<ULONG>(b.size()),
                                    static_cast<ULONG>(b.size()), &tag),
                      ERROR_SUCCESS);
        }
    }

    // The device played the ramp's `total` frames on the pin's channels, in a row, and silence
    // on every other channel.
    void ExpectRampPlayed(ULONG firstChannel, ULONG channels) {
        const std::vector<std::vector<LONG>> played = machine->Tavrin().Log().Decode(kOutEndpoint);
        ASSERT_EQ(played.size(), 4u);
        std::vector<LONG> head;
        for (ULONG64 n = 0; n < total; ++n)
            head.push_back(Expected(n, 0));
        const LONG64 at = machine->Tavrin().Log().FindSequence(
            kOutEndpoint, static_cast<UCHAR>(firstChannel), head);
        ASSERT_GE(at, 0) << "the ramp is not on channel " << firstChannel;
        for (ULONG c = 0; c < 4; ++c) {
            const bool ours = c >= firstChannel && c < firstChannel + channels;
            for (size_t i = 0; i < played[c].size(); ++i) {
                const bool inRamp = i >= static_cast<size_t>(at) && i < at + total;
                const LONG want = ours && inRamp ? Expected(i - at, c - firstChannel) : 0;
                ASSERT_EQ(played[c][i], want) << "channel " << c << " frame " << i;
            }
        }
    }

    // A 16-bit stereo pin on Out 1-2 of the product, running.
    void OpenRunning(KsStreamClient& client) {
        Boot();
        OpenFilter(client, u"HARLEXTAVRINAUDIOOUT12");
        ASSERT_EQ(Connect(client, 0, WaveFormat({})), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    }

    std::vector<std::vector<BYTE>> buffers;
    ULONG64 total = 0;
};

TEST_F(RenderPinTest, FramesReachTheDeviceBitExactAndCompleteInOrder) {
    struct Case {
        const char* label;
        const char16_t* reference;
        WORD channels;
        WORD bits;
        ULONG firstChannel;
    };
    const Case cases[] = {
        {"Out 1-2, 16-bit", u"HARLEXTAVRINAUDIOOUT12", 2, 16, 0},
        {"Out 3-4, 32-bit", u"HARLEXTAVRINAUDIOOUT34", 2, 32, 2},
        {"Multi Out, 16-bit", u"HARLEXTAVRINAUDIOMULTIOUT", 4, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Boot();
        KsStreamClient client;
        OpenFilter(client, c.reference);
        WaveSpec spec;
        spec.channels = c.channels;
        spec.bits = c.bits;
        ASSERT_EQ(Connect(client, 0, WaveFormat(spec)), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        // 1000 frames go as 512 + 488; the third frame ends in half a block.
        const ULONG half = c.channels * c.bits / 16;
        BuildFrames({256, 1000, 300, 64, 512, 700, 2000}, c.channels, c.bits, 2, half);
        SubmitAll(client);
        std::vector<KsStreamClient::Completion> done;
        ASSERT_TRUE(SettleUntilDone(client, &done));
        ASSERT_EQ(done.size(), buffers.size());
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].tag, i + 1);
            EXPECT_EQ(done[i].status, STATUS_SUCCESS) << "frame " << i;
        }
        EXPECT_EQ(client.OutOfOrder(), 0u);

        ULONG64 bytes = 0;
        for (const std::vector<BYTE>& b : buffers)
            bytes += b.size();
        KSAUDIO_POSITION position{};
        ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &position), ERROR_SUCCESS);
        EXPECT_EQ(position.WriteOffset, bytes);
        EXPECT_EQ(position.PlayOffset, bytes);

        machine->Settle(30);
        ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
        client.Close();
        machine->Settle(30);
        ExpectRampPlayed(c.firstChannel, c.channels);
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(RenderPinTest, PositionSetRoundsTheWriteOffsetToABlock) {
    Boot();
    KsStreamClient client;
    OpenFilter(client, u"HARLEXTAVRINAUDIOOUT12");
    ASSERT_EQ(Connect(client, 0, WaveFormat({})), ERROR_SUCCESS);
    KSAUDIO_POSITION set{100, 4003};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_SET, &set), ERROR_SUCCESS);
    KSAUDIO_POSITION got{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &got), ERROR_SUCCESS);
    EXPECT_EQ(got.PlayOffset, 100u);
    EXPECT_EQ(got.WriteOffset, 4000u);
    client.Close();
}

TEST_F(RenderPinTest, ASurpriseRemovalCompletesTheWaitingFramesAsNotConnected) {
    KsStreamClient client;
    ASSERT_NO_FATAL_FAILURE(OpenRunning(client));
    BuildFrames({4800, 4800, 4800, 4800}, 2, 16, 99, 0);
    SubmitAll(client);
    machine->Settle(30);
    std::vector<KsStreamClient::Completion> done;
    client.Poll(&done);
    ASSERT_LT(done.size(), buffers.size()) << "everything played before the removal";

    ASSERT_EQ(machine->SurpriseRemoval(NtSim::Irql::Passive), STATUS_SUCCESS);
    client.SetState(KSSTATE_STOP);
    ASSERT_TRUE(SettleUntilDone(client, &done, 200));
    ASSERT_EQ(done.size(), buffers.size());
    // Played frames succeed; from the one playing at the removal on, none does.
    size_t firstLost = 0;
    while (firstLost < done.size() && done[firstLost].status == STATUS_SUCCESS)
        ++firstLost;
    EXPECT_LT(firstLost, done.size());
    for (size_t i = firstLost; i < done.size(); ++i)
        EXPECT_EQ(done[i].status, STATUS_DEVICE_NOT_CONNECTED) << "frame " << i;
    client.Close();
}

} // namespace

namespace {

// The stream breaks and the runtime restarts it (as the transport's restart callback asks): the
// first period after it carries the restart flag, and the render pin drops the transfer its
// client held, stops the client and goes on from the next one. The frames left play in order,
// none twice, to the last; each completes once, in order, and is never read after it completed
// (a completed frame is overwritten at once, as a client reuses it).
TEST_F(RenderPinTest, ARestartOfTheStreamGoesOnFromTheNextTransfer) {
    KsStreamClient client;
    ASSERT_NO_FATAL_FAILURE(OpenRunning(client));
    BuildFrames(std::vector<ULONG>(12, 960), 2, 16, 99, 0);
    SubmitAll(client);
    std::vector<KsStreamClient::Completion> done;
    auto poll = [&] {
        const size_t before = done.size();
        client.Poll(&done);
        for (size_t i = before; i < done.size(); ++i) {
            std::vector<BYTE>& b = buffers[done[i].tag - 1];
            std::fill(b.begin(), b.end(), 0x77);
        }
    };
    ASSERT_TRUE(machine->SettleUntil([&] {
        poll();
        return done.size() >= 3;
    }));

    UsbDeviceRuntime* runtime = Device()->GetRuntime();
    ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestRestart), UsbDeviceRuntime::RequestDone);
    ASSERT_TRUE(machine->SettleUntil([&] {
        poll();
        return client.InFlight() == 0;
    }));
    machine->Settle(30);
    ASSERT_EQ(done.size(), buffers.size());
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].tag, i + 1);
        EXPECT_EQ(done[i].status, STATUS_SUCCESS) << "frame " << i;
    }
    EXPECT_EQ(client.OutOfOrder(), 0u);

    // Channel 0 holds ramp values only (silence aside), rising, up to the ramp's last frame.
    const std::vector<std::vector<LONG>> played = machine->Tavrin().Log().Decode(kOutEndpoint);
    ASSERT_EQ(played.size(), 4u);
    LONG64 last = -1;
    ULONG64 heard = 0;
    for (size_t i = 0; i < played[0].size(); ++i) {
        const LONG v = played[0][i];
        if (v == 0)
            continue;
        ASSERT_GT(v, 0) << "frame " << i << " is no ramp frame (a frame read after it completed)";
        const LONG64 n = v - 1; // Expected(n, 0) = n + 1 below 30000
        ASSERT_GT(n, last) << "frame " << i << " repeats or goes back";
        ASSERT_EQ(played[1][i], Expected(n, 1)) << "frame " << i;
        last = n;
        ++heard;
    }
    EXPECT_EQ(last, static_cast<LONG64>(total) - 1) << "the stream did not go on to the end";
    EXPECT_LT(total - heard, 2000u) << "more was lost than the restart dropped";
    EXPECT_GT(total - heard, 0u) << "nothing was lost: did the restart happen?";
    client.SetState(KSSTATE_STOP);
    client.Close();
}

} // namespace
