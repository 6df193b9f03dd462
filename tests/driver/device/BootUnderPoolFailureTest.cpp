// The boot under pool failure: failing the n-th pool allocation from the plug-in on, for every n
// until the boot needs none of the allocations from n on, gives a started device or a clean
// failure, and the shutdown after it leaves nothing behind.
#include "tests/driver/MachineFixture.h"

namespace {

using MachineTest::MachineFixture;
using NtSim::FaultPlan;

class BootUnderPoolFailureTest : public MachineFixture {
protected:
    // Boots with the plan and shuts down; whether the device started. A device that did not
    // start has no context left; the shutdown leaves no pool of any tag and nothing else held in
    // the kernel.
    static bool BootWith(const FaultPlan& plan) {
        MachineSim::MachineOptions options;
        options.poolFaults = plan;
        MachineSim::Machine machine(options);
        const bool started = machine.Boot();
        if (!started) {
            EXPECT_EQ(machine.Context(), nullptr) << "a device half added";
        }
        EXPECT_EQ(machine.Shutdown(), "");
        EXPECT_EQ(NtSim::Report(), "");
        return started;
    }
};

TEST_F(BootUnderPoolFailureTest, EveryAllocationOfTheBootFailsCleanly) {
    ULONG failures = 0;
    ULONG64 n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 20000u) << "the boot never stopped needing allocations";
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        if (!BootWith(FaultPlan::Nth(n))) {
            ++failures;
            continue;
        }
        // Started all the same (a failure the device lives with, such as its MIDI queues or a
        // rate it could not program): done once it also starts with every allocation from n on
        // failing.
        if (BootWith(FaultPlan::Calls(n, FaultPlan::LastCall)) || HasFailure())
            break;
    }
    EXPECT_GT(failures, 0u);
    EXPECT_GT(n, 20u) << "the boot allocates more than that";
}

} // namespace
