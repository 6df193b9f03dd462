// The loopback round trip counts only clean halves (every sample with the pattern, one round trip
// within the half and across the boundary with the half before), and is the settled stream's: up
// to the first half after it that is not clean; the clean halves after that are counted apart.
#include "apps/asio_host/RoundTripMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace AsioHost {
namespace {

constexpr std::int32_t kFrames = 64;

// What input 0 holds in one half: per sample, the round trip it carries (frames from the host
// frame that wrote it), or -1 for silence.
using Half = std::vector<int>;

Half Steady(int trip) {
    return Half(kFrames, trip);
}

Half Silent() {
    return Half(kFrames, -1);
}

// The first `at` samples with one round trip, the rest with another.
Half Step(int before, int after, int at) {
    Half half(kFrames, after);
    std::fill(half.begin(), half.begin() + at, before);
    return half;
}

// Feeds the halves from host frame `first` on, as the switches count them.
RoundTripMeter::Result Measure(const std::vector<Half>& halves, std::uint64_t first = 0) {
    RoundTripMeter meter;
    std::vector<std::int32_t> input(kFrames);
    for (const Half& half : halves) {
        for (std::int32_t i = 0; i < kFrames; ++i) {
            const std::uint64_t frame = first + static_cast<std::uint64_t>(i);
            input[i] = half[i] < 0
                           ? 0
                           : static_cast<std::int32_t>(
                                 (static_cast<std::uint32_t>(frame - half[i]) & 0xFFFF) << 16 | 1);
        }
        meter.Half(input.data(), kFrames, first);
        first += kFrames;
    }
    return meter.Finish();
}

std::vector<Half> Repeat(const Half& half, int count) {
    return std::vector<Half>(static_cast<size_t>(count), half);
}

std::vector<Half> Then(std::vector<Half> a, const std::vector<Half>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RoundTripMeterTest, TheSettledStreamsCleanHalvesUpToTheFirstBreakGiveTheRoundTrip) {
    struct Case {
        const char* what;
        std::vector<Half> halves;
        std::uint64_t withPattern, clean;
        bool measured;
        std::uint32_t frames;
        std::uint64_t afterBreak;
        std::uint32_t least, largest;
    };
    const Case cases[] = {
        {"a steady stream: every half after the first", Repeat(Steady(300), 12), 12, 11, true, 300,
         0, 0, 0},
        {"silence, a half the pattern only partly filled, a first whole half of another round "
         "trip, then steady",
         Then({Silent(), Silent(), Step(-1, 290, 40), Steady(290)}, Repeat(Steady(300), 10)), 12, 9,
         true, 300, 0, 0, 0},
        {"a step inside a half: the clean halves after it are apart",
         Then(Then(Repeat(Steady(300), 10), {Step(300, 332, 10)}), Repeat(Steady(332), 6)), 17, 9,
         true, 300, 5, 332, 332},
        {"steps at halves' boundaries: the clean halves after the first are apart",
         Then(Then(Repeat(Steady(300), 10), Repeat(Steady(428), 4)), Repeat(Steady(364), 3)), 17, 9,
         true, 300, 5, 364, 428},
        {"a silent half breaks the stream",
         Then(Then(Repeat(Steady(300), 10), {Silent()}), Repeat(Steady(300), 5)), 15, 9, true, 300,
         4, 300, 300},
        {"an early glitch: too few clean halves before it, not measured",
         Then(Then(Repeat(Steady(300), 5), {Step(300, 332, 10)}), Repeat(Steady(332), 20)), 26, 4,
         false, 300, 19, 332, 332},
        {"too few halves: not measured", Repeat(Steady(300), 8), 8, 7, false, 300, 0, 0, 0},
        {"nothing came back", Repeat(Silent(), 10), 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const RoundTripMeter::Result result = Measure(c.halves);
        EXPECT_EQ(result.withPattern, c.withPattern) << c.what;
        EXPECT_EQ(result.clean, c.clean) << c.what;
        EXPECT_EQ(result.measured, c.measured) << c.what;
        EXPECT_EQ(result.frames, c.frames) << c.what;
        EXPECT_EQ(result.cleanAfterBreak, c.afterBreak) << c.what;
        EXPECT_EQ(result.leastAfterBreak, c.least) << c.what;
        EXPECT_EQ(result.largestAfterBreak, c.largest) << c.what;
    }
}

TEST(RoundTripMeterTest, FramesWrapAtSixteenBits) {
    // From a host frame past 2^16, with a round trip that reaches below frame 0's low bits.
    const RoundTripMeter::Result result = Measure(Repeat(Steady(1000), 10), 0x1FFF0);
    EXPECT_TRUE(result.measured);
    EXPECT_EQ(result.clean, 9u);
    EXPECT_EQ(result.frames, 1000u);
}

} // namespace
} // namespace AsioHost
