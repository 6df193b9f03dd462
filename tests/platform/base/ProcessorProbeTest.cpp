// The processor probe: a thread on each processor the process may run on, each reporting every
// wake to the wake journal.
#include "platform/base/ProcessorProbe.h"
#include "platform/base/WakeJournal.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <thread>

namespace plat {
namespace {

TEST(ProcessorProbeTest, EachProcessorOfTheProcessIsWatchedAndEachWakeReported) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    WakeJournal::Start(1'000'000'000);
    {
        ProcessorProbe probe;
        if (probe.Processors() == 0)
            GTEST_SKIP() << "the system refuses real-time scheduling";
        EXPECT_EQ(probe.Processors(), static_cast<size_t>(CPU_COUNT(&allowed)));
        const auto wakes = [] {
            return WakeJournal::Totals()[static_cast<size_t>(WakeSource::Processors)].wakes;
        };
        // The probes preempt this thread on every processor, so a yielding wait costs them nothing.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wakes() < 10 * probe.Processors() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        EXPECT_GE(wakes(), 10 * probe.Processors());
    }
    WakeJournal::Stop();
}

} // namespace
} // namespace plat
