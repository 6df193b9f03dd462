// The round trip of an ASIO host on a device whose inputs return what it played: an impulse
// written into an output half comes back in an input half, and the frames between the two (in the
// host's own count of frames) are the real round trip. On the stepped clock it is exact, the same
// for every impulse, and it must equal the input and output latencies the driver reports, give or
// take the device's own fixed delay, which the reported latencies cannot know.
#include "sim/machine/LoopbackVariant.h"
#include "tests/driver/asio/AsioFixture.h"

namespace {

using namespace AsioTest;
using MachineSim::LoopbackVariant;

constexpr LONG kImpulse = 0x40000000; // passes the 16-bit outputs and 24-bit inputs whole
constexpr int kImpulses = 6;

class AsioLoopbackTest : public AsioFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    static constexpr ULONG kDelayMs = 1;

    void SetUp() override {
        MachineFixture::SetUp();
        Boot(variant_.Options());
    }

    // The host frames at which impulses go out: one every `spacing` frames, each at another
    // place within its half.
    static std::vector<ULONG64> ImpulseFrames(ULONG half) {
        std::vector<ULONG64> frames;
        const ULONG64 spacing = std::max<ULONG64>(4096, 8 * half);
        for (int i = 0; i < kImpulses; ++i)
            frames.push_back(spacing * (i + 1) + (i * 37 + 5) % half);
        return frames;
    }

    LoopbackVariant variant_{kDelayMs};
};

TEST_P(AsioLoopbackTest, EveryImpulseComesBackAfterTheReportedLatencies) {
    const ULONG half = GetParam();
    Stream s;
    s.handle = OpenClient(true);
    ASSERT_NE(s.handle, INVALID_HANDLE_VALUE);
    s.inputs = std::make_unique<HostBuffers>(LoopbackVariant::kInputs, half);
    const HostBuffers& inputs = *s.inputs;
    s.outputs = std::make_unique<HostBuffers>(LoopbackVariant::kOutputs, half);
    s.events[0] = NewEvent();
    s.events[1] = NewEvent();
    ASSERT_EQ(SetDeviceBufferSize(OpenControl(), half), ERROR_SUCCESS);
    ASSERT_EQ(MapList(s.handle, KSPROPERTY_UAASIO_INPUT_BUFFERS, BufferList(inputs, true)),
              ERROR_SUCCESS);
    ASSERT_EQ(MapOutput(s.handle, *s.outputs, true), ERROR_SUCCESS);
    ASSERT_EQ(SetEvents(s.handle, s.events[0], s.events[1], true), ERROR_SUCCESS);
    UaAsioLatencies reported{};
    ASSERT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_LATENCIES, reported), ERROR_SUCCESS);

    const std::vector<ULONG64> impulses = ImpulseFrames(half);
    // As a host counts frames: the input half a switch reads and the output half it fills carry
    // the same frames (the sample position of that switch), so an impulse written at output frame
    // n and read at input frame m took m - n frames, buffers included, as the reported latencies
    // count them.
    auto fill = [&](ULONG index, ULONG64 first) {
        for (ULONG c = 0; c < LoopbackVariant::kOutputs; ++c) {
            LONG* samples = s.outputs->Half(c, index);
            for (ULONG f = 0; f < half; ++f)
                samples[f] = c == 0 && std::find(impulses.begin(), impulses.end(), first + f) !=
                                           impulses.end()
                                 ? kImpulse
                                 : 0;
        }
    };
    // As a host starts: half 1 filled before START, half 0 once START has set half 1's event.
    fill(1, 0);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    ASSERT_TRUE(Signalled(s.events[1]));
    fill(0, half);
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);

    // Every switch reads its input half as host input frames and fills the output half it
    // returns with the next host output frames.
    std::vector<ULONG64> found;
    std::vector<LONG> others; // input samples other than silence and the impulse
    ULONG64 next = 2 * static_cast<ULONG64>(half);
    ULONG64 inputFrame = next;
    const ULONG64 end = impulses.back() + 3 * (reported.Input + reported.Output) + 8 * half;
    for (int i = 0; next < end; ++i) {
        const int k = NextHalf(s);
        ASSERT_GE(k, 0) << "half " << i;
        for (ULONG f = 0; f < half; ++f, ++inputFrame) {
            const LONG left = inputs.Half(0, 1 - k)[f];
            const LONG right = inputs.Half(1, 1 - k)[f];
            if (left == kImpulse)
                found.push_back(inputFrame);
            else if (left != 0)
                others.push_back(left);
            if (right != 0)
                others.push_back(right);
        }
        fill(1 - k, next);
        next += half;
        ASSERT_EQ(Report(s, k), ERROR_SUCCESS) << "half " << i;
    }
    EXPECT_EQ(Status(s.handle), 0u);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);

    EXPECT_TRUE(others.empty()) << others.size() << " input samples were neither 0 nor the "
                                << "impulse, the first " << others.front();
    ASSERT_EQ(found.size(), impulses.size()) << "impulses found in the inputs";
    const LONG64 roundTrip = static_cast<LONG64>(found[0] - impulses[0]);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(static_cast<LONG64>(found[i] - impulses[i]), roundTrip) << "impulse " << i;
    const LONG64 expected = static_cast<LONG64>(reported.Input) + reported.Output;
    EXPECT_LE(std::llabs(roundTrip - expected), static_cast<LONG64>(variant_.DelayFrames()))
        << "measured " << roundTrip << ", reported input " << reported.Input << " + output "
        << reported.Output << ", device delay " << variant_.DelayFrames();
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, AsioLoopbackTest, ::testing::Values(64u, 128u, 512u, 4096u),
                         [](const auto& info) { return std::to_string(info.param) + "Frames"; });

} // namespace
