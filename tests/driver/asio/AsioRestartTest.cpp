// A restart of the device's stream, as a host loop on the half events sees it: the channel starts
// the host's stream over at the host's next report of half 1, and that report is the end of the
// host's switch. A half event the kernel sets before the report has returned tells the host that
// the kernel read a half while its switch still ran (a late half the host did not cause).
#include "platform/base/SyncObjects.h"
#include "platform/win32/Handles.h"
#include "tests/driver/asio/AsioFixture.h"

namespace {

using namespace AsioTest;

class AsioRestartTest : public AsioHostLoop, public ::testing::WithParamInterface<ULONG> {
protected:
    // The kernel's sets of both half events so far.
    static ULONG64 KernelSets(const Stream& s) {
        ULONG64 sets = 0;
        for (HANDLE event : s.events) {
            plat::Ref<plat::EventObject> object = plat::ReferenceHandle<plat::EventObject>(event);
            if (!object) {
                ADD_FAILURE() << "a half event of the stream is not an event";
                continue;
            }
            sets += object->KernelSetCount();
        }
        return sets;
    }
};

INSTANTIATE_TEST_SUITE_P(BufferSizes, AsioRestartTest, ::testing::Values(64u, 128u, 512u));

TEST_P(AsioRestartTest, TheHostsReportThatCarriesOutARestartReturnsBeforeTheKernelReadsAHalf) {
    const ULONG frames = GetParam();
    HANDLE sizer = OpenControl();
    ASSERT_EQ(SetDeviceBufferSize(sizer, frames), ERROR_SUCCESS);
    Stream s = OpenStream(true, frames, false);
    ULONG64 next = 0;
    ASSERT_NO_FATAL_FAILURE(StartServing(s, next));
    ASSERT_NO_FATAL_FAILURE(Serve(s, 8, next));
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    channel->StatusChanged(nullptr, StreamClientListener::StatusRestart);

    // The host serves each event as it comes; the clock stands still while it reports, so the
    // kernel sets no event during a report but the restart's own.
    int restartedAt = -1;
    ULONG64 restartFirst = 0; // the first frame of the half reported as the restart came
    for (int i = 0; i < 24; ++i) {
        const int k = NextHalf(s);
        ASSERT_GE(k, 0) << "half " << i;
        const ULONG64 first = next;
        Fill(s, 1 - k, next);
        next += frames;
        const ULONG64 before = KernelSets(s);
        ASSERT_EQ(Report(s, k), ERROR_SUCCESS) << "half " << i;
        EXPECT_EQ(KernelSets(s), before)
            << "the kernel moved on inside report " << i << " (of half " << 1 - k << ")";
        if (restartedAt < 0 && channel->SamplePosition() == 0) {
            restartedAt = i;
            restartFirst = first;
        }
    }
    // The restart came with the first report of half 1, and the stream went on: every half since
    // was reported before the kernel moved into it.
    EXPECT_LE(restartedAt, 1);
    EXPECT_GE(restartedAt, 0);
    EXPECT_EQ(Status(s.handle), 0u);
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    // The device played on from the half the restart came with, in every channel, without a step.
    const UCHAR endpoint = PlaybackEndpoint();
    ASSERT_NE(endpoint, 0);
    for (UCHAR c = 0; c < s.outputs->Channels(); ++c) {
        std::vector<LONG> expected;
        for (ULONG64 n = restartFirst; n < restartFirst + 6 * frames; ++n)
            expected.push_back(DeviceSample(n, c));
        EXPECT_GE(machine->Tavrin().Log().FindSequence(endpoint, c, expected), 0)
            << "channel " << int{c};
    }
    CloseHandle(sizer);
}

} // namespace
