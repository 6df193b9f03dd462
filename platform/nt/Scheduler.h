// The kernel's execution model: one DPC thread, the delayed work queue's threads, the armed
// timers, and the policy of kernel waits.
//
// Real time: the DPC thread runs queued DPCs at once at DISPATCH_LEVEL; work-queue threads (up to
// eight, added while the others are busy) run work items FIFO at PASSIVE_LEVEL; the clock's own
// thread fires timers; kernel waits block on the monotonic clock.
//
// Stepped: nothing runs by itself. The driving thread (the last to set the stepped mode, call
// Advance or RunUntilIdle, or else the first to wait in the kernel) runs the machine in turns, one
// thread at a time and always in the same order, so runs repeat exactly: first every queued DPC,
// which the driving thread runs itself as the DPC thread (its KTHREAD, at DISPATCH_LEVEL); else the
// work-queue thread whose wait was satisfied or reached its deadline first; else a new work item on
// an idle work-queue thread; else the clock moves to the next due time (or to the wait's deadline)
// and fires what is due there. Work items too run on the driving thread, each on its work-queue
// thread's fiber and as that thread (its KTHREAD and thread id). A turn ends when its thread has
// nothing left or waits: a waiting work item yields its turn and resumes in a later one. A wait on
// the driving thread turns the machine until it is satisfied or reaches its deadline, so a 5-s
// time-out costs no real time; when nothing can satisfy it (nothing runnable, no timer queued, no
// other thread acting for a grace period of real time, or an hour of virtual time passed) the run
// stops as a deadlock listing the waits. Kernel waits on other threads block until satisfied or
// until the driving thread has moved the clock past their deadline.
#pragma once

#include "platform/base/SyncObjects.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/Waitable.h"
#include "platform/nt/Dpc.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/Timer.h"
#include "platform/nt/TurnSignal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace nt {

// An entry of the delayed work queue. `run` is called on a work-queue thread at PASSIVE_LEVEL;
// the entry may be freed by it.
struct WorkEntry {
    WorkEntry* next = nullptr;
    void (*run)(WorkEntry* entry) = nullptr;
    const void* routine = nullptr; // for reports: the driver routine it calls
    const char* kind = "work item";
    LONGLONG queuedAt = 0; // monotonic nanoseconds while the wake journal runs
};

class Scheduler {
public:
    enum class Mode { RealTime, Stepped };

    static Scheduler& Instance();

    plat::WaitPolicy& Policy() { return policy_; }

    // DPCs.
    bool InsertDpc(PRKDPC dpc, PVOID argument1, PVOID argument2);
    void FlushDpcs();
    // The calling thread enters and leaves an interrupt (platform/nt/Interrupt.h).
    void EnterInterrupt();
    void LeaveInterrupt();

    // Timers.
    void InitializeTimer(PKTIMER timer);
    bool ArmTimer(PKTIMER timer, LONGLONG dueInterruptTime, LONG periodMs, PKDPC dpc);
    bool CancelTimer(PKTIMER timer);
    bool TimerArmed(const KTIMER* timer) const;
    LONGLONG TimerDueTime(const KTIMER* timer) const;
    ULONG QueuedDpcCount() const;
    ULONG TimerExpiries(const KTIMER* timer) const;

    // The delayed work queue.
    void QueueWork(WorkEntry* entry);
    bool WorkQueued(const WorkEntry* entry) const;

    // Control (platform/nt/Sim.h).
    void SetMode(Mode mode);
    Mode GetMode() const;
    void Advance(LONGLONG duration);
    void RunUntilIdle();
    void SetDeadlockGrace(std::chrono::milliseconds grace);

    // Stops the run when [block, block + size) holds an armed timer, a queued DPC or work item,
    // or a DPC or work item running on another thread.
    void CheckFree(const void* block, size_t size, const char* call) const;
    // Armed timers, queued DPCs and work items, running and waiting work items; empty when none.
    std::string Report() const;

private:
    struct Worker;
    class KernelWaitPolicy : public plat::WaitPolicy {
    public:
        void Pass(plat::Waiter& waiter, LONGLONG timeout) override;
    };
    enum class Turn { Driver, Dpc, Worker };

    Scheduler() = default;
    void TimerExpired(PKTIMER timer);
    void InsertDpcLocked(PRKDPC dpc, PVOID argument1, PVOID argument2);
    void EnsureDpcThreadLocked();
    void DpcThreadMain();
    // Runs queued DPCs from the head: all of them, or those queued on the interrupt `only`.
    void RunDpcsLocked(std::unique_lock<std::mutex>& lock, const void* only = nullptr);
    WorkEntry* PopWorkLocked();
    Worker* IdleWorkerLocked();
    void WorkerMain(Worker* worker);
    bool RunTurnLocked(std::unique_lock<std::mutex>& lock);
    bool AnythingRunnableLocked() const;
    bool IdleLocked() const;
    // Turns the machine until done() (null: never) or the deadline; kForever for none.
    void Drive(plat::Waiter* waiter, LONGLONG deadline);
    void BecomeDriverLocked(std::unique_lock<std::mutex>& lock);
    bool GraceLocked(std::unique_lock<std::mutex>& lock, plat::Waiter* waiter);
    [[noreturn]] void DeadlockLocked(plat::Waiter* waiter, const char* why) const;
    void PassOnWorker(Worker& worker, plat::Waiter& waiter, LONGLONG timeout);
    void PassPassively(plat::Waiter& waiter, LONGLONG timeout);
    std::string DescribeWaitLocked(const plat::Waiter& waiter) const;

    static constexpr LONGLONG kForever = INT64_MAX;

    mutable std::mutex lock_;
    std::condition_variable driverChanged_; // the driver left, or kernel work appeared
    std::condition_variable dpcWake_;       // real time: a DPC was queued
    TurnSignal dpcTurn_;                    // wakes the DPC thread when the mode changes
    std::condition_variable idleChanged_;   // real time: a thread finished its work
    // Stepped: the DPC thread's record, which the driving thread acts as while it runs DPCs.
    KTHREAD steppedDpc_{0, DISPATCH_LEVEL, KTHREAD::Kind::Dpc};
    KernelWaitPolicy policy_;
    bool stepped_ = false;

    KDPC* dpcHead_ = nullptr;
    KDPC* dpcTail_ = nullptr;
    KDPC* dpcRunning_ = nullptr;
    // Real time: a thread runs the queue (the DPC thread or an interrupt's).
    bool dpcsRunning_ = false;
    bool dpcThreadStarted_ = false;
    KTHREAD* dpcThread_ = nullptr;
    ULONGLONG dpcsInserted_ = 0;
    ULONGLONG dpcsDone_ = 0;
    std::vector<std::pair<ULONGLONG, plat::EventObject*>> flushes_;

    KTIMER* timers_ = nullptr;

    WorkEntry* workHead_ = nullptr;
    WorkEntry* workTail_ = nullptr;
    std::vector<Worker*> workers_;
    ULONGLONG blockOrder_ = 0;

    Turn turn_ = Turn::Driver;
    Worker* turnWorker_ = nullptr;
    DWORD drivingThread_ = 0;
    bool driving_ = false;
    DWORD driver_ = 0; // the thread inside Drive
    std::chrono::milliseconds grace_{2000};
};

} // namespace nt
