// A surprise removal while a consumer still reads captured frames. The runtime gathers the
// capture sub-streams of one start frame and runs its cycle when the last of them completes, so
// an earlier sub-stream's buffer is read after that sub-stream's next transfer has gone out in
// the same slot; the removal ends that transfer at once, on the removing thread, and it must
// leave the buffer alone: it carries no frames for anyone.
#include "platform/usb/UsbAudioDescriptors.h"
#include "tests/driver/usb/TransportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace TransportTest;
using TavrinSim::TavrinConfig;

namespace {

// Playback and two capture interfaces, each on its first setting: capture sub-stream 0 is the
// master pipe, sub-stream 1 a slave.
constexpr UsbProductRecord kTwoCaptures = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
constexpr ULONG kFrameBytes = 6; // 2 channels of 24 bits

// Keeps the slave's last buffer as a gathering consumer does; when the master's transfer of the
// same start frame completes, pulls the device out on another thread and only then reads the
// slave's frames, which must still be those it was handed.
class GatheringConsumer {
public:
    explicit GatheringConsumer(UsbSim::UsbBus* bus) : bus(bus) {}

    UsbStreamCallbacks Callbacks() {
        return {nullptr, nullptr, this, OnPeriod, this, nullptr, nullptr};
    }

    std::atomic<bool> removed{false};
    bool intact = true;
    ULONG checkedFrames = 0;

private:
    static void OnPeriod(PVOID context, ULONG start, ULONG frames, ULONG subStream,
                         PVOID captureBuffer, ULONG, ULONG, LONG) {
        static_cast<GatheringConsumer*>(context)->Period(start, frames, subStream,
                                                         static_cast<BYTE*>(captureBuffer));
    }

    void Period(ULONG start, ULONG frames, ULONG subStream, const BYTE* buffer) {
        if (buffer == nullptr || removed.load())
            return;
        if (subStream == 1) {
            held = buffer;
            heldStart = start;
            heldCopy.assign(buffer, buffer + frames * kFrameBytes);
            return;
        }
        // Wait for a start frame whose slave completed first and carried sound.
        if (subStream != 0 || held == nullptr || heldStart != start ||
            std::all_of(heldCopy.begin(), heldCopy.end(), [](BYTE b) { return b == 0; }))
            return;
        removed.store(true);
        std::thread([this] { bus->Unplug(kPort); }).join();
        intact = std::memcmp(held, heldCopy.data(), heldCopy.size()) == 0;
        checkedFrames = static_cast<ULONG>(heldCopy.size() / kFrameBytes);
    }

    UsbSim::UsbBus* bus;
    const BYTE* held = nullptr;
    ULONG heldStart = 0;
    std::vector<BYTE> heldCopy;
};

class CaptureRemovalTest : public TransportFixture {};

TEST_F(CaptureRemovalTest, ARemovalLeavesTheBufferOfGatheredFramesAsItWas) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2, 2);
    config.capturePattern = TavrinSim::CapturePattern::Ramp;
    Plug(config);
    GatheringConsumer consumer(bus.get());
    ASSERT_EQ(transport->Configure(&kTwoCaptures), STATUS_SUCCESS);
    ASSERT_EQ(transport->SetRate(48000, true), STATUS_SUCCESS);
    transport->SetWantedSamplesPerTransfer(1);
    ASSERT_TRUE(NT_SUCCESS(transport->StartWithCallbacks(consumer.Callbacks(), 0)));
    for (int ms = 0; ms < 2000 && !consumer.removed.load(); ++ms)
        AdvanceMs(1);
    ASSERT_TRUE(consumer.removed.load()) << "no start frame came from the slave first";
    AdvanceMs(20);
    EXPECT_GT(consumer.checkedFrames, 0u);
    EXPECT_TRUE(consumer.intact)
        << "the removal's end of the slave's next transfer rewrote the frames being read";
    EXPECT_FALSE(transport->IsStreaming());
    transport->StopStreaming();
    transport->Unconfigure();
}

} // namespace
