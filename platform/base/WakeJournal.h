// The late wakes of the machine's own threads in real time: each thread that stands for the
// kernel (timers, DPCs, work items) or for the hardware (the bus's frame clock) reports how late it
// began the work it was due to do, and the journal keeps every wake later than its floor with the
// monotonic time it ended, so that a program can attribute a glitch to the thread that was late
// before it. Off until a program starts it; recording neither allocates nor locks.
#pragma once

#include "platform/base/Types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plat {

// KernelDpcsDone: a DPC reported as its routine returns, with the time since it was queued: its
// work was done that late. A DPC thread held anywhere on the way (preempted or paused before the
// routine began or in the middle of it, a wait and a run that are each short but long together)
// leaves no late wake otherwise. Processors: the wakes of the processor probe
// (platform/base/ProcessorProbe.h), which does no work of the machine: a late one says that a
// processor did not run the process then.
enum class WakeSource : std::uint8_t {
    KernelTimers,
    KernelDpcs,
    KernelWorkItems,
    BusFrameClock,
    KernelDpcsDone,
    Processors
};
inline constexpr size_t kWakeSources = 6;
// "kernel timers", "kernel DPCs", "kernel work items", "bus frame clock", "kernel DPCs done",
// "processors".
const char* WakeSourceName(WakeSource source);
// The bus's frame clock stands for hardware; the others are the kernel's threads.
inline bool IsHardware(WakeSource source) {
    return source == WakeSource::BusFrameClock;
}

struct LateWake {
    // Monotonic nanoseconds when it was reported: the late work began (KernelDpcsDone: was done).
    // The thread was late from `at - late` to `at`.
    LONGLONG at = 0;
    LONGLONG late = 0; // nanoseconds after its due time
    WakeSource source = WakeSource::KernelTimers;
};

struct WakeTotals {
    std::uint64_t wakes = 0; // every wake reported while started
    std::uint64_t late = 0;  // those later than the floor
    LONGLONG maxLate = 0;    // nanoseconds
};

namespace WakeJournal {

// Clears the journal; from now on it counts the wakes later than `floorNs` and keeps those later
// than `keepFloorNs` too (up to a fixed number; the totals count on beyond it). A keep floor
// above the counting floor lets a long run keep every wake that can be a glitch's cause.
void Start(LONGLONG floorNs, LONGLONG keepFloorNs = 0);
void Stop();
bool Started();
// A wake of `source` that began `lateNs` after its due time (negative: early), now.
void Record(WakeSource source, LONGLONG lateNs);
// A lateness made of two threads' shares (for the bus's frame work: the frame clock's, until it
// queued the work, and the kernel's, until the work was done), now: kept when the two together
// reach the keep floor, under the source of the larger share; counted in no totals, as each
// thread reports its own wakes.
void KeepShares(WakeSource first, LONGLONG firstNs, WakeSource second, LONGLONG secondNs);
// The wakes kept, in the order recorded, and the totals per source.
std::vector<LateWake> Kept();
std::array<WakeTotals, kWakeSources> Totals();
// Monotonic nanoseconds, the journal's time base (that of the kernel's event set times).
LONGLONG Now();

} // namespace WakeJournal

} // namespace plat
