// Once a stream runs, nothing on its path allocates: the bus's frame work, the device, the
// transport's completions and resubmissions (master, slave and feedback transfers) all reuse what
// the start set up, as hardware and a DISPATCH_LEVEL completion path do.
#include "tests/driver/usb/TransportFixture.h"
#include "tests/support/HeapCount.h"

#include <gtest/gtest.h>

using namespace TransportTest;
using TavrinSim::TavrinConfig;

namespace {

class StreamAllocationTest : public TransportFixture {
protected:
    void TearDown() override {
        if (transport) {
            transport->StopStreaming();
            transport->Unconfigure();
        }
        TransportFixture::TearDown();
    }
};

TEST_F(StreamAllocationTest, AStreamThatRunsAllocatesNothingFrameAfterFrame) {
    if (!TestSupport::HeapCount::Available())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds only";
    struct Case {
        const char* name;
        TavrinConfig config;
        UsbProductRecord record;
    };
    auto bounded = [](TavrinConfig config) {
        config.outLogWindow = 8; // the oracle keeps a ring: its own storage is reused too
        return config;
    };
    const Case cases[] = {
        {"playback master with explicit feedback", bounded(TavrinConfig::Product()),
         kProductRecord},
        {"capture master, playback slave and feedback",
         bounded(TavrinConfig::WithCapture(3)),
         {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1}},
        {"high speed", bounded(TavrinConfig::HighSpeed()), kProductRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.config);
        context.lower = context.pdo; // the tap logs every URB; the stream goes to the bus itself
        ASSERT_EQ(transport->Configure(&c.record), STATUS_SUCCESS);
        ASSERT_EQ(transport->IsHighSpeed() ? transport->ApplyRate(48000, true)
                                           : transport->SetRate(48000, true),
                  STATUS_SUCCESS);
        transport->SetLatenessAllowance(3);
        transport->SetWantedSamplesPerTransfer(1);
        ASSERT_TRUE(NT_SUCCESS(transport->StartWithCallbacks({}, 0)));
        AdvanceMs(100); // the start-up countdown, slaves started, feedback taken
        const ULONG64 packets = device->Log().PacketCount();
        long long allocations = 0;
        {
            TestSupport::HeapCount count;
            AdvanceMs(200);
            allocations = count.Allocations();
        }
        ASSERT_TRUE(transport->IsStreaming());
        EXPECT_GE(device->Log().PacketCount() - packets, 190u) << "the stream ran";
        EXPECT_EQ(allocations, 0) << "heap allocations in 200 frames of a running stream";
        Unplug();
    }
}

} // namespace
