// An unexplained glitch is kept with its half and the window searched, and its timeline shows the
// switches around it and the late wakes that overlap the window, probes included, from the glitch.
#include "apps/asio_host/GlitchTimeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace AsioHost {
namespace {

constexpr LONGLONG kHalf = 1'000'000;
constexpr std::uint32_t kFrames = 48;

std::vector<SwitchRecord> OnTime(size_t count) {
    std::vector<SwitchRecord> records;
    for (size_t n = 0; n < count; ++n) {
        const LONGLONG set = static_cast<LONGLONG>(n + 1) * kHalf;
        records.push_back({set, set + 30'000, set + 60'000, 0, 0});
    }
    return records;
}

TEST(GlitchTimelineTest, AnUnexplainedGlitchIsKeptWithItsHalfAndItsTimelineShowsWhatWasAround) {
    const std::vector<SwitchRecord> switches = OnTime(40);
    const LONGLONG played = 24 * kHalf + 500'000;
    // A probe late (no cause alone), a frame clock late under the floor, and a DPC long before.
    const std::vector<plat::LateWake> wakes = {
        {played - 1'000'000, 1'500'000, plat::WakeSource::Processors},
        {played - 2'000'000, 50'000, plat::WakeSource::BusFrameClock},
        {played - 30'000'000, 2'000'000, plat::WakeSource::KernelDpcs}};
    const std::vector<Discontinuity> gaps = {{played, 20 * kFrames, 21 * kFrames}};
    const std::vector<MissedHalf> missed = {{10 * kHalf + 500'000, 10 * kHalf + 540'000}};
    AttributionInput input;
    input.bufferSize = kFrames;
    input.halfNs = kHalf;
    input.switches = &switches;
    input.lateWakes = &wakes;
    input.discontinuities = &gaps;
    input.missed = &missed;
    input.causeFloorNs = 100'000;
    input.windowNs = 2 * kHalf + 4'000'000;
    input.probePeriodNs = 1'000'000;
    const Attribution found = Attribute(input);
    ASSERT_EQ(found.Count(GlitchCause::Unexplained), 2u);
    ASSERT_EQ(found.unexplained.size(), 2u);

    const UnexplainedGlitch& gap = found.unexplained[0];
    EXPECT_EQ(gap.kind, GlitchKind::Discontinuity);
    EXPECT_EQ(gap.at, played);
    EXPECT_EQ(gap.half, 20u);
    // From the window before the set that called for half 20.
    EXPECT_EQ(gap.from, switches[20].set - input.windowNs);
    const std::string text = GlitchTimeline(input, gap);
    EXPECT_EQ(text.rfind("unexplained discontinuity (half 20), times in us from it; window from "
                         "-9500.0\n",
                         0),
              0u)
        << text;
    for (const char* line :
         {"  switch 14: set -9500.0, entry -9470.0, end -9440.0, read none, unserved none\n",
          "  switch 19: set -4500.0,", "  switch 21: set -2500.0,",
          "  switch 24: set +500.0, entry +530.0, end +560.0, read none, unserved none\n",
          "  late processors: due -2500.0, began -1000.0\n",
          "  late bus frame clock: due -2050.0, began -2000.0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const char* absent : {"switch 13:", "switch 25:", "kernel DPCs"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;

    const UnexplainedGlitch& burst = found.unexplained[1];
    EXPECT_EQ(burst.kind, GlitchKind::MissedHalf);
    EXPECT_EQ(burst.at, missed[0].set);
    EXPECT_EQ(burst.half, 10u); // the first switch entered after the set
    EXPECT_EQ(GlitchTimeline(input, burst).rfind("unexplained missed half (half 10)", 0), 0u);
}

} // namespace
} // namespace AsioHost
