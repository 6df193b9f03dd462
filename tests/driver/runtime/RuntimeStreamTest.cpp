// The runtime's stream against a transport start that breaks part-way: the restart that the broken
// stream asks for brings it back, and the device's stop leaves nothing of what either sent.
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

using namespace RuntimeTest;
using TavrinSim::TavrinConfig;

namespace {

class RuntimeStreamTest : public RuntimeFixture {};

// The start's first transfer completes inside its submission with a bad start frame and the slave
// for it cannot be allocated, which breaks the stream while the other transfers are still to be
// sent, as a removal in the middle of a start does. The start fails, the transport keeps nothing
// of it, and the restart the stream asked for from inside the start is not lost for want of a
// running stream: it starts the stream again.
TEST_F(RuntimeStreamTest, AStartBrokenPartWayIsRestartedAndTheDevicesStopLeavesNothing) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2, 2);
    config.feedbackEndpoint = false;
    PlugRuntime(config, UsbProductRecord{0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1});
    StartDevice(true);
    tap->FailIsoStartFrames(1);
    {
        // The ten transfers of the master come first, then the slaves of the first.
        NtSim::ScopedPoolFault fault(UsbTransferTag, NtSim::FaultPlan::Nth(11));
        ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart), UsbDeviceRuntime::RequestDone);
        AdvanceMs(5); // the start follows the rate programming from a work item
        ASSERT_EQ(NtSim::PoolStats(UsbTransferTag).failures, 1u);
    }
    AdvanceMs(5); // the restart's work item
    EXPECT_TRUE(runtime->StreamingRequested());
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    StopRuntime();
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        EXPECT_EQ(NtSim::PoolStats(tag).liveBlocks, 0u) << NtSim::TagName(tag);
}

} // namespace
