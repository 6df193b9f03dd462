// Attributes each glitch of a real-time run to its cause. A glitch is a discontinuity in what the
// device played, a dropout (silence played inside the stream), a torn run (frames played that are
// not what the host wrote, taken as a gap in their half) or a half the kernel completed without a
// buffer switch. The host is the cause when
// its switch for the half (or a neighbour) ended after the kernel had read that half, or never
// came, although the kernel gave it at least half a half's time, or its thread was behind already
// (it had not served a set made half a half or more before; for a gap the device played, the
// switch of the half or a neighbour found such a set when it began): its thread woke after the
// kernel had read the half, or the switch ran long; a thread that slept while the processor probes
// were late over at least half of that time (from the set it was due to serve to its wake, or to
// the next set for a missed half) woke late because the processors stalled. Otherwise the cause is
// one of the machine's own threads that was late shortly before or during it: a kernel thread
// (timers, DPCs, work items) or the simulated hardware (the bus's frame clock), the largest late
// wake whose lateness overlaps the window named; the frame clock late while the processors stalled
// (the processor probes late over at least half of its lateness, stalls that follow one another
// counted together) is the processors', not the simulation's, and a probe's late wake alone
// explains nothing. A gap the device played left the kernel a lead earlier: its window begins
// before the kernel's set that called for its half. A glitch in or just after a stall of the
// kernel's sets longer than the window (the driver restarted the stream) goes to the largest late
// wake from the window before the stall to its end. Else the glitch is unexplained.
#pragma once

#include "platform/base/WakeJournal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace AsioHost {

// One buffer switch as the host saw it, in monotonic nanoseconds.
struct SwitchRecord {
    LONGLONG set = 0;   // the kernel set the event that woke it (0: not known)
    LONGLONG entry = 0; // bufferSwitch began
    LONGLONG end = 0;   // its outputReady returned
    LONGLONG read = 0;  // the kernel read the half it wrote, before `end` (0: not before)
    // The earliest set of its event that no switch served, found by this one: the switch thread
    // was behind since then (0: none).
    LONGLONG unserved = 0;
};

// A half event the kernel set twice before a switch served it: the set no switch served, and the
// set that the next switch of that event served.
struct MissedHalf {
    LONGLONG set = 0;
    LONGLONG next = 0;
};

// A discontinuity: the device played host frame `found` where `expected` was due, at `at`.
struct Discontinuity {
    LONGLONG at = 0;
    std::uint64_t expected = 0;
    std::uint64_t found = 0;
};

// ProcessorsStalled: the bus's frame clock, or the buffer-switch thread, was late while the
// processor probes were late over at least half of that time: the processors did not run the
// process, which no thread of it could help.
enum class GlitchCause {
    HostWokeLate,
    HostRanLong,
    KernelLate,
    HardwareLate,
    ProcessorsStalled,
    Unexplained
};
inline constexpr size_t kGlitchCauses = 6;

// What a glitch was, as the host saw it.
enum class GlitchKind { Discontinuity, Dropout, TornRun, MissedHalf };

// A glitch that nothing explained: when it happened (a missed half: the set no switch served),
// the switch of its half (an index of the switch records; for a missed half the first switch
// entered after the set) and the start of the window searched for a late wake.
struct UnexplainedGlitch {
    GlitchKind kind = GlitchKind::Discontinuity;
    LONGLONG at = 0;
    std::uint64_t half = 0;
    LONGLONG from = 0;
};

struct Attribution {
    std::array<std::uint64_t, kGlitchCauses> counts = {};
    // The glitches counted as unexplained, in the order attributed.
    std::vector<UnexplainedGlitch> unexplained;
    // The largest lateness (nanoseconds) among the late wakes named as causes, per cause.
    std::array<LONGLONG, kGlitchCauses> largest = {};
    std::uint64_t Count(GlitchCause cause) const { return counts[static_cast<size_t>(cause)]; }
    LONGLONG Largest(GlitchCause cause) const { return largest[static_cast<size_t>(cause)]; }
};

struct AttributionInput {
    std::uint32_t bufferSize = 0; // frames per half
    LONGLONG halfNs = 0;          // a half's length
    const std::vector<SwitchRecord>* switches = nullptr;
    const std::vector<Discontinuity>* discontinuities = nullptr;
    const std::vector<Discontinuity>* dropouts = nullptr; // as discontinuities
    const std::vector<Discontinuity>* torn = nullptr;     // runs of mismatched frames, likewise
    const std::vector<MissedHalf>* missed = nullptr;
    const std::vector<plat::LateWake>* lateWakes = nullptr;
    // A late wake counts as a cause from this lateness on, when it began at most `window` before
    // the glitch.
    LONGLONG causeFloorNs = 0;
    LONGLONG windowNs = 0;
    // The processor probe's period: a probe found late had not run since its wake a period before
    // its due time, so its processor may have stopped from then on.
    LONGLONG probePeriodNs = 0;
};

Attribution Attribute(const AttributionInput& input);

} // namespace AsioHost
