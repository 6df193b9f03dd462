// The device clock off its nominal rate for a minute of virtual time, at full speed (10.14
// feedback, one packet a frame) and at high speed (16.16 feedback, eight packets a frame): the
// explicit feedback moves the rate at which the transport sizes its packets to the device's, so
// the device's playback FIFO neither underruns nor overruns, the render stream reaches the device
// with no frame lost, repeated or added, and a capture stream beside it arrives whole. A rate
// change while the stream is kept running switches the device once, between two packets.
#include "tests/driver/runtime/StreamingRig.h"

#include <cmath>

using namespace RuntimeTest;
using TavrinSim::TavrinConfig;

namespace {

// The rate the transport takes from a feedback value, as the transport computes it: 10.14
// samples per frame at full speed, 16.16 per microframe at high speed.
ULONG RateOfFeedback(ULONG value, bool highSpeed) {
    if (highSpeed)
        return (value >> 16) * 8000 + (((value & 0xFFFF) * 8000) >> 16);
    return ((value >> 14) & 0x3FF) * 1000 + (((value & 0x3FFF) * 1000) >> 14);
}

struct DriftCase {
    bool highSpeed;
    double ppm;
    bool capture;
};

std::string CaseName(const DriftCase& c) {
    const auto ppm = static_cast<LONG>(c.ppm);
    return std::string(c.highSpeed ? "HighSpeed" : "FullSpeed") +
           (ppm == 0 ? "Nominal"
                     : (ppm > 0 ? "Fast" : "Slow") + std::to_string(std::abs(ppm)) + "ppm") +
           (c.capture ? "WithCapture" : "");
}
void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << CaseName(c);
}

class ClockDriftTest : public StreamingRig, public testing::WithParamInterface<DriftCase> {};

INSTANTIATE_TEST_SUITE_P(
    Clocks, ClockDriftTest,
    testing::Values(DriftCase{true, 0, false}, DriftCase{false, 200, false},
                    DriftCase{false, -200, false}, DriftCase{false, 1000, false},
                    DriftCase{false, -1000, false}, DriftCase{true, 200, false},
                    DriftCase{true, -200, false}, DriftCase{true, 1000, false},
                    DriftCase{true, -1000, false}, DriftCase{false, 1000, true},
                    DriftCase{true, -1000, true}),
    [](const auto& info) { return CaseName(info.param); });

TEST_P(ClockDriftTest, AMinuteOfStreamingFollowsTheDeviceClockWithoutAGap) {
    const DriftCase& c = GetParam();
    TavrinConfig config =
        c.highSpeed ? TavrinConfig::HighSpeedOutputs(kStreamChannels) : TavrinConfig::Product();
    if (c.capture) {
        config.captures = TavrinConfig::WithCapture(3, 2, 2).captures;
        config.capturePattern = TavrinSim::CapturePattern::Counter;
    }
    config.driftPpm = c.ppm;
    config.outLogWindow = 64; // the watch checks every packet as it arrives
    Boot(config, c.capture);
    device->Log().SetObserver([this](const TavrinSim::OutPacketView& p) { renderWatch.Packet(p); });
    StartRender();
    if (c.capture)
        StartCapture();

    constexpr int kSeconds = 60;
    for (int s = 0; s < kSeconds && !HasFailure(); ++s) {
        AdvanceMs(1000);
        ASSERT_TRUE(runtime->Transport().IsStreaming()) << "after " << s + 1 << " s";
    }

    // The device played the client's frames in order, every one of them.
    EXPECT_EQ(renderWatch.Faults(), 0u) << renderWatch.FirstFault();
    // As many as the device's clock took in that time, give or take what its FIFO holds.
    const double rate = 48000 * (1 + c.ppm / 1e6);
    EXPECT_GT(renderWatch.Milliseconds(), kSeconds * 1000.0 - 100);
    EXPECT_NEAR(static_cast<double>(renderWatch.Frames()), renderWatch.Milliseconds() * rate / 1000,
                TavrinConfig().fifoCapacityFrames)
        << "frames played";
    EXPECT_EQ(render->statusReports, 0) << "the render client lost data or restarted";
    if (c.highSpeed) {
        EXPECT_GT(renderWatch.MicroframePackets(), renderWatch.Packets() / 2)
            << "high speed sends a packet in every microframe";
    }

    // Its FIFO never ran dry nor over: the host sent what the device played, so the level stayed
    // within a few frames all along.
    const TavrinSim::DeviceFifo fifo = device->Fifo();
    EXPECT_EQ(fifo.Underruns(), 0u) << "levels " << fifo.MinLevel() << "-" << fifo.MaxLevel();
    EXPECT_EQ(fifo.Overruns(), 0u) << "levels " << fifo.MinLevel() << "-" << fifo.MaxLevel();
    EXPECT_GT(fifo.MinLevel(), 0u);
    EXPECT_LE(fifo.MaxLevel() - fifo.MinLevel(), 8u);

    // The transport sizes packets at the device's own rate, as its feedback tells it.
    EXPECT_EQ(runtime->Transport().EffectiveRate(),
              RateOfFeedback(device->FeedbackValue(), c.highSpeed));
    EXPECT_NEAR(runtime->Transport().EffectiveRate(), rate, 1.0);

    if (c.capture) {
        EXPECT_EQ(captureWatch.Faults(), 0u) << captureWatch.FirstFault();
        for (ULONG stream = 0; stream < 2; ++stream)
            EXPECT_NEAR(static_cast<double>(captureWatch.Frames(stream)), kSeconds * rate,
                        48.0 * 50)
                << "stream " << stream;
        EXPECT_EQ(capture->statusReports, 0);
    }
}

} // namespace

namespace {

// Kept streaming holds the stream between two render clients, and the second one's rate is
// programmed in that gap: the device takes the new rate once, and the OUT stream switches
// between two packets from the old rate's sizes to the new one's and never back, each client's
// frames reaching the device whole.
class RateSwitchTest : public StreamingRig, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Speeds, RateSwitchTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "HighSpeed" : "FullSpeed"; });

TEST_P(RateSwitchTest, ARateChangeWhileKeptStreamingLandsOnOneSwitch) {
    const bool highSpeed = GetParam();
    TavrinConfig config =
        highSpeed ? TavrinConfig::HighSpeedOutputs(kStreamChannels) : TavrinConfig::Product();
    config.rates = {48000, 96000};
    Boot(config, false, 2);
    const UCHAR endpoint = device->Layout().playbackEndpoint;
    ASSERT_EQ(runtime->Engine().SetKeepStreaming(1), S_OK);
    StartRender();
    AdvanceMs(300);
    render->feeding = false;
    render.reset(); // its client stops; the stream is kept
    AdvanceMs(50);
    ASSERT_TRUE(runtime->Transport().IsStreaming());
    device->ClearRequests();

    LONG generation = 0;
    EXPECT_EQ(manager->SelectRate(&generation, 1), 96000u);
    AdvanceMs(20);
    StartRender();
    AdvanceMs(300);
    ASSERT_TRUE(runtime->Transport().IsStreaming());

    // One rate request, for the new rate, to the playback endpoint.
    ULONG rateRequests = 0;
    for (const TavrinSim::ControlRecord& r : device->Requests()) {
        if (r.setup.bmRequestType == 0x22 && r.setup.bRequest == 0x01) {
            ++rateRequests;
            ASSERT_EQ(r.data.size(), 3u);
            EXPECT_EQ(r.data[0] | r.data[1] << 8 | r.data[2] << 16, 96000);
            EXPECT_EQ(r.setup.wIndex, endpoint);
        }
    }
    EXPECT_EQ(rateRequests, 1u);
    EXPECT_EQ(device->SampleRate(), 96000u);

    // Packets of 48 (or 6 a microframe) frames, then of 96 (or 12): one switch, after a gap of
    // no more than the restart's few frames.
    const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
    const ULONG frameBytes = device->PlaybackFormat().FrameBytes();
    const ULONG perPacket = highSpeed ? 6 : 48;
    size_t switchAt = packets.size();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto frames = static_cast<ULONG>(packets[i].bytes.size() / frameBytes);
        const bool fast = frames > perPacket + 1;
        if (fast && switchAt == packets.size())
            switchAt = i;
        EXPECT_EQ(fast, switchAt <= i) << "packet " << i << " of " << frames << " frames";
        if (HasFailure())
            break;
        EXPECT_LE(frames, fast ? 2 * perPacket + 1 : perPacket + 1) << "packet " << i;
    }
    ASSERT_GT(switchAt, 0u);
    ASSERT_LT(switchAt, packets.size());
    EXPECT_LT(packets[switchAt].frame - packets[switchAt - 1].frame, 30u);

    // Each client's frames, whole, on its side of the switch.
    RenderWatch before;
    RenderWatch after;
    for (size_t i = 0; i < packets.size(); ++i) {
        const TavrinSim::OutPacket& p = packets[i];
        (i < switchAt ? before : after)
            .Packet({p.frame, p.microframe, p.endpoint, p.setting, p.time, p.format, p.bytes.data(),
                     static_cast<ULONG>(p.bytes.size())});
    }
    EXPECT_EQ(before.Faults(), 0u) << before.FirstFault();
    EXPECT_EQ(after.Faults(), 0u) << after.FirstFault();
    EXPECT_GT(before.Frames(), 48u * 250);
    EXPECT_GT(after.Frames(), 96u * 250);
}

} // namespace
