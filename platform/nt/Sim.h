// Control of the simulated kernel, for tests and the simulated machine: the clock mode and the
// turns of the stepped clock, the kernel report, fault plans, the OS version and the PnP manager.
//
// Execution model (platform/nt/Scheduler.h): in stepped mode nothing happens until the driving
// thread calls Advance or RunUntilIdle or waits in the kernel; each of those runs DPCs, work items
// and due timers in turns, in a fixed order, so a run repeats exactly. In real-time mode the DPC
// thread, the work-queue threads and the clock's timer thread run by themselves.
#pragma once

#include "platform/nt/FaultSites.h"
#include "platform/nt/Pnp.h"
#include "platform/nt/PoolControl.h"
#include "platform/nt/Version.h"

#include <chrono>
#include <string>

namespace NtSim {

enum class ClockMode { RealTime, Stepped };

// Switches the clock and the kernel's threads; only while no DPC or work item is queued or
// running. The caller becomes the driving thread of the stepped clock.
void SetClockMode(ClockMode mode);
ClockMode GetClockMode();

// Stepped: runs everything that falls due until `duration` from now, then everything runnable at
// that time, and returns with the clock there. Real time: sleeps that long.
void Advance(std::chrono::nanoseconds duration);
// Stepped: runs everything runnable now (DPCs, work items, waits that were satisfied, timers due
// now); the clock does not move. Real time: waits until no DPC or work item is queued or running.
void RunUntilIdle();
// Interrupt time: 100-ns units since the clock started.
LONGLONG Now();
// How long a wait on the driving thread that nothing can satisfy waits for other threads (in
// real time) before the run stops as a deadlock. 2 s by default.
void SetDeadlockGrace(std::chrono::milliseconds grace);
// The performance counter's frequency (10 MHz by default), shared with user mode.
void SetPerformanceFrequency(LONGLONG countsPerSecond);

// What drivers still hold: live pool per tag with the first allocation sites, locked MDLs,
// kernel references to objects, remove-lock holders, armed timers, queued DPCs and work items
// (and running ones), open kernel handles. Empty when nothing is held.
std::string Report();

} // namespace NtSim
