// A capture pin's state changes while the engine, in real time, completes its buffers on the DPC
// thread: pause and run again, reset, stop and acquire again, round after round with frames always
// in flight, beside a render pin streaming on a thread of its own, on a device whose clock runs
// 1000 ppm fast at full speed, or 1000 ppm slow at high speed. Nothing may hang; every frame
// completes, a captured one holding the device's counter frame by frame; a pin run again after a
// pause goes on filling its frames; the machine shuts down clean. VX_CAPTURE_ROUNDS sets the
// rounds.
#include "tests/driver/audio/PinFixture.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

constexpr ULONG kFrames = 240; // 5 ms
constexpr ULONG kBlock = 8;    // two 32-bit samples
constexpr ULONG kInFlight = 4;

class CapturePinConcurrencyTest : public PinFixture, public testing::WithParamInterface<bool> {
protected:
    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    EndpointLayout layout{9, 4, 4};
};

// Captured pairs that are neither silence nor the device's counter.
ULONG64 BadFrames(const BYTE* data, ULONG bytes) {
    ULONG64 bad = 0;
    for (ULONG at = 0; at + kBlock <= bytes; at += kBlock)
        bad += AudioTest::IsCounterFrame(data + at) ? 0 : 1;
    return bad;
}

INSTANTIATE_TEST_SUITE_P(Speeds, CapturePinConcurrencyTest, testing::Bool(), [](const auto& info) {
    return info.param ? "HighSpeedSlow" : "FullSpeedFast";
});

TEST_P(CapturePinConcurrencyTest, PauseResetAndStopWhileTheEngineCompletesBuffers) {
    const bool highSpeed = GetParam();
    const char* setting = std::getenv("VX_CAPTURE_ROUNDS");
    const int rounds = setting != nullptr && *setting != '\0' ? std::atoi(setting) : 150;
    MachineSim::MachineOptions options;
    options.clock = NtSim::ClockMode::RealTime;
    options.streamLayout = &layout.config;
    options.device = highSpeed ? TavrinSim::TavrinConfig::HighSpeedOutputs(4)
                               : TavrinSim::TavrinConfig::Product();
    options.device.captures = TavrinSim::TavrinConfig::WithCapture(3, 2, 2).captures;
    options.device.capturePattern = TavrinSim::CapturePattern::Counter;
    options.device.driftPpm = highSpeed ? -1000 : 1000;
    options.productRecord = &kCaptureRecord;
    Boot(options);

    // The render pin: 10-ms frames of silence, four in flight, until told to stop.
    std::atomic<bool> stop{false};
    std::atomic<ULONG64> played{0};
    std::thread render([&] {
        KsStreamClient client;
        if (client.Open(FilterPath(u"HARLEXTAVRINAUDIOOUT12")) != ERROR_SUCCESS ||
            Connect(client, 0, WaveFormat({})) != ERROR_SUCCESS ||
            client.SetState(KSSTATE_RUN) != ERROR_SUCCESS) {
            ADD_FAILURE() << "the render pin did not start";
            return;
        }
        std::vector<std::vector<BYTE>> frames(8, std::vector<BYTE>(480 * 4));
        size_t next = 0;
        std::vector<KsStreamClient::Completion> done;
        while (!stop.load()) {
            done.clear();
            client.Poll(&done);
            played += done.size();
            while (client.InFlight() < 4) {
                std::vector<BYTE>& f = frames[next++ % frames.size()];
                ULONG tag = 0;
                client.Submit(f.data(), static_cast<ULONG>(f.size()), static_cast<ULONG>(f.size()),
                              &tag);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        client.SetState(KSSTATE_STOP);
        client.Close();
    });

    KsStreamClient capture;
    OpenFilter(capture, u"HARLEXTAVRINAUDIOIN12");
    WaveSpec spec;
    spec.bits = 32;
    ASSERT_EQ(Connect(capture, 0, WaveFormat(spec)), ERROR_SUCCESS);
    ASSERT_EQ(capture.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // Frames stay where they are until they complete: a ring of more than can be in flight.
    std::vector<std::vector<BYTE>> frames(kInFlight * 4, std::vector<BYTE>(kFrames * kBlock));
    std::vector<ULONG> tags(frames.size(), 0);
    size_t next = 0;
    ULONG64 captured = 0;
    ULONG64 emptied = 0;
    ULONG64 bad = 0;
    std::vector<KsStreamClient::Completion> done;
    auto collect = [&] {
        done.clear();
        capture.Poll(&done);
        for (const KsStreamClient::Completion& c : done) {
            const size_t slot = (c.tag - 1) % frames.size();
            EXPECT_TRUE(c.status == STATUS_SUCCESS || c.status == STATUS_CANCELLED)
                << "frame " << c.tag << " status " << std::hex << c.status;
            if (c.dataUsed == 0) {
                ++emptied;
                continue;
            }
            ++captured;
            bad += BadFrames(frames[slot].data(), c.dataUsed);
        }
    };
    auto feed = [&] {
        // Only a frame that went out moves on to the next slot, so tag n is always slot n - 1.
        while (capture.InFlight() < kInFlight) {
            std::vector<BYTE>& f = frames[next % frames.size()];
            ULONG tag = 0;
            if (capture.Submit(f.data(), static_cast<ULONG>(f.size()), 0, &tag) != ERROR_SUCCESS)
                break;
            ++next;
        }
    };
    auto state = [&](KSSTATE s) { EXPECT_EQ(capture.SetState(s), ERROR_SUCCESS) << s; };
    auto reset = [&](KSRESET r) {
        DWORD bytes = 0;
        EXPECT_TRUE(DeviceIoControl(capture.Pin(), IOCTL_KS_RESET_STATE, &r, sizeof r, nullptr, 0,
                                    &bytes, nullptr));
    };

    std::mt19937 random(2626);
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        feed();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 12000));
        collect();
        switch (random() % 4) {
        case 0: {
            state(KSSTATE_PAUSE);
            feed();
            state(KSSTATE_RUN);
            // Running again, the pin fills the frames it holds, new ones or not.
            const ULONG64 before = captured;
            EXPECT_TRUE(machine->SettleUntil(
                [&] {
                    collect();
                    return captured > before;
                },
                5000))
                << "round " << round << ": nothing captured after RUN";
            break;
        }
        case 1:
            reset(KSRESET_BEGIN);
            collect();
            reset(KSRESET_END);
            break;
        case 2:
            state(KSSTATE_PAUSE);
            state(KSSTATE_ACQUIRE);
            state(KSSTATE_STOP);
            collect();
            state(KSSTATE_ACQUIRE);
            state(KSSTATE_PAUSE);
            state(KSSTATE_RUN);
            break;
        default:
            break;
        }
    }
    state(KSSTATE_STOP);
    collect();
    EXPECT_EQ(capture.InFlight(), 0u) << "frames left after STOP";
    capture.Close();
    stop.store(true);
    render.join();

    EXPECT_GT(captured, 0u) << "no frame was ever filled";
    EXPECT_EQ(bad, 0u) << "captured frames that do not hold the device's counter";
    EXPECT_GT(played.load(), 0u);
    std::printf("%llu frames captured, %llu emptied, %llu rendered\n",
                static_cast<unsigned long long>(captured), static_cast<unsigned long long>(emptied),
                static_cast<unsigned long long>(played.load()));
}

} // namespace
