// The device clock off its nominal rate for a minute of virtual time, at full speed (10.14
// feedback, one packet a frame) and at high speed (16.16 feedback, eight packets a frame): the
// explicit feedback moves the rate at which the transport sizes its packets to the device's, so
// the device's playback FIFO neither underruns nor overruns, the render stream reaches the device
// with no frame lost, repeated or added, and a capture stream beside it arrives whole. A rate
// change while the stream is kept running switches the device once, between two packets.
#include "driver/engine/AudioClientManager.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/engine/ClientStandIns.h"
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

using namespace RuntimeTest;
using EngineTest::CapturePinStandIn;
using EngineTest::RenderPinStandIn;
using EngineTest::RenderSample;
using TavrinSim::TavrinConfig;

namespace {

constexpr ULONG kChannels = 4;
constexpr ULONG kPeriod = 64;
constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};

// Watches the device's OUT packets as they arrive: silence, the render stand-in's frames 0, 1,
// 2 ... in order, then silence once it stops; anything else is counted with the first place it
// happened.
class RenderWatch {
public:
    void Packet(const TavrinSim::OutPacketView& p) {
        std::lock_guard guard(lock_);
        ++packets_;
        if (p.microframe != 0)
            ++microframePackets_;
        const ULONG frameBytes = p.format.FrameBytes();
        for (ULONG at = 0; frameBytes != 0 && at + frameBytes <= p.length; at += frameBytes) {
            bool silent = true;
            bool match = true;
            for (UCHAR c = 0; c < p.format.channels; ++c) {
                const LONG v =
                    TavrinSim::DecodeSample(p.bytes + at + c * p.format.subframe, p.format);
                silent = silent && v == 0;
                match = match && v == static_cast<SHORT>(RenderSample(next_, c));
            }
            if ((next_ == 0 || ended_) && silent)
                continue;
            if (next_ != 0 && silent) {
                ended_ = true; // the client stopped: silence from here on
                continue;
            }
            if (next_ == 0)
                firstTime_ = p.time;
            lastTime_ = p.time;
            if ((!match || ended_) && faults_++ == 0)
                firstFault_ = "frame " + std::to_string(next_) + " of the stream, bus frame " +
                              std::to_string(p.frame) + "." + std::to_string(p.microframe);
            ++next_;
        }
    }
    ULONG64 Frames() const {
        std::lock_guard guard(lock_);
        return next_;
    }
    ULONG64 Faults() const {
        std::lock_guard guard(lock_);
        return faults_;
    }
    // Milliseconds from the packet of the stream's first frame to the packet of its last.
    double Milliseconds() const {
        std::lock_guard guard(lock_);
        return static_cast<double>(lastTime_ - firstTime_) / 10'000;
    }
    std::string FirstFault() const {
        std::lock_guard guard(lock_);
        return firstFault_;
    }
    ULONG64 Packets() const { return packets_.load(); }
    ULONG64 MicroframePackets() const { return microframePackets_.load(); }

private:
    mutable std::mutex lock_;
    ULONG64 next_ = 0; // the stream frame expected next
    bool ended_ = false;
    ULONG64 faults_ = 0;
    std::string firstFault_;
    LONGLONG firstTime_ = 0;
    LONGLONG lastTime_ = 0;
    std::atomic<ULONG64> packets_{0};
    std::atomic<ULONG64> microframePackets_{0};
};

// Checks each buffer the capture stand-in's client fills: per capture stream (two 2-channel
// 24-bit streams, their counters carried in 32-bit host samples), silence until the stream's
// first frame, then the device's counter frame after frame.
class CaptureWatch {
public:
    void Buffer(const std::vector<BYTE>& buffer) {
        for (size_t at = 0; at + kChannels * 4 <= buffer.size(); at += kChannels * 4) {
            for (ULONG stream = 0; stream < 2; ++stream) {
                LONG left = 0;
                LONG right = 0;
                std::memcpy(&left, buffer.data() + at + stream * 8, 4);
                std::memcpy(&right, buffer.data() + at + stream * 8 + 4, 4);
                left >>= 8;
                right >>= 8;
                Stream& s = streams_[stream];
                if (!s.started && left == 0 && right == 0)
                    continue;
                // The counter runs over both channels: frame n holds 2n and 2n + 1.
                const LONG expected = s.started ? TavrinSim::WrapSample(s.last + 2, 24) : left;
                if ((left != expected || right != TavrinSim::WrapSample(left + 1LL, 24)) &&
                    faults_++ == 0)
                    firstFault_ = "stream " + std::to_string(stream) + " after " +
                                  std::to_string(s.frames) + " frames";
                s.started = true;
                s.last = left;
                ++s.frames;
            }
        }
    }
    ULONG64 Frames(ULONG stream) const { return streams_[stream].frames; }
    ULONG64 Faults() const { return faults_; }
    const std::string& FirstFault() const { return firstFault_; }

private:
    struct Stream {
        bool started = false;
        LONG last = 0;
        ULONG64 frames = 0;
    };
    Stream streams_[2];
    ULONG64 faults_ = 0;
    std::string firstFault_;
};

// The rate the transport takes from a feedback value, as the transport computes it: 10.14
// samples per frame at full speed, 16.16 per microframe at high speed.
ULONG RateOfFeedback(ULONG value, bool highSpeed) {
    if (highSpeed)
        return (value >> 16) * 8000 + (((value & 0xFFFF) * 8000) >> 16);
    return ((value >> 14) & 0x3FF) * 1000 + (((value & 0x3FFF) * 1000) >> 14);
}

class StreamingRig : public RuntimeFixture {
protected:
    void Boot(const TavrinConfig& config, bool capture, ULONG rateCount = 1) {
        PlugRuntime(config, capture ? kCaptureRecord : kProductRecord);
        ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
        runtime->Engine().SetStartDelayMs(15);
        const StreamConfig streamConfig = layout.Config(0, capture, rateCount);
        ASSERT_EQ(runtime->Engine().SetStreamConfig(&streamConfig), S_OK);
        ASSERT_EQ(runtime->MidiEngine().SetPortConfig(midi.Config(0)), S_OK);
        manager = std::make_unique<AudioClientManager>(&runtime->Engine());
        ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    }
    // A render stand-in that hands over its next buffer each time one is written.
    void StartRender() {
        render = std::make_unique<RenderPinStandIn>(*manager, kPeriod, kChannels);
        ASSERT_EQ(render->Open(), S_OK);
        render->feeding = true;
        render->Feed();
    }
    void StartCapture() {
        capture = std::make_unique<CapturePinStandIn>(*manager, kPeriod, kChannels);
        ASSERT_EQ(capture->Open(), S_OK);
        capture->onPeriod = [this](StreamClient*) {
            captureWatch.Buffer(capture->filled.back());
            capture->HandOver();
        };
        ASSERT_EQ(capture->Start(), S_OK);
    }
    void TearDown() override {
        if (device)
            device->Log().SetObserver(nullptr);
        render.reset();
        capture.reset();
        manager.reset();
        RuntimeFixture::TearDown();
    }

    std::unique_ptr<AudioClientManager> manager;
    std::unique_ptr<RenderPinStandIn> render;
    std::unique_ptr<CapturePinStandIn> capture;
    RenderWatch renderWatch;
    CaptureWatch captureWatch;
};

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
        c.highSpeed ? TavrinConfig::HighSpeedOutputs(kChannels) : TavrinConfig::Product();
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
        highSpeed ? TavrinConfig::HighSpeedOutputs(kChannels) : TavrinConfig::Product();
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
