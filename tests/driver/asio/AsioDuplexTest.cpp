// An ASIO host with inputs and outputs on a device that plays and captures 24-bit samples packed
// in three bytes: after each half event the host reads the input half just captured and fills
// the other output half. Every input sample is the device's capture sample as a 32-bit host
// sample (its 24 bits on top), frame after frame on both capture streams; every output sample
// reaches the device as the host sample's top 24 bits.
#include "tests/driver/asio/AsioFixture.h"
#include "tests/driver/audio/AudioFixture.h"

namespace {

using namespace AsioTest;

constexpr ULONG kHalf = 256;
constexpr ULONG kChannels = 4;

// The device's capture generator: 24 bits, never silence.
LONG CaptureValue(ULONG c, ULONG64 n) {
    return TavrinSim::WrapSample(static_cast<LONG64>((n * 0x2F1D3 + c * 0x5A5A5) | 1), 24);
}

class AsioDuplexTest : public AsioHostLoop {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        MachineSim::MachineOptions options;
        options.streamLayout = &layout.config;
        options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, 2);
        options.device.playbackSubframe = 3;
        options.device.playbackBits = 24;
        options.device.capturePattern = TavrinSim::CapturePattern::Generator;
        options.device.generator = CaptureValue;
        options.productRecord = &kCaptureRecord;
        Boot(options);
    }

    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    AudioTest::EndpointLayout layout{9, kChannels, kChannels, false, S24LE, S24LE};
};

TEST_F(AsioDuplexTest, InputsAndOutputsCrossTheFormatsWhole) {
    Stream s;
    s.handle = OpenClient(true);
    ASSERT_NE(s.handle, INVALID_HANDLE_VALUE);
    s.inputs = std::make_unique<HostBuffers>(kChannels, kHalf);
    const HostBuffers& inputs = *s.inputs;
    s.outputs = std::make_unique<HostBuffers>(kChannels, kHalf);
    s.events[0] = NewEvent();
    s.events[1] = NewEvent();
    HANDLE sizer = OpenControl();
    ASSERT_EQ(SetDeviceBufferSize(sizer, kHalf), ERROR_SUCCESS);
    ASSERT_EQ(MapList(s.handle, KSPROPERTY_UAASIO_INPUT_BUFFERS, BufferList(inputs, true)),
              ERROR_SUCCESS);
    ASSERT_EQ(MapOutput(s.handle, *s.outputs, true), ERROR_SUCCESS);
    ASSERT_EQ(SetEvents(s.handle, s.events[0], s.events[1], true), ERROR_SUCCESS);

    // The host loop: after event k, input half 1 - k is complete; output half 1 - k is filled
    // with the next frames and reported.
    ULONG64 next = 0;
    ASSERT_NO_FATAL_FAILURE(StartServing(s, next));
    std::vector<std::vector<LONG>> captured(kChannels);
    for (int i = 0; i < 60; ++i) {
        const int k = NextHalf(s);
        ASSERT_GE(k, 0) << "half " << i;
        for (ULONG c = 0; c < kChannels; ++c) {
            const LONG* half = inputs.Half(c, 1 - k);
            captured[c].insert(captured[c].end(), half, half + kHalf);
        }
        Fill(s, 1 - k, next);
        next += kHalf;
        ASSERT_EQ(Report(s, k), ERROR_SUCCESS) << "half " << i;
    }
    EXPECT_EQ(Status(s.handle), 0u);

    // Inputs: per capture stream, from its first frame on, the device's frames in a row.
    for (ULONG stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        const std::vector<LONG>& left = captured[2 * stream];
        const std::vector<LONG>& right = captured[2 * stream + 1];
        size_t first = 0;
        while (first < left.size() && left[first] == 0)
            ++first;
        ASSERT_LT(first + kHalf * 40, left.size()) << "the input halves stayed silent";
        auto host = [&](ULONG c, ULONG64 n) {
            return static_cast<LONG>(
                static_cast<ULONG>(machine->Tavrin().ExpectedCapture(stream, c, n)) << 8);
        };
        ULONG64 n0 = 0;
        const ULONG64 sent = machine->Tavrin().CaptureFramesSent(stream);
        while (n0 < sent && (host(0, n0) != left[first] || host(1, n0) != right[first]))
            ++n0;
        ASSERT_LT(n0, sent) << "the first input frame is none of the device's";
        for (size_t i = first; i < left.size(); ++i) {
            ASSERT_EQ(left[i], host(0, n0 + (i - first))) << "input frame " << i;
            ASSERT_EQ(right[i], host(1, n0 + (i - first))) << "input frame " << i;
        }
    }

    // Outputs: the host samples' top 24 bits, all but what is still ahead of the device.
    const ULONG64 played = next - 2 * kHalf - 1024;
    std::vector<LONG> head;
    for (ULONG64 n = 0; n < 64; ++n)
        head.push_back(HostSample(n, 0) >> 8);
    const UCHAR endpoint = PlaybackEndpoint();
    const LONG64 at = machine->Tavrin().Log().FindSequence(endpoint, 0, head);
    ASSERT_GE(at, 0) << "the host's frames are not in the OUT log";
    const std::vector<std::vector<LONG>> decoded = machine->Tavrin().Log().Decode(endpoint);
    ASSERT_EQ(decoded.size(), kChannels);
    for (ULONG c = 0; c < kChannels; ++c) {
        ASSERT_GE(decoded[c].size(), static_cast<size_t>(at + played));
        for (ULONG64 n = 0; n < played; ++n)
            ASSERT_EQ(decoded[c][at + n], HostSample(n, c) >> 8)
                << "channel " << c << " frame " << n;
    }
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
}

} // namespace
