// What the host's checker makes of the frames the device played: a half torn between two of the
// host's switches (channel 0 already from the later one, the other channels still from the switch
// two halves before, which wrote the same buffer) is a run of mismatched frames, kept with the time
// it played for the glitch attribution, and no discontinuity; silence once the host's frames began
// is a dropout, whether the host's frames come back or the stream ends in it.
#include "apps/asio_host/OutLogChecker.h"
#include "apps/asio_host/HostPattern.h"
#include "platform/base/WakeJournal.h"
#include "sim/tavrin/SampleFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace AsioHost {
namespace {

constexpr std::uint32_t kChannels = 4;
constexpr std::uint64_t kHalf = 64;
constexpr ULONG kPacketFrames = 48;
constexpr TavrinSim::SampleFormat kFormat{kChannels, 3, 24};

// The frames the device plays for halves [0, halves): each as the host wrote it, except the torn
// halves, whose channels after 0 hold what the host wrote two halves before.
std::vector<UCHAR> Played(std::uint64_t halves, const std::vector<std::uint64_t>& torn) {
    std::vector<UCHAR> bytes(halves * kHalf * kFormat.FrameBytes());
    for (std::uint64_t n = 0; n < halves * kHalf; ++n) {
        const bool isTorn = std::find(torn.begin(), torn.end(), n / kHalf) != torn.end();
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            const std::uint64_t written = isTorn && c > 0 ? n - 2 * kHalf : n;
            TavrinSim::EncodeSample(bytes.data() + n * kFormat.FrameBytes() + c * kFormat.subframe,
                                    Narrowed(PatternSample(written, c), kFormat.bits), kFormat);
        }
    }
    return bytes;
}

TEST(OutLogCheckerTest, EachHalfTornBetweenTwoSwitchesIsARunOfMismatchedFramesKeptWithItsTime) {
    const std::vector<std::uint64_t> torn = {4, 7};
    const std::vector<UCHAR> bytes = Played(10, torn);
    OutLogChecker checker;
    checker.Begin(kChannels, 8);
    // Each packet is checked at the time the checker reads; the torn halves' first frames are in
    // the packets that begin at frames 240 and 432.
    std::vector<std::pair<LONGLONG, LONGLONG>> checked; // the times around each packet's check
    const ULONG packetBytes = kPacketFrames * kFormat.FrameBytes();
    for (ULONG at = 0; at < bytes.size(); at += packetBytes) {
        const LONGLONG before = plat::WakeJournal::Now();
        checker.Check({0, 0, 1, 1, 0, kFormat, bytes.data() + at,
                       std::min<ULONG>(packetBytes, static_cast<ULONG>(bytes.size() - at))});
        checked.emplace_back(before, plat::WakeJournal::Now());
    }
    const OutLogChecker::Totals totals = checker.Result();
    EXPECT_EQ(totals.mismatched, 2 * kHalf);
    EXPECT_EQ(totals.tornRuns, 2u);
    EXPECT_EQ(totals.discontinuities, 0u);
    EXPECT_EQ(totals.verified, 8 * kHalf);
    const std::vector<Discontinuity> runs = checker.TornRuns();
    ASSERT_EQ(runs.size(), 2u);
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        const std::uint64_t first = torn[r] * kHalf;
        EXPECT_EQ(runs[r].expected, first);
        EXPECT_EQ(runs[r].found, first);
        const auto& [before, after] = checked[first / kPacketFrames];
        EXPECT_GE(runs[r].at, before);
        EXPECT_LE(runs[r].at, after);
    }
}

// Each packet of the frames, in order, checked now.
void CheckAll(OutLogChecker& checker, const std::vector<UCHAR>& bytes) {
    const ULONG packetBytes = kPacketFrames * kFormat.FrameBytes();
    for (ULONG at = 0; at < bytes.size(); at += packetBytes)
        checker.Check({0, 0, 1, 1, 0, kFormat, bytes.data() + at,
                       std::min<ULONG>(packetBytes, static_cast<ULONG>(bytes.size() - at))});
}

TEST(OutLogCheckerTest, SilenceAfterTheHostsFirstFrameIsADropoutEvenWhenTheStreamEndsInIt) {
    struct Case {
        const char* what;
        std::uint64_t from, to; // frames played as silence instead of the host's
        std::uint64_t dropouts;
        std::uint64_t due; // the host frame due when the silence began
    };
    const std::uint64_t frames = 10 * kHalf;
    const Case cases[] = {
        {"silence before the host's first frame is the stream's start", 0, 100, 0, 0},
        {"silence inside the stream, the host's frames after it", 200, 300, 1, 200},
        {"silence from frame 328 to the stream's end", 328, frames, 1, 328},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UCHAR> bytes = Played(10, {});
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(c.from * kFormat.FrameBytes()),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.to * kFormat.FrameBytes()), 0);
        OutLogChecker checker;
        checker.Begin(kChannels, 8);
        const LONGLONG before = plat::WakeJournal::Now();
        CheckAll(checker, bytes);
        checker.End();
        const OutLogChecker::Totals totals = checker.Result();
        EXPECT_EQ(totals.dropouts, c.dropouts);
        EXPECT_EQ(totals.silentAfterStart, c.dropouts > 0 ? c.to - c.from : 0);
        const std::vector<Discontinuity> dropouts = checker.Dropouts();
        ASSERT_EQ(dropouts.size(), c.dropouts);
        if (c.dropouts > 0) {
            EXPECT_EQ(dropouts[0].expected, c.due);
            EXPECT_EQ(dropouts[0].found, c.due);
            EXPECT_GE(dropouts[0].at, before);
        }
        // A packet after the end is not checked, nor does it end the dropout a second time.
        CheckAll(checker, Played(12, {}));
        EXPECT_EQ(checker.Result().dropouts, c.dropouts);
    }
}

} // namespace
} // namespace AsioHost
