/*
 * Forwards the simulation controls to the process-wide scheduler and virtual clock and keeps no
 * state of its own. The kernel report is joined here from the pool, MDL, object-reference,
 * remove-lock, scheduler and handle checks.
 */
#include "platform/nt/Sim.h"

#include "platform/base/VirtualClock.h"
#include "platform/nt/Mdl.h"
#include "platform/nt/ObjectRef.h"
#include "platform/nt/RemoveLock.h"
#include "platform/nt/Scheduler.h"
#include "platform/nt/Time.h"

namespace NtSim {

void SetClockMode(ClockMode mode) {
    nt::Scheduler::Instance().SetMode(mode == ClockMode::Stepped ? nt::Scheduler::Mode::Stepped
                                                                 : nt::Scheduler::Mode::RealTime);
}

ClockMode GetClockMode() {
    return nt::Scheduler::Instance().GetMode() == nt::Scheduler::Mode::Stepped
               ? ClockMode::Stepped
               : ClockMode::RealTime;
}

void Advance(std::chrono::nanoseconds duration) {
    // The scheduler takes 100-ns units, and the division drops the remainder: 250 ns becomes 2
    // units, 99 ns becomes 0.
    nt::Scheduler::Instance().Advance(duration.count() / 100);
}

void RunUntilIdle() {
    nt::Scheduler::Instance().RunUntilIdle();
}

LONGLONG Now() {
    return nt::Now();
}

void SetDeadlockGrace(std::chrono::milliseconds grace) {
    nt::Scheduler::Instance().SetDeadlockGrace(grace);
}

void SetPerformanceFrequency(LONGLONG countsPerSecond) {
    plat::VirtualClock::Process().SetPerformanceFrequency(countsPerSecond);
}

std::string Report() {
    std::string report = PoolReport() + LockedMdlReport() + KernelReferenceReport() +
                         RemoveLockReport() + nt::Scheduler::Instance().Report();
    // A count of zero adds no text, so open handles alone decide whether this line appears.
    if (size_t handles = OpenKernelHandles())
        report += std::to_string(handles) + " kernel handle(s) open\n";
    return report;
}

} // namespace NtSim
