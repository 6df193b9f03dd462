// The attribution of each glitch of a real-time run to its cause, from records made up here: the
// host's late switches, the kernel's bursts, the late wakes of kernel and hardware threads, the
// processors' stalls, and what nothing explains.
#include "apps/asio_host/GlitchAttribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace AsioHost {
namespace {

constexpr LONGLONG kHalf = 1'000'000; // 1 ms halves of 48 frames
constexpr std::uint32_t kFrames = 48;
constexpr LONGLONG kFloor = 100'000;

// Switch n woken by the kernel at n halves; on time unless changed.
std::vector<SwitchRecord> OnTime(size_t count) {
    std::vector<SwitchRecord> records;
    for (size_t n = 0; n < count; ++n) {
        const LONGLONG set = static_cast<LONGLONG>(n + 1) * kHalf;
        records.push_back({set, set + 30'000, set + 60'000, 0});
    }
    return records;
}

// The run's input with 48-frame halves, the window of asio_host and these records.
AttributionInput InputOf(const std::vector<SwitchRecord>& switches,
                         const std::vector<plat::LateWake>& wakes) {
    AttributionInput input;
    input.bufferSize = kFrames;
    input.halfNs = kHalf;
    input.switches = &switches;
    input.lateWakes = &wakes;
    input.causeFloorNs = kFloor;
    input.windowNs = 2 * kHalf + 4'000'000;
    input.probePeriodNs = 1'000'000;
    return input;
}

// The attribution of these dropouts (silence the device played).
Attribution OfDropouts(const std::vector<SwitchRecord>& switches,
                       const std::vector<plat::LateWake>& wakes,
                       const std::vector<Discontinuity>& dropouts) {
    AttributionInput input = InputOf(switches, wakes);
    input.dropouts = &dropouts;
    return Attribute(input);
}

struct Case {
    const char* what;
    // Switch 5 (frames 240..287) changed so, when `late`.
    bool late;
    LONGLONG entry; // from its set
    LONGLONG read;  // from its set
    std::vector<plat::LateWake> wakes;
    GlitchCause expected;
    LONGLONG largest;
};

TEST(GlitchAttributionTest, EachDiscontinuityOrTornRunGoesToTheHostTheKernelTheHardwareOrNothing) {
    const LONGLONG set5 = 6 * kHalf;
    const LONGLONG played = set5 + 3 * kHalf; // the device played the gap then
    const std::vector<Case> cases = {
        {"the switch woke after the kernel read its half",
         true,
         1'200'000,
         1'000'000,
         {},
         GlitchCause::HostWokeLate,
         0},
        {"the switch woke after the read while a processor probe was late over most of its wake: "
         "the processors did not run its thread",
         true,
         1'200'000,
         1'000'000,
         {{set5 + 1'100'000, 1'000'000, plat::WakeSource::Processors}},
         GlitchCause::ProcessorsStalled,
         1'200'000},
        {"the switch woke after the read while a processor probe was late (or may have been, from "
         "a probe period before its due time) over less than half of its wake",
         true,
         3'000'000,
         1'000'000,
         {{set5 + 2'900'000, 300'000, plat::WakeSource::Processors}},
         GlitchCause::HostWokeLate,
         0},
        {"the switch woke in time and ran past the read",
         true,
         100'000,
         900'000,
         {},
         GlitchCause::HostRanLong,
         0},
        {"the kernel read the half a moment after the set: its DPC had woken late",
         true,
         20'000,
         50'000,
         {{set5 - 200'000, 2'500'000, plat::WakeSource::KernelDpcs},
          {set5 - 100'000, 150'000, plat::WakeSource::KernelTimers}},
         GlitchCause::KernelLate,
         2'500'000},
        {"no late switch: the bus's frame clock woke late before the gap",
         false,
         0,
         0,
         {{played - 1'000'000, 400'000, plat::WakeSource::BusFrameClock}},
         GlitchCause::HardwareLate,
         400'000},
        {"no late switch: a DPC was done 4 ms after its queueing, just before the gap",
         false,
         0,
         0,
         {{played - 300'000, 4'000'000, plat::WakeSource::KernelDpcsDone}},
         GlitchCause::KernelLate,
         4'000'000},
        {"no late switch: a DPC was done 4 ms after its queueing, its routine returning just after "
         "the gap began",
         false,
         0,
         0,
         {{played + 600'000, 4'000'000, plat::WakeSource::KernelDpcsDone}},
         GlitchCause::KernelLate,
         4'000'000},
        {"no late switch: the frame clock woke late while a processor probe was late over most of "
         "that time: the processors did not run the process",
         false,
         0,
         0,
         {{played - 1'000'000, 2'000'000, plat::WakeSource::BusFrameClock},
          {played - 1'500'000, 1'200'000, plat::WakeSource::Processors}},
         GlitchCause::ProcessorsStalled,
         2'000'000},
        {"no late switch: the frame clock woke late while a processor probe was late over less "
         "than half of that time, but its processor may have stopped a probe period before its "
         "due time, over more than half",
         false,
         0,
         0,
         {{played - 1'000'000, 2'000'000, plat::WakeSource::BusFrameClock},
          {played - 1'800'000, 600'000, plat::WakeSource::Processors}},
         GlitchCause::ProcessorsStalled,
         2'000'000},
        {"no late switch: the frame clock woke late while a processor probe was late over less "
         "than half of that time",
         false,
         0,
         0,
         {{played - 1'000'000, 2'000'000, plat::WakeSource::BusFrameClock},
          {played - 2'200'000, 900'000, plat::WakeSource::Processors}},
         GlitchCause::HardwareLate,
         2'000'000},
        {"no late switch: the frame clock woke 8 ms late while the processor probes were late one "
         "after another, each over less than half of that time but together over all of it: the "
         "processors ran the process only in moments",
         false,
         0,
         0,
         {{played - 1'000'000, 8'000'000, plat::WakeSource::BusFrameClock},
          {played - 7'000'000, 1'500'000, plat::WakeSource::Processors},
          {played - 5'000'000, 1'500'000, plat::WakeSource::Processors},
          {played - 3'000'000, 1'500'000, plat::WakeSource::Processors},
          {played - 1'000'000, 1'500'000, plat::WakeSource::Processors}},
         GlitchCause::ProcessorsStalled,
         8'000'000},
        {"no late switch: a processor probe was late long before the frame clock",
         false,
         0,
         0,
         {{played - 1'000'000, 2'000'000, plat::WakeSource::BusFrameClock},
          {played - 20'000'000, 3'000'000, plat::WakeSource::Processors}},
         GlitchCause::HardwareLate,
         2'000'000},
        {"no late switch: a DPC done late while a processor probe was late stays the kernel's",
         false,
         0,
         0,
         {{played - 300'000, 4'000'000, plat::WakeSource::KernelDpcsDone},
          {played - 300'000, 4'000'000, plat::WakeSource::Processors}},
         GlitchCause::KernelLate,
         4'000'000},
        {"no late switch: only a processor probe was late, no thread of the machine",
         false,
         0,
         0,
         {{played - 1'000'000, 3'000'000, plat::WakeSource::Processors}},
         GlitchCause::Unexplained,
         0},
        {"no late switch and only wakes under the floor, long before or begun after",
         false,
         0,
         0,
         {{played - 1'000'000, kFloor - 1, plat::WakeSource::KernelDpcs},
          {played - 50'000'000, 5'000'000, plat::WakeSource::KernelDpcs},
          {played + 6'000'000, 5'000'000, plat::WakeSource::KernelDpcs}},
         GlitchCause::Unexplained,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SwitchRecord> switches = OnTime(12);
        if (c.late) {
            switches[5].entry = switches[5].set + c.entry;
            switches[5].read = switches[5].set + c.read;
            switches[5].end = std::max(switches[5].entry, switches[5].read) + 10'000;
        }
        const std::vector<Discontinuity> gaps = {{played, 5 * kFrames, 6 * kFrames}};
        // Frames played not as the host wrote them (a half torn between two switches) go where
        // a discontinuity in their half goes.
        for (const bool torn : {false, true}) {
            SCOPED_TRACE(torn ? "a torn run" : "a discontinuity");
            AttributionInput input = InputOf(switches, c.wakes);
            (torn ? input.torn : input.discontinuities) = &gaps;
            const Attribution found = Attribute(input);
            for (size_t cause = 0; cause < kGlitchCauses; ++cause)
                EXPECT_EQ(found.counts[cause],
                          static_cast<GlitchCause>(cause) == c.expected ? 1u : 0u)
                    << "cause " << cause;
            EXPECT_EQ(found.Largest(c.expected), c.largest);
        }
    }
}

// The switch thread slept through the kernel's read of half 5: the switch of half 5 served, 3 ms
// late, a set of its event that a later set had followed, so nothing marked it late, but it found
// that set unserved. The gap the device played is the host's. Behind by less than half a half,
// and with nothing late in the machine, it stays unexplained.
TEST(GlitchAttributionTest, AGapAfterASwitchThatFoundItsThreadBehindIsTheHosts) {
    const LONGLONG played = 9 * kHalf;
    const std::vector<Discontinuity> gaps = {{played, 5 * kFrames, 5 * kFrames}};
    const std::vector<plat::LateWake> wakes;
    for (const auto& [behind, expected] :
         {std::pair<LONGLONG, GlitchCause>{3'000'000, GlitchCause::HostWokeLate},
          std::pair<LONGLONG, GlitchCause>{kHalf / 2 - 1, GlitchCause::Unexplained}}) {
        SCOPED_TRACE(behind);
        std::vector<SwitchRecord> switches = OnTime(12);
        switches[5].unserved = switches[5].entry - behind;
        const Attribution found = OfDropouts(switches, wakes, gaps);
        for (size_t cause = 0; cause < kGlitchCauses; ++cause)
            EXPECT_EQ(found.counts[cause], static_cast<GlitchCause>(cause) == expected ? 1u : 0u)
                << "cause " << cause;
    }
}

// The device plays a half a lead after the kernel read it: a gap in half 5 played 10 ms after the
// set that called for it goes to a DPC done late 3 ms before that set (long before the gap). A
// late wake as long before a gap with no half known stays unexplained.
TEST(GlitchAttributionTest, AGapPlayedALeadAfterItsHalfGoesToALateWakeBeforeTheHalfsSet) {
    const std::vector<SwitchRecord> switches = OnTime(20);
    const LONGLONG set5 = switches[5].set;
    const std::vector<plat::LateWake> wakes = {
        {set5 - 3'000'000, 2'000'000, plat::WakeSource::KernelDpcsDone}};
    const std::vector<Discontinuity> gaps = {{set5 + 10'000'000, 5 * kFrames, 5 * kFrames},
                                             {set5 + 10'000'000, 50 * kFrames, 50 * kFrames}};
    const Attribution found = OfDropouts(switches, wakes, gaps);
    EXPECT_EQ(found.Count(GlitchCause::KernelLate), 1u);
    EXPECT_EQ(found.Largest(GlitchCause::KernelLate), 2'000'000);
    EXPECT_EQ(found.Count(GlitchCause::Unexplained), 1u);
}

TEST(GlitchAttributionTest,
     AMissedHalfIsTheHostsUnlessTheKernelSetItsEventTwiceInABurstOrTheProcessorsStalled) {
    const std::vector<SwitchRecord> switches = OnTime(4);
    const std::vector<MissedHalf> missed = {
        {10 * kHalf, 12 * kHalf},          // two halves apart: the switch thread slept
        {20 * kHalf, 20 * kHalf + 40'000}, // a burst after a late timer
        {30 * kHalf, 30 * kHalf + 40'000}, // a burst nothing explains
        {40 * kHalf, 42 * kHalf},          // the processors stalled while the thread slept
    };
    const std::vector<plat::LateWake> wakes = {
        {20 * kHalf - 10'000, 3'000'000, plat::WakeSource::KernelTimers},
        {42 * kHalf - 100'000, 1'500'000, plat::WakeSource::Processors}};
    AttributionInput input = InputOf(switches, wakes);
    input.missed = &missed;
    const Attribution found = Attribute(input);
    EXPECT_EQ(found.Count(GlitchCause::HostWokeLate), 1u);
    EXPECT_EQ(found.Count(GlitchCause::KernelLate), 1u);
    EXPECT_EQ(found.Largest(GlitchCause::KernelLate), 3'000'000);
    EXPECT_EQ(found.Count(GlitchCause::ProcessorsStalled), 1u);
    EXPECT_EQ(found.Count(GlitchCause::Unexplained), 1u);
    EXPECT_EQ(found.Count(GlitchCause::HostRanLong) + found.Count(GlitchCause::HardwareLate), 0u);
}

// The switch thread slept through the set of half 5 (event 1 at 6 ms) and woke only after event 1
// was set again for half 7 (8 ms); event 0 was set for half 6 late, 300 us before that. The
// switch of half 5 found its set unserved and the switch of half 6 ended after the kernel read
// its half: the host's, although the kernel gave half 6 less than half a half. The same bunched
// sets with the thread awake, and nothing late, stay unexplained.
TEST(GlitchAttributionTest, ALateSwitchOrMissedHalfInABurstIsTheHostsWhenItsThreadWasBehind) {
    const LONGLONG set6 = 8 * kHalf - 300'000;
    const LONGLONG set7 = 8 * kHalf;
    const std::vector<MissedHalf> missed = {{6 * kHalf, set7}, {set6 - 40'000, set6}};
    const std::vector<Discontinuity> gaps = {{set7, 5 * kFrames, 7 * kFrames}};
    const std::vector<plat::LateWake> wakes;
    for (const bool behind : {true, false}) {
        SCOPED_TRACE(behind ? "the switch thread slept through half 5" : "the thread was awake");
        std::vector<SwitchRecord> switches = OnTime(12);
        if (behind) {
            // Half 5's switch, woken after the set of half 7, took that set for its own.
            switches[5] = {set7, set7 + 15'000, set7 + 20'000, 0, 6 * kHalf};
            switches[6] = {set6, set7 + 22'000, set7 + 24'000, set7, 0};
        } else {
            switches[5] = {6 * kHalf, 6 * kHalf + 30'000, 6 * kHalf + 60'000, 0, 0};
            switches[6] = {set6, set6 + 30'000, set7 + 10'000, set7, 0};
        }
        for (size_t n = 7; n < switches.size(); ++n)
            switches[n] = {set7 + static_cast<LONGLONG>(n - 6) * kHalf,
                           set7 + static_cast<LONGLONG>(n - 6) * kHalf + 30'000,
                           set7 + static_cast<LONGLONG>(n - 6) * kHalf + 60'000, 0, 0};
        AttributionInput input = InputOf(switches, wakes);
        input.discontinuities = &gaps;
        input.missed = behind ? &missed : nullptr;
        const Attribution found = Attribute(input);
        EXPECT_EQ(found.Count(GlitchCause::HostWokeLate), behind ? 3u : 0u);
        EXPECT_EQ(found.Count(GlitchCause::Unexplained), behind ? 0u : 1u);
        EXPECT_EQ(found.Count(GlitchCause::HostRanLong) + found.Count(GlitchCause::KernelLate) +
                      found.Count(GlitchCause::HardwareLate),
                  0u);
    }
}

TEST(GlitchAttributionTest, AGlitchAfterAStallOfTheKernelsSetsGoesToTheLateWakeBeforeTheStall) {
    // Sets every half up to 10 ms, none for 150 ms (the driver restarted the stream), then on.
    std::vector<SwitchRecord> switches = OnTime(10);
    for (size_t n = 0; n < 10; ++n) {
        const LONGLONG set = 160 * kHalf + static_cast<LONGLONG>(n) * kHalf;
        switches.push_back({set, set + 30'000, set + 60'000, 0});
    }
    const std::vector<plat::LateWake> wakes = {
        {9 * kHalf, 3'000'000, plat::WakeSource::KernelDpcs}};
    // A dropout as the stall began is explained by the wake; one at the stall's end and one just
    // after too; one long after the stall is not.
    const std::vector<Discontinuity> dropouts = {{12 * kHalf, 10 * kFrames, 10 * kFrames},
                                                 {160 * kHalf, 11 * kFrames, 11 * kFrames},
                                                 {165 * kHalf, 15 * kFrames, 15 * kFrames},
                                                 {400 * kHalf, 19 * kFrames, 19 * kFrames}};
    const Attribution found = OfDropouts(switches, wakes, dropouts);
    EXPECT_EQ(found.Count(GlitchCause::KernelLate), 3u);
    EXPECT_EQ(found.Largest(GlitchCause::KernelLate), 3'000'000);
    EXPECT_EQ(found.Count(GlitchCause::Unexplained), 1u);
}

} // namespace
} // namespace AsioHost
