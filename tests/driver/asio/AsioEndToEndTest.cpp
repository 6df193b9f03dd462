// A host loop on the half events against the booted machine: what it writes into the output
// halves reaches the device bit-exact, and the channel never reaches past the mapped buffers,
// whether the buffer size exceeds them, they are unmapped mid-stream, the handle closes or the
// device is pulled out.
#include "sim/machine/OutputVariant.h"
#include "tests/driver/asio/AsioFixture.h"

namespace {

using namespace AsioTest;

struct EndToEndCase {
    ULONG frames;
    UCHAR channels; // 4: the product; else the high-speed variant with that many outputs
};
void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.frames << " frames, " << int{c.channels} << " outputs";
}

class AsioEndToEndTest : public AsioHostLoop, public ::testing::WithParamInterface<EndToEndCase> {
protected:
    void SetUp() override {
        if (GetParam().channels == 4) {
            AsioHostLoop::SetUp();
            return;
        }
        MachineFixture::SetUp();
        variant_.emplace(GetParam().channels);
        Boot(variant_->Options());
    }

private:
    std::optional<MachineSim::OutputVariant> variant_; // outlives the machine, shut down earlier
};

INSTANTIATE_TEST_SUITE_P(BufferSizes, AsioEndToEndTest,
                         ::testing::Values(EndToEndCase{512, 4}, EndToEndCase{4096, 4},
                                           EndToEndCase{512, 20}, EndToEndCase{4096, 20}),
                         [](const auto& info) {
                             const EndToEndCase& c = info.param;
                             return std::to_string(c.frames) + "Frames" +
                                    (c.channels == 4 ? "" : std::to_string(c.channels) + "Outputs");
                         });

TEST_P(AsioEndToEndTest, ARampWrittenIntoTheHalvesReachesTheDeviceBitExact) {
    const ULONG frames = GetParam().frames;
    const ULONG channels = GetParam().channels;
    HANDLE sizer = OpenControl();
    ASSERT_EQ(SetDeviceBufferSize(sizer, frames), ERROR_SUCCESS);
    Stream s = OpenStream(true, frames, false, channels);
    ULONG64 next = 0;
    ASSERT_NO_FATAL_FAILURE(StartServing(s, next));
    const int halves = frames >= 4096 ? 4 : 12;
    Serve(s, halves, next);
    // The device has played all but the last two halves handed over, less its lead.
    const ULONG64 played = next - 2 * frames - 1024;
    const UCHAR endpoint = PlaybackEndpoint();
    ASSERT_NE(endpoint, 0);
    const LONG64 at = machine->Tavrin().Log().FindSequence(endpoint, 0, Expected(played, 0));
    ASSERT_GE(at, 0) << "channel 0's frames are not in the OUT log";
    const std::vector<std::vector<LONG>> decoded = machine->Tavrin().Log().Decode(endpoint);
    ASSERT_EQ(decoded.size(), channels);
    for (ULONG c = 0; c < channels; ++c) {
        ASSERT_GE(decoded[c].size(), static_cast<size_t>(at + played));
        const std::vector<LONG> got(decoded[c].begin() + at, decoded[c].begin() + at + played);
        EXPECT_EQ(got, Expected(played, c)) << "channel " << c;
    }
    EXPECT_EQ(Status(s.handle), 0u);
}

class AsioMemorySafetyTest : public AsioHostLoop {};

// The global size is 1024 while the handle maps halves of 256 frames: every transfer stays within
// the 256 (a guard page follows each buffer), and the halves still alternate at 256 frames.
TEST_F(AsioMemorySafetyTest, ABufferSizeAboveTheMappedFramesNeverReachesPastTheMapping) {
    HANDLE sizer = OpenControl();
    ASSERT_EQ(SetDeviceBufferSize(sizer, 1024), ERROR_SUCCESS);
    Stream s = OpenStream(true, 256, true);
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->SubPeriodFrames(), 256u);
    ULONG64 next = 512;
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    ULONG64 previous = channel->SamplePosition();
    for (int i = 0; i < 8; ++i) {
        Serve(s, 1, next);
        EXPECT_EQ(channel->SamplePosition() - previous, 256u);
        previous = channel->SamplePosition();
    }
    EXPECT_EQ(Status(s.handle), 0u);
}

// Unmapping a running stream's outputs removes the client before the pages are unlocked; the
// buffers can then be freed while the device keeps streaming.
TEST_F(AsioMemorySafetyTest, UnmappingWhileStreamingLeavesNothingLockedOrInUse) {
    const size_t before = LockedMdls();
    Stream s = OpenStream(true, 512, true);
    ULONG64 next = 512;
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    Serve(s, 3, next);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdls(), before);
    ULONG running = 1;
    ASSERT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 0u);
    s.outputs.reset(); // unmapped from the process: any later access faults
    machine->Settle(50);
    EXPECT_EQ(NextHalf(s, 50), -1);
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
}

TEST_F(AsioMemorySafetyTest, ClosingWhileStreamingReleasesEverything) {
    const size_t before = LockedMdls();
    Stream s = OpenStream(true, 512, true);
    ULONG64 next = 512;
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    Serve(s, 3, next);
    CloseControl(s.handle);
    machine->Settle();
    EXPECT_EQ(LockedMdls(), before);
    EXPECT_FALSE(Context()->IsAsioRunning());
    s.outputs.reset();
    machine->Settle(50);
}

// A test stopped by a failed assertion returns with its stream running: the stream's handle
// closes before its buffers go, so that the driver has let go of them when they are unmapped.
TEST_F(AsioMemorySafetyTest, AStreamLeftRunningLetsGoOfItsBuffersBeforeTheyGo) {
    const size_t before = LockedMdls();
    {
        Stream s = OpenStream(true, 512, true);
        ULONG64 next = 512;
        ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
        Serve(s, 2, next);
        ASSERT_TRUE(Context()->IsAsioRunning());
    }
    EXPECT_FALSE(Context()->IsAsioRunning());
    EXPECT_EQ(LockedMdls(), before);
    machine->Settle(50); // the device plays on, reading no host memory
}

// Pulled out mid-stream: the handle's notification event is set, streaming requests fail, and
// closing the handle afterwards releases the pages.
TEST_F(AsioMemorySafetyTest, ASurpriseRemovalWhileStreamingEndsCleanly) {
    const size_t before = LockedMdls();
    Stream s = OpenStream(true, 512, true);
    HANDLE notify = NewEvent();
    UaNotifyEvent record{};
    record.Handle64 = reinterpret_cast<ULONG_PTR>(notify);
    ASSERT_EQ(Set(s.handle, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record), ERROR_SUCCESS);
    ULONG64 next = 512;
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    Serve(s, 3, next);
    machine->Unplug();
    EXPECT_TRUE(Signalled(notify));
    EXPECT_EQ(Report(s, 0), ErrorOf(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ErrorOf(STATUS_UNSUCCESSFUL));
    UaAsioPosition position{};
    EXPECT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_POSITION, position),
              ErrorOf(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(NextHalf(s, 50), -1);
    CloseControl(s.handle);
    machine->Settle();
    EXPECT_EQ(LockedMdls(), before);
    EXPECT_FALSE(machine->DriverLoaded());
}

} // namespace
