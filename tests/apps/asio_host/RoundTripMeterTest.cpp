// The loopback round trip counts only clean halves: after the stream settled, every sample with
// the pattern, one round trip within the half and across the boundary with the half before.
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
    meter.Begin();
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

TEST(RoundTripMeterTest, OnlyHalvesThatContinueASettledStreamCount) {
    struct Case {
        const char* what;
        std::vector<Half> halves;
        std::uint64_t withPattern, clean;
        bool measured;
        std::uint32_t frames, least, largest;
    };
    const Case cases[] = {
        {"a steady stream: every half after the first", Repeat(Steady(300), 12), 12, 11, true, 300,
         300, 300},
        {"silence, then a half the pattern only partly filled, then steady",
         Then({Silent(), Silent(), Step(-1, 300, 40)}, Repeat(Steady(300), 10)), 11, 9, true, 300,
         300, 300},
        {"a step inside a half: it and the half after it do not count",
         Then(Then(Repeat(Steady(300), 5), {Step(300, 332, 10)}), Repeat(Steady(332), 6)), 12, 9,
         true, 332, 300, 332},
        {"a step at a half's boundary: the half after it does not count",
         Then(Repeat(Steady(300), 5), Repeat(Steady(428), 6)), 11, 9, true, 428, 300, 428},
        {"a silent half inside the stream unsettles it",
         Then(Then(Repeat(Steady(300), 5), {Silent()}), Repeat(Steady(300), 5)), 10, 8, true, 300,
         300, 300},
        {"too few clean halves: not measured", Repeat(Steady(300), 8), 8, 7, false, 300, 300, 300},
        {"nothing came back", Repeat(Silent(), 10), 0, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const RoundTripMeter::Result result = Measure(c.halves);
        EXPECT_EQ(result.withPattern, c.withPattern) << c.what;
        EXPECT_EQ(result.clean, c.clean) << c.what;
        EXPECT_EQ(result.measured, c.measured) << c.what;
        EXPECT_EQ(result.frames, c.frames) << c.what;
        EXPECT_EQ(result.least, c.least) << c.what;
        EXPECT_EQ(result.largest, c.largest) << c.what;
    }
}

TEST(RoundTripMeterTest, TheShareIsOfTheCleanHalvesAndFramesWrapAtSixteenBits) {
    // 4 clean halves at 300, 5 at 332; from a host frame past 2^16.
    const RoundTripMeter::Result result = Measure(
        Then(Then(Repeat(Steady(300), 5), {Step(300, 332, 10)}), Repeat(Steady(332), 6)), 0x1FFF0);
    EXPECT_EQ(result.clean, 9u);
    EXPECT_EQ(result.frames, 332u);
    EXPECT_DOUBLE_EQ(result.share, 5.0 / 9.0);
}

} // namespace
} // namespace AsioHost
