// Capture pins against the engine's cycle on the kernel's threads. Starting (RUN), pausing and
// stopping a pin's stream client meet the cycle, which serves the client under the client
// manager's run lock and takes the pin's lock inside it; and capture transfers that complete at
// once, each on its own processor, each bring their own samples.
#include "tests/driver/audio/PinFixture.h"

#include <algorithm>
#include <cstring>

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

class CapturePinStatesTest : public PinFixture {
protected:
    // Boots with `streams` capture streams of two channels each, the layout's inputs on them.
    void BootWithCapture(const EndpointLayout& layout, int streams, NtSim::ClockMode clock) {
        MachineSim::MachineOptions options;
        options.clock = clock;
        options.streamLayout = &layout.config;
        options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, streams);
        options.device.capturePattern = TavrinSim::CapturePattern::Counter;
        options.productRecord = streams == 1 ? &kOneCaptureRecord : &kCaptureRecord;
        Boot(options);
    }
    // The pin of the first input pair, in 32-bit stereo.
    void Open(KsStreamClient& client) {
        OpenFilter(client, u"HARLEXTAVRINAUDIOIN12");
        WaveSpec spec;
        spec.bits = 32;
        ASSERT_EQ(Connect(client, 0, WaveFormat(spec)), ERROR_SUCCESS);
    }
    // Queues a frame of 480 sample frames that lives as long as the test.
    void Submit(KsStreamClient& client) {
        std::vector<BYTE>& b = buffers.emplace_back(size_t{480} * kBlock, 0);
        ULONG tag = 0;
        ASSERT_EQ(client.Submit(b.data(), static_cast<ULONG>(b.size()), 0, &tag), ERROR_SUCCESS);
    }

    static constexpr ULONG kBlock = 8; // two 32-bit samples
    // The product's description with the device's two capture interfaces in setting 1.
    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    // The same with the one capture interface of a device with one capture stream.
    static constexpr UsbProductRecord kOneCaptureRecord = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};
    // Layouts outlive the machine.
    EndpointLayout twoStreams{9, 4, 4};
    EndpointLayout oneStream{9, 4, 2};
    std::vector<std::vector<BYTE>> buffers;
};

TEST_F(CapturePinStatesTest, RunPauseAndStopMeetTheEngineCycle) {
    BootWithCapture(twoStreams, 2, NtSim::ClockMode::RealTime);
    KsStreamClient client;
    Open(client);
    ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
    std::vector<KsStreamClient::Completion> done;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 8; ++i)
            ASSERT_NO_FATAL_FAILURE(Submit(client));
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        // The cycle completes some of them before the pin pauses.
        const size_t before = done.size();
        ASSERT_TRUE(machine->SettleUntil(
            [&] {
                client.Poll(&done);
                return done.size() >= before + 2;
            },
            5000));
        ASSERT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
        // Stopped with frames still held: they come back.
        ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
        ASSERT_TRUE(machine->SettleUntil(
            [&] {
                client.Poll(&done);
                return client.InFlight() == 0;
            },
            5000));
        ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
    }
    ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    client.Poll(&done);
    EXPECT_EQ(done.size(), buffers.size());
    EXPECT_EQ(client.OutOfOrder(), 0u);
    client.Close();
    EXPECT_FALSE(Context()->AudioClients()->IsStreaming());
}

// One capture stream (no gathering of sub-streams): pairs of capture transfers complete at once,
// each on its own processor, and each reaches the engine with its own buffer.
TEST_F(CapturePinStatesTest, TwoCaptureTransfersCompletingAtOnceEachBringTheirOwnSamples) {
    BootWithCapture(oneStream, 1, NtSim::ClockMode::Stepped);
    KsStreamClient client;
    Open(client);
    for (int i = 0; i < 40; ++i)
        ASSERT_NO_FATAL_FAILURE(Submit(client));
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    machine->Settle(50);
    // From here on the transfers ending in frames f and f + 1 both complete at the start of
    // f + 3, together.
    UsbSim::UsbBus& bus = machine->Bus();
    UsbSim::PortTiming timing = bus.Timing(3);
    timing.isoInCompletionsTogether = true;
    const ULONG first = bus.CurrentFrame() + 5;
    for (ULONG f = first; f < first + 300; f += 2) {
        timing.latencySpikes.push_back({f, f, 2 * 10'000});
        timing.latencySpikes.push_back({f + 1, f + 1, 1 * 10'000});
    }
    bus.SetTiming(3, timing);
    std::vector<KsStreamClient::Completion> done;
    ASSERT_TRUE(machine->SettleUntil(
        [&] {
            client.Poll(&done);
            return client.InFlight() == 0;
        },
        3000));
    ASSERT_EQ(done.size(), buffers.size());

    // Two transfers completing at once may reach the engine in either order, so the frames hold
    // each transfer's samples whole but not necessarily in order: sorted, the device's counter
    // (one count per sample, channel by channel) runs on without a gap or a repeat.
    std::vector<LONG> samples;
    for (const std::vector<BYTE>& b : buffers) {
        for (size_t at = 0; at + 4 <= b.size(); at += 4) {
            LONG sample;
            std::memcpy(&sample, b.data() + at, 4);
            if (sample != 0)
                samples.push_back(sample >> 8);
        }
    }
    ASSERT_GT(samples.size(), size_t{100} * 48 * 2);
    std::sort(samples.begin(), samples.end());
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], samples[i - 1] + 1) << "sample " << i << " of " << samples.size();
    client.SetState(KSSTATE_STOP);
    client.Close();
}

} // namespace
