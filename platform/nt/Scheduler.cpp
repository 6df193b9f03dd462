/*
 * Runs the DPCs, timers and delayed work items of a kernel on ordinary threads, either in real
 * time or on a virtual clock that moves in steps. In real time the DPC thread, threads leaving an
 * interrupt and a pool of workers empty the two queues. On the stepped clock one driving thread
 * does it all in Drive: it runs DPCs directly and work items on fibers, and steps the clock when
 * nothing can run. A timer's expiry reaches TimerExpired through the clock and queues the timer's
 * DPC. The queues, the timer list, the worker states and the mode are guarded by lock_, which is
 * released while a DPC routine or work item runs.
 */
#include "platform/nt/Scheduler.h"

#include "platform/base/ActAsThread.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/WakeJournal.h"
#include "platform/nt/Checks.h"
#include "platform/nt/Fiber.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/Symbols.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <thread>

namespace nt {

namespace {

using plat::VirtualClock;

// QueueWork starts a further thread only below this count; beyond it, entries stay queued until a
// worker comes free.
constexpr size_t kRealTimeWorkers = 8;
// On the stepped clock a waiting item keeps its worker and fiber, so this bounds the items that
// can wait at once: with 64 of them busy, starting a 65th is a violation.
constexpr size_t kSteppedWorkers = 64;
// An infinite wait on the driving thread that moved the clock this far without being satisfied is
// taken as a deadlock.
constexpr LONGLONG kRunaway = 3600LL * 10'000'000;
// The thread ids of work-queue fibers, above any id the system gives a thread.
constexpr DWORD kFiberIds = 0x40000000;

VirtualClock& Clock() {
    return VirtualClock::Process();
}

// The clock timer is built by placement new in the raw storage inside the KTIMER, so this holds
// only after InitializeTimer; std::launder is needed to reach an object made that way.
plat::ClockTimer* ClockTimerOf(PKTIMER timer) {
    return std::launder(reinterpret_cast<plat::ClockTimer*>(timer->Clock));
}

// Both ranges exclude their end. An object at 0x100 of 0x40 bytes and a block at 0x140 only touch:
// 0x140 < 0x140 is false, so they do not overlap.
bool Overlaps(const void* object, size_t objectSize, const void* block, size_t blockSize) {
    auto o = reinterpret_cast<uintptr_t>(object);
    auto b = reinterpret_cast<uintptr_t>(block);
    return o < b + blockSize && b < o + objectSize;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text at 511 characters and still terminates it, so long reports are
    // joined from several calls.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string DescribeObject(plat::Waitable* object) {
    std::string text = Format("%s %p", object->Type().name, static_cast<void*>(object));
    // Naming the owner lets a deadlock report be followed from a waiting thread to the one it
    // waits for; an owner of 0 means nobody holds the mutex.
    if (object->Is(plat::MutexObject::kType)) {
        DWORD owner = static_cast<plat::MutexObject*>(object)->Owner();
        if (owner)
            text += Format(" (owned by thread %u)", owner);
    }
    return text;
}

// The clock is driven from threads of tests and programs, never from the kernel's own.
void RequireDrivingThread(const char* call) {
    if (CurrentThread().kind != KTHREAD::Kind::Other)
        Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1007, 0, 0,
                  "%s on a kernel thread (a DPC or a work item)", call);
}

// In real time the kernel's threads run in the kernel's scheduling class, above every user-mode
// thread; on the stepped clock they take turns and keep normal scheduling.
class KernelClass {
public:
    explicit KernelClass(const char* role) : role_(role) {}
    // Must run on the thread it is meant for, since it sets the class of the calling thread. It
    // acts only on a change: raised_ starts false, so a first call with stepped true does nothing
    // and one with stepped false raises the thread.
    void Follow(bool stepped) {
        if (stepped == !raised_)
            return;
        raised_ = !stepped;
        const plat::SchedulingClass wanted =
            raised_ ? plat::SchedulingClass::Kernel : plat::SchedulingClass::Normal;
        plat::SetCurrentThreadClass(wanted);
        plat::RecordThreadScheduling(role_, wanted);
    }

private:
    const char* role_;
    bool raised_ = false;
};

// The calling thread's interrupts in real time (InterruptScope), and the record it runs its
// processor's DPCs as. Its address tags the DPCs queued on it.
struct Interrupt {
    // Interrupts may nest; only leaving the outermost one runs DPCs.
    int depth = 0;
    KTHREAD dpcThread{0, DISPATCH_LEVEL, KTHREAD::Kind::Dpc};
};
// Queued DPCs carry this thread-local's address, so LeaveInterrupt clears the tags that are left
// before the outermost interrupt ends; otherwise they could outlive the thread.
thread_local Interrupt interrupt;

} // namespace

// A work-queue thread. In real time its own thread runs the work items; on the stepped clock the
// driving thread runs them on the worker's fiber, as the worker (its KTHREAD and thread id), and a
// wait switches back to the driving thread until the worker's next turn.
struct Scheduler::Worker {
    // A stepped item goes from Assigned to Running, then to Blocked and back for each wait, and
    // ends at Idle. Real-time workers use only Idle and Running, since their waits block the
    // thread itself.
    enum class State { Idle, Assigned, Running, Blocked };

    explicit Worker(int n)
        : index(n), deadline([this] { OnDeadline(); }), fiber(&Worker::FiberMain, this),
          fiberRecord(kFiberIds + static_cast<DWORD>(n)), fiberThread{fiberRecord.id, PASSIVE_LEVEL,
                                                                      KTHREAD::Kind::Worker} {
        // KernelWaitPolicy::Pass finds the worker through this pointer when an item waits.
        fiberThread.worker = this;
    }
    // Called by the clock and takes lock_, so the clock must be stepped with lock_ released. It
    // only sets a flag; a later turn resumes the item.
    void OnDeadline() {
        std::lock_guard lock(Scheduler::Instance().lock_);
        deadlineReached = true;
    }
    static void FiberMain(void* context);
    // The record its work item runs as.
    const KTHREAD* Runner(bool stepped) const { return stepped ? &fiberThread : thread; }

    int index;
    std::condition_variable wake; // real time: work was queued
    TurnSignal turn;              // real time: the mode changed
    KTHREAD* thread = nullptr;    // real time: its own thread
    State state = State::Idle;
    // Set from the moment an item is assigned until its run returns, and read under lock_ by
    // CheckFree and Report.
    WorkEntry* item = nullptr;
    // Valid whenever the state is Blocked, which is why the scans for ready workers use it without
    // a null test.
    plat::Waiter* waiter = nullptr;
    bool deadlineReached = false;
    // Taken from a rising counter at each wait; among ready workers the lowest resumes first.
    ULONGLONG blockedOrder = 0;
    plat::ClockTimer deadline;
    Fiber fiber; // stepped
    // Must stay declared before fiberThread, which is initialized from its id. Worker 3, for
    // example, gets the id 0x40000003.
    plat::ThreadRecord fiberRecord;
    KTHREAD fiberThread;
};

// One fiber serves many items, so it loops for ever. RunTurnLocked sets item before each switch
// that starts a new one, and the switch out at the bottom returns only then.
void Scheduler::Worker::FiberMain(void* context) {
    auto* self = static_cast<Worker*>(context);
    for (;;) {
        WorkEntry* entry = self->item;
        // The entry is not touched after this call, because an item may free its own entry while
        // it runs.
        entry->run(entry);
        {
            std::lock_guard lock(Scheduler::Instance().lock_);
            self->item = nullptr;
            self->state = State::Idle;
        }
        // The lock must be released by now: the driving thread is the same system thread and takes
        // lock_ as soon as it is switched back to.
        self->fiber.SwitchOut();
    }
}

Scheduler& Scheduler::Instance() {
    // Never destroyed: its threads run until the process ends. Its lock is taken by the DPC
    // thread and by callers of every scheduling.
    static Scheduler& scheduler = []() -> Scheduler& {
        auto* made = new Scheduler;
        plat::InheritPriority(made->lock_);
        return *made;
    }();
    return scheduler;
}

// DPCs ---------------------------------------------------------------------------------------

bool Scheduler::InsertDpc(PRKDPC dpc, PVOID argument1, PVOID argument2) {
    std::lock_guard lock(lock_);
    // A non-null DpcData marks a DPC as queued. Queuing it again returns false and leaves the
    // arguments of the first call in place.
    if (dpc->DpcData)
        return false;
    InsertDpcLocked(dpc, argument1, argument2);
    return true;
}

void Scheduler::InsertDpcLocked(PRKDPC dpc, PVOID argument1, PVOID argument2) {
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->DpcData = this;
    dpc->NextDpc = nullptr;
    // Zero means the delay is not being measured; RunDpcsLocked then records nothing.
    dpc->InsertedAt = !stepped_ && plat::WakeJournal::Started() ? plat::WakeJournal::Now() : 0;
    // Tags the DPC for the thread whose interrupt queued it, so that thread runs it on leaving,
    // without a hand-off to the DPC thread.
    dpc->QueuedOn = !stepped_ && interrupt.depth > 0 ? &interrupt : nullptr;
    (dpcTail_ ? dpcTail_->NextDpc : dpcHead_) = dpc;
    dpcTail_ = dpc;
    ++dpcsInserted_;
    EnsureDpcThreadLocked();
    // The driving thread may be sitting in GraceLocked, waiting for another thread to queue
    // something.
    if (stepped_)
        driverChanged_.notify_all();
    else if (!dpc->QueuedOn)
        dpcWake_.notify_one(); // an interrupt's thread runs its own as it leaves the interrupt
}

void Scheduler::EnterInterrupt() {
    ++interrupt.depth;
}

void Scheduler::LeaveInterrupt() {
    if (interrupt.depth == 1) {
        std::unique_lock lock(lock_);
        // The head must be this thread's own and nobody else may be running DPCs. That keeps the
        // queue's order and one DPC at a time; dpcsRunning_ then holds the DPC thread back while
        // RunDpcsLocked drops the lock.
        if (!stepped_ && !dpcsRunning_ && dpcHead_ && dpcHead_->QueuedOn == &interrupt) {
            dpcsRunning_ = true;
            interrupt.dpcThread.id = plat::CurrentThreadId();
            {
                ActAs dpcThread(interrupt.dpcThread);
                RunDpcsLocked(lock, &interrupt);
            }
            dpcsRunning_ = false;
            idleChanged_.notify_all();
        }
        // What is left of its own (behind a DPC queued from elsewhere, or queued while another
        // thread ran DPCs) goes to the DPC thread with the rest.
        for (KDPC* dpc = dpcHead_; dpc; dpc = dpc->NextDpc)
            if (dpc->QueuedOn == &interrupt)
                dpc->QueuedOn = nullptr;
        if (dpcHead_ && !stepped_)
            dpcWake_.notify_one();
    }
    // Lowered last: a DPC queued by one of the routines run above still sees a depth of at least
    // 1, is tagged for this thread and runs in the same loop.
    --interrupt.depth;
}

void Scheduler::EnsureDpcThreadLocked() {
    if (dpcThreadStarted_)
        return;
    dpcThreadStarted_ = true;
    std::thread([this] { DpcThreadMain(); }).detach();
}

// Runs the DPCs in real time; on the stepped clock the driving thread runs them (RunTurnLocked),
// and this thread waits for the mode to change.
void Scheduler::DpcThreadMain() {
    KTHREAD& self = CurrentThread();
    // RequireDrivingThread and CheckFree recognize a DPC by this kind.
    self.kind = KTHREAD::Kind::Dpc;
    self.irql = DISPATCH_LEVEL;
    KernelClass schedulingClass("kernel DPCs");
    std::unique_lock lock(lock_);
    dpcThread_ = &self;
    for (;;) {
        if (stepped_) {
            // SetMode posts the signal while it holds lock_, so waiting with the lock held would
            // keep the mode from ever changing. The loop reads stepped_ again afterwards.
            lock.unlock();
            dpcTurn_.Take();
            lock.lock();
            continue;
        }
        // A DPC at the head queued in an interrupt that has not ended is that interrupt's to run.
        dpcWake_.wait(lock, [&] {
            return stepped_ || (dpcHead_ != nullptr && !dpcHead_->QueuedOn && !dpcsRunning_);
        });
        if (stepped_)
            continue;
        schedulingClass.Follow(false);
        dpcsRunning_ = true;
        RunDpcsLocked(lock);
        dpcsRunning_ = false;
        idleChanged_.notify_all();
    }
}

// Enters and leaves with the lock held but drops it around each routine, so callers must not rely
// on earlier reads of the queue. With only set it stops at the first DPC of another origin: for
// own, own, other, own it runs two, and the last stays behind the other one.
void Scheduler::RunDpcsLocked(std::unique_lock<std::mutex>& lock, const void* only) {
    while (KDPC* dpc = dpcHead_) {
        if (only && dpc->QueuedOn != only)
            break;
        dpcHead_ = dpc->NextDpc;
        if (!dpcHead_)
            dpcTail_ = nullptr;
        dpc->NextDpc = nullptr;
        // Cleared before the routine runs, so that the routine, or another thread meanwhile, can
        // queue the DPC again.
        dpc->DpcData = nullptr;
        dpc->QueuedOn = nullptr;
        dpcRunning_ = dpc;
        // Copied under the lock, since a new InsertDpc during the routine overwrites the arguments
        // in the DPC.
        PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext;
        PVOID argument1 = dpc->SystemArgument1;
        PVOID argument2 = dpc->SystemArgument2;
        // The routine may queue its DPC again.
        const LONGLONG queuedAt = dpc->InsertedAt;
        if (queuedAt != 0)
            plat::WakeJournal::Record(plat::WakeSource::KernelDpcs,
                                      plat::WakeJournal::Now() - queuedAt);
        lock.unlock();
        CallbackCheck check("DPC routine", reinterpret_cast<const void*>(routine), dpc);
        routine(dpc, context, argument1, argument2);
        if (queuedAt != 0)
            plat::WakeJournal::Record(plat::WakeSource::KernelDpcsDone,
                                      plat::WakeJournal::Now() - queuedAt);
        check.Verify();
        lock.lock();
        dpcRunning_ = nullptr;
        ++dpcsDone_;
        // The queue is first in, first out, so a count is enough to tell that every DPC queued
        // before a flush has run.
        for (auto it = flushes_.begin(); it != flushes_.end();) {
            if (it->first <= dpcsDone_) {
                it->second->Set();
                it = flushes_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void Scheduler::FlushDpcs() {
    RequireIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs", nullptr);
    // flushes_ keeps a pointer to this stack object, so the function may not return before
    // RunDpcsLocked has set it; hence the wait without a time-out.
    plat::EventObject done(true, false);
    {
        std::lock_guard lock(lock_);
        if (dpcsDone_ >= dpcsInserted_)
            return;
        // With 5 inserted and 3 done, the flush ends when dpcsDone_ reaches 5; a sixth DPC queued
        // meanwhile does not prolong it.
        flushes_.emplace_back(dpcsInserted_, &done);
    }
    plat::Waitable* objects[] = {&done};
    // The wait goes through the scheduler's own policy, so on the stepped clock the driving thread
    // runs the queued DPCs while it waits here.
    plat::Wait(objects, 1, plat::WaitType::Any, plat::kInfiniteWait, &policy_);
}

// Timers -------------------------------------------------------------------------------------

void Scheduler::InitializeTimer(PKTIMER timer) {
    // The signature tells a timer that already holds a live clock timer from raw memory. The old
    // clock timer is destroyed before a new one is built in the same storage.
    if (timer->Signature == kTimerSignature) {
        if (TimerArmed(timer))
            Violation(TIMER_OR_DPC_INVALID, reinterpret_cast<ULONG_PTR>(timer), 0, 0,
                      "KeInitializeTimer: timer %p is armed", static_cast<void*>(timer));
        std::destroy_at(ClockTimerOf(timer));
    }
    // The callback captures the KTIMER's address, so an initialized timer must not be moved or
    // copied.
    new (timer->Clock) plat::ClockTimer([timer] { Instance().TimerExpired(timer); });
    timer->Signature = kTimerSignature;
    timer->Inserted = 0;
    timer->Signalled = 0;
    timer->Period = 0;
    timer->DueTime = 0;
    timer->Expiries = 0;
    timer->Dpc = nullptr;
    timer->Prev = timer->Next = nullptr;
}

bool Scheduler::ArmTimer(PKTIMER timer, LONGLONG dueInterruptTime, LONG periodMs, PKDPC dpc) {
    std::lock_guard lock(lock_);
    bool wasArmed = timer->Inserted != 0;
    // A timer that is still armed is already in the list; linking it a second time would break the
    // chain. Only its settings and due time are replaced.
    if (!wasArmed) {
        timer->Prev = nullptr;
        timer->Next = timers_;
        if (timers_)
            timers_->Prev = timer;
        timers_ = timer;
    }
    timer->Inserted = 1;
    timer->Signalled = 0;
    timer->Expiries = 0;
    // An absolute time in units of 100 ns, while the period is in milliseconds.
    timer->DueTime = dueInterruptTime;
    timer->Period = periodMs > 0 ? periodMs : 0;
    timer->Dpc = dpc;
    // Scheduled under lock_ so that TimerExpired, which takes the same lock, sees the new DueTime
    // together with the new schedule.
    Clock().Schedule(*ClockTimerOf(timer), dueInterruptTime);
    return wasArmed;
}

// Returns whether the timer was armed: true for a periodic timer that has already expired, false
// for a one-shot timer that has. A DPC queued by an earlier expiry stays queued and still runs.
bool Scheduler::CancelTimer(PKTIMER timer) {
    bool wasInserted;
    {
        // The lock ends before WaitWhileFiring: an expiry under way needs lock_ in TimerExpired,
        // so waiting for it with the lock held would deadlock.
        std::lock_guard lock(lock_);
        wasInserted = timer->Inserted != 0;
        if (wasInserted) {
            (timer->Prev ? timer->Prev->Next : timers_) = timer->Next;
            if (timer->Next)
                timer->Next->Prev = timer->Prev;
            timer->Prev = timer->Next = nullptr;
            timer->Inserted = 0;
            Clock().Cancel(*ClockTimerOf(timer));
        }
    }
    // An expiry on its way on the clock's thread still reads the timer (it finds it cancelled);
    // the caller may free the timer once this returns, as it may once a real cancel returns.
    Clock().WaitWhileFiring(*ClockTimerOf(timer));
    return wasInserted;
}

bool Scheduler::TimerArmed(const KTIMER* timer) const {
    std::lock_guard lock(lock_);
    return timer->Inserted != 0;
}

// Zero means not armed. For a periodic timer this is the next expiry, because TimerExpired moves
// DueTime on.
LONGLONG Scheduler::TimerDueTime(const KTIMER* timer) const {
    std::lock_guard lock(lock_);
    return timer->Inserted ? timer->DueTime : 0;
}

// The DPC now running is not counted, as it has already left the queue.
ULONG Scheduler::QueuedDpcCount() const {
    std::lock_guard lock(lock_);
    ULONG count = 0;
    for (const KDPC* dpc = dpcHead_; dpc; dpc = dpc->NextDpc)
        ++count;
    return count;
}

ULONG Scheduler::TimerExpiries(const KTIMER* timer) const {
    std::lock_guard lock(lock_);
    return timer->Expiries;
}

// Called from the clock without lock_. A one-shot timer leaves the armed list here, while a
// periodic one stays in it and is scheduled again.
void Scheduler::TimerExpired(PKTIMER timer) {
    std::lock_guard lock(lock_);
    LONGLONG now = Clock().Now();
    // A timer cancelled or re-armed for later while this expiry was on its way stays as it is.
    if (!timer->Inserted || now < timer->DueTime)
        return;
    timer->Signalled = 1;
    ++timer->Expiries;
    LONGLONG due = timer->DueTime;
    if (timer->Period > 0) {
        // Periods that have gone by are skipped, and the next expiry stays on the original grid.
        // With due 1,000,000, a period of 10 ms (100,000 units) and now 1,250,000, the first guess
        // 1,100,000 is past, so next becomes 1,000,000 + 100,000 * (2 + 1) = 1,300,000.
        LONGLONG period = LONGLONG{timer->Period} * 10'000;
        LONGLONG next = due + period;
        if (next <= now)
            next = due + period * ((now - due) / period + 1);
        timer->DueTime = next;
        Clock().Schedule(*ClockTimerOf(timer), next);
    } else {
        (timer->Prev ? timer->Prev->Next : timers_) = timer->Next;
        if (timer->Next)
            timer->Next->Prev = timer->Prev;
        timer->Prev = timer->Next = nullptr;
        timer->Inserted = 0;
    }
    // If the DPC is still queued from an earlier expiry, this one adds no second entry, though it
    // is counted in Expiries.
    if (timer->Dpc && !timer->Dpc->DpcData) {
        // The routine gets the time in two halves: 0x123456789 arrives as 0x23456789 and 0x1.
        LONGLONG systemTime = Clock().SystemTime();
        InsertDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(systemTime & 0xFFFFFFFF),
                        reinterpret_cast<PVOID>(systemTime >> 32));
    }
}

// The delayed work queue ---------------------------------------------------------------------

void Scheduler::QueueWork(WorkEntry* entry) {
    std::lock_guard lock(lock_);
    entry->next = nullptr;
    entry->queuedAt = !stepped_ && plat::WakeJournal::Started() ? plat::WakeJournal::Now() : 0;
    (workTail_ ? workTail_->next : workHead_) = entry;
    workTail_ = entry;
    // No worker is chosen here; RunTurnLocked picks one when the driving thread reaches the entry.
    if (stepped_) {
        driverChanged_.notify_all();
        return;
    }
    for (Worker* w : workers_)
        if (w->state == Worker::State::Idle) {
            w->wake.notify_one();
            return;
        }
    // No worker is idle at this point, so this starts one. It needs no wake-up, since its first
    // wait finds the queue non-empty.
    if (workers_.size() < kRealTimeWorkers)
        IdleWorkerLocked();
}

// True only until a worker takes the entry; a running item is not found.
bool Scheduler::WorkQueued(const WorkEntry* entry) const {
    std::lock_guard lock(lock_);
    for (WorkEntry* e = workHead_; e; e = e->next)
        if (e == entry)
            return true;
    return false;
}

WorkEntry* Scheduler::PopWorkLocked() {
    WorkEntry* entry = workHead_;
    if (entry) {
        workHead_ = entry->next;
        if (!workHead_)
            workTail_ = nullptr;
        entry->next = nullptr;
    }
    return entry;
}

// Reuses an idle worker or starts one. The new thread cannot get past its first lock until the
// caller releases lock_, and on the stepped clock it then just parks, leaving the work to its
// fiber.
Scheduler::Worker* Scheduler::IdleWorkerLocked() {
    for (Worker* w : workers_)
        if (w->state == Worker::State::Idle)
            return w;
    if (workers_.size() >= kSteppedWorkers)
        Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1004, workers_.size(), 0,
                  "%zu work items wait at once on the delayed work queue", workers_.size());
    auto* worker = new Worker(static_cast<int>(workers_.size()));
    workers_.push_back(worker);
    std::thread([this, worker] { WorkerMain(worker); }).detach();
    return worker;
}

void Scheduler::WorkerMain(Worker* worker) {
    KTHREAD& self = CurrentThread();
    self.kind = KTHREAD::Kind::Worker;
    self.worker = worker;
    KernelClass schedulingClass("kernel work items");
    std::unique_lock lock(lock_);
    worker->thread = &self;
    for (;;) {
        schedulingClass.Follow(stepped_);
        if (stepped_) {
            // The worker's fiber serves the stepped clock; this thread waits for real time.
            lock.unlock();
            worker->turn.Take();
            lock.lock();
            continue;
        }
        worker->wake.wait(lock, [&] { return stepped_ || workHead_ != nullptr; });
        if (stepped_)
            continue;
        // Not null: the wait ended with an entry queued, and the lock has been held since.
        WorkEntry* entry = PopWorkLocked();
        worker->item = entry;
        worker->state = Worker::State::Running;
        if (entry->queuedAt != 0)
            plat::WakeJournal::Record(plat::WakeSource::KernelWorkItems,
                                      plat::WakeJournal::Now() - entry->queuedAt);
        lock.unlock();
        entry->run(entry);
        lock.lock();
        worker->item = nullptr;
        worker->state = Worker::State::Idle;
        // RunUntilIdle need not be woken while entries remain, so the worker goes straight on to
        // the next.
        if (workHead_)
            continue;
        idleChanged_.notify_all();
    }
}

// Turns ---------------------------------------------------------------------------------------

bool Scheduler::RunTurnLocked(std::unique_lock<std::mutex>& lock) {
    if (dpcHead_) {
        // The driving thread runs the queued DPCs itself, acting as the DPC thread: nothing else
        // runs meanwhile, as when that thread has the turn, and no hand-off is paid for it.
        turn_ = Turn::Dpc;
        {
            ActAs dpcThread(steppedDpc_);
            RunDpcsLocked(lock);
        }
        turn_ = Turn::Driver;
        driverChanged_.notify_all();
        return true;
    }
    // A worker is ready when its objects satisfy the wait or its deadline has come. If those with
    // blockedOrder 7 and 4 are both ready, 4 resumes first, which keeps runs repeatable.
    Worker* next = nullptr;
    for (Worker* w : workers_)
        if (w->state == Worker::State::Blocked && (w->deadlineReached || w->waiter->Satisfied()) &&
            (!next || w->blockedOrder < next->blockedOrder))
            next = w;
    if (!next && workHead_) {
        next = IdleWorkerLocked();
        next->item = PopWorkLocked();
        next->state = Worker::State::Assigned;
    }
    if (!next)
        return false;
    // The driving thread runs the worker's fiber, acting as the worker, until its item is done or
    // waits; it holds no lock meanwhile.
    turn_ = Turn::Worker;
    turnWorker_ = next;
    next->state = Worker::State::Running;
    lock.unlock();
    {
        // Inside the item CurrentThread() must give the worker's record. By its kind Pass sends a
        // wait to PassOnWorker; otherwise the wait would enter Drive, which is already active on
        // this thread.
        ActAs kernelThread(next->fiberThread);
        plat::ActAsThread thread(next->fiberRecord);
        next->fiber.SwitchIn();
    }
    lock.lock();
    turnWorker_ = nullptr;
    turn_ = Turn::Driver;
    driverChanged_.notify_all();
    return true;
}

// Tests what RunTurnLocked would run, without running it. The two must agree, or GraceLocked would
// end for work that no turn picks up.
bool Scheduler::AnythingRunnableLocked() const {
    if (dpcHead_ || workHead_)
        return true;
    for (Worker* w : workers_)
        if (w->state == Worker::State::Blocked && (w->deadlineReached || w->waiter->Satisfied()))
            return true;
    return false;
}

// A worker whose item is waiting counts as busy; an armed timer does not, since nothing of it is
// queued yet.
bool Scheduler::IdleLocked() const {
    if (dpcHead_ || dpcRunning_ || workHead_)
        return false;
    for (Worker* w : workers_)
        if (w->state != Worker::State::Idle)
            return false;
    return true;
}

void Scheduler::BecomeDriverLocked(std::unique_lock<std::mutex>& lock) {
    DWORD self = plat::CurrentThreadId();
    // A thread that already drives would otherwise wait below for itself to finish.
    if (driving_ && driver_ == self)
        Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1005, 0, 0,
                  "a kernel wait or a step of the clock inside a clock callback: the stepped "
                  "clock cannot be driven from there");
    driverChanged_.wait(lock, [&] { return !driving_; });
    driving_ = true;
    driver_ = self;
}

// Alternates turns and clock steps until the waiter is satisfied or the deadline has passed. Time
// moves only when no turn can run, so work is finished at the moment that caused it. A null waiter
// means running up to the deadline.
void Scheduler::Drive(plat::Waiter* waiter, LONGLONG deadline) {
    std::unique_lock lock(lock_);
    BecomeDriverLocked(lock);
    LONGLONG start = Clock().Now();
    for (;;) {
        if (waiter && waiter->Satisfied())
            break;
        if (RunTurnLocked(lock))
            continue;
        LONGLONG limit = deadline;
        // Without a deadline the clock goes only as far as the next armed timer, because nothing
        // earlier could satisfy the wait.
        if (deadline == kForever) {
            std::optional<LONGLONG> next = Clock().NextDueTime();
            if (!next) {
                if (GraceLocked(lock, waiter))
                    continue;
                DeadlockLocked(waiter, "nothing is queued, no timer is armed and no other "
                                       "thread acted");
            }
            if (*next - start > kRunaway)
                DeadlockLocked(waiter, "an hour of virtual time passed without it");
            limit = *next;
        }
        // The clock's callbacks, TimerExpired and OnDeadline among them, take lock_.
        lock.unlock();
        bool fired = Clock().StepTo(limit);
        lock.lock();
        // If something fired, even at the deadline itself, the loop goes round once more so that
        // the DPCs and items it released can still satisfy the waiter.
        if (!fired && deadline != kForever && Clock().Now() >= deadline)
            break;
    }
    driving_ = false;
    driver_ = 0;
    driverChanged_.notify_all();
}

// Gives other threads grace_ of real time to act before a wait is called a deadlock. Returns true
// if the waiter is satisfied, work can run or a timer is armed; driving is handed over meanwhile
// and taken back before returning.
bool Scheduler::GraceLocked(std::unique_lock<std::mutex>& lock, plat::Waiter* waiter) {
    // Other threads may act meanwhile, or drive themselves.
    driving_ = false;
    driverChanged_.notify_all();
    auto until = std::chrono::steady_clock::now() + grace_;
    bool changed = false;
    while (!changed && std::chrono::steady_clock::now() < until) {
        // Polls every 5 ms, since ArmTimer does not signal driverChanged_.
        driverChanged_.wait_for(lock, std::chrono::milliseconds(5));
        changed = (waiter && waiter->Satisfied()) || (!driving_ && AnythingRunnableLocked()) ||
                  Clock().NextDueTime().has_value();
    }
    driverChanged_.wait(lock, [&] { return !driving_; });
    driving_ = true;
    driver_ = plat::CurrentThreadId();
    return changed;
}

std::string Scheduler::DescribeWaitLocked(const plat::Waiter& waiter) const {
    std::string text;
    for (ULONG i = 0; i < waiter.Count(); ++i) {
        if (i)
            text += waiter.Type() == plat::WaitType::All ? " and " : " or ";
        text += DescribeObject(waiter.At(i));
    }
    return text;
}

void Scheduler::DeadlockLocked(plat::Waiter* waiter, const char* why) const {
    // The clock counts units of 100 ns, so two zeros are printed after the number: 25 units read
    // as 2500 ns.
    std::string text = "deadlock on the stepped clock at " +
                       Format("%lld00 ns: ", static_cast<long long>(Clock().Now()));
    if (waiter)
        text += Format("thread %u waits on ", plat::CurrentThreadId()) +
                DescribeWaitLocked(*waiter) + " without a time-out";
    else
        text += "the machine cannot go on";
    text += Format(" and %s", why);
    for (Worker* w : workers_) {
        if (w->state != Worker::State::Blocked)
            continue;
        text += Format("\n  work-queue thread %d (%s ", w->index, w->item->kind) +
                DescribeAddress(w->item->routine) + ") waits on " + DescribeWaitLocked(*w->waiter);
    }
    // The text is passed as an argument, so a percent sign in it is not taken as a format.
    Violation(DEADLOCK_DETECTED, reinterpret_cast<ULONG_PTR>(waiter), 0, 0, "%s", text.c_str());
}

// Waits -----------------------------------------------------------------------------------------

void Scheduler::KernelWaitPolicy::Pass(plat::Waiter& waiter, LONGLONG timeout) {
    Scheduler& s = Instance();
    KTHREAD& self = CurrentThread();
    std::unique_lock lock(s.lock_);
    if (!s.stepped_) {
        lock.unlock();
        plat::RealTimeWaitPolicy().Pass(waiter, timeout);
        return;
    }
    if (self.kind == KTHREAD::Kind::Dpc)
        Violation(IRQL_NOT_LESS_OR_EQUAL, 0, 0, 0, "a wait on the DPC thread");
    LONGLONG now = Clock().Now();
    // Compared before adding, so a huge time-out cannot overflow. At now 1000, a time-out of
    // kForever - 400 is at least kForever - 1000 and becomes kForever, while one of 500 gives
    // 1500.
    LONGLONG deadline = timeout >= kForever - now ? kForever : now + timeout;
    if (self.kind == KTHREAD::Kind::Worker) {
        lock.unlock();
        s.PassOnWorker(*static_cast<Worker*>(self.worker), waiter, deadline);
        return;
    }
    // If no driving thread has been named yet, the first thread to wait here takes the role; later
    // ones wait passively.
    if (s.drivingThread_ == 0)
        s.drivingThread_ = plat::CurrentThreadId();
    bool drives = s.drivingThread_ == plat::CurrentThreadId();
    lock.unlock();
    if (drives)
        s.Drive(&waiter, deadline);
    else
        s.PassPassively(waiter, deadline);
}

// On the worker's fiber: back to the driving thread until a later turn resumes the item.
void Scheduler::PassOnWorker(Worker& worker, plat::Waiter& waiter, LONGLONG deadline) {
    {
        std::lock_guard lock(lock_);
        worker.state = Worker::State::Blocked;
        worker.waiter = &waiter;
        // Clears what an earlier wait may have left, which would make this one look timed out at
        // once.
        worker.deadlineReached = false;
        worker.blockedOrder = ++blockOrder_;
        if (deadline != kForever)
            Clock().Schedule(worker.deadline, deadline);
    }
    // The lock is released first, because the switch continues RunTurnLocked on the same system
    // thread, which takes it again. Control comes back here when the wait is satisfied or its
    // deadline has come.
    worker.fiber.SwitchOut();
    std::lock_guard lock(lock_);
    worker.state = Worker::State::Running;
    worker.waiter = nullptr;
    // Left scheduled, the deadline could fire during the item's next wait and end it early.
    Clock().Cancel(worker.deadline);
}

// For threads that do not drive: they block in real time without a limit, since only the driving
// thread moves the virtual clock, and a clock timer interrupts them at the deadline.
void Scheduler::PassPassively(plat::Waiter& waiter, LONGLONG deadline) {
    plat::ClockTimer wake([&waiter] { waiter.Interrupt(); });
    if (deadline != kForever)
        Clock().Schedule(wake, deadline);
    // An interruption before the deadline goes round again. With kForever the loop ends only when
    // the wait is satisfied.
    while (!waiter.BlockUntil(std::chrono::steady_clock::time_point::max()) &&
           Clock().Now() < deadline) {
    }
}

// Control -------------------------------------------------------------------------------------

void Scheduler::SetMode(Mode mode) {
    RequireDrivingThread("NtSim::SetClockMode");
    std::unique_lock lock(lock_);
    bool stepped = mode == Mode::Stepped;
    // Done even when the mode stays the same, so a repeated call hands driving to the calling
    // thread.
    if (stepped)
        drivingThread_ = plat::CurrentThreadId();
    if (stepped == stepped_)
        return;
    // An item begun on a thread cannot move to a fiber or back, so both queues must be empty and
    // the workers idle before the switch.
    if (!IdleLocked())
        Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1006, 0, 0,
                  "the clock mode changed while DPCs or work items are queued or running");
    Clock().SetMode(stepped ? VirtualClock::Mode::Stepped : VirtualClock::Mode::RealTime);
    stepped_ = stepped;
    turn_ = Turn::Driver;
    // Kernel threads wait on a condition variable in real time and on a turn signal when stepped.
    // Both are signalled whichever way the mode changes, and each thread then reads stepped_
    // again.
    dpcWake_.notify_all();
    dpcTurn_.Post();
    for (Worker* w : workers_) {
        w->wake.notify_all();
        w->turn.Post();
    }
}

Scheduler::Mode Scheduler::GetMode() const {
    std::lock_guard lock(lock_);
    return stepped_ ? Mode::Stepped : Mode::RealTime;
}

void Scheduler::Advance(LONGLONG duration) {
    RequireIrqlAtMost(PASSIVE_LEVEL, "NtSim::Advance", nullptr);
    RequireDrivingThread("NtSim::Advance");
    std::unique_lock lock(lock_);
    if (!stepped_) {
        lock.unlock();
        // Durations are in units of 100 ns: 10,000 units sleep for 1 ms.
        std::this_thread::sleep_for(std::chrono::nanoseconds(duration * 100));
        return;
    }
    drivingThread_ = plat::CurrentThreadId();
    LONGLONG now = Clock().Now();
    // Capped at kForever - 1 because Drive takes kForever as having no deadline and would end in
    // its deadlock checks.
    LONGLONG deadline = duration >= kForever - now ? kForever - 1 : now + duration;
    lock.unlock();
    Drive(nullptr, deadline);
}

void Scheduler::RunUntilIdle() {
    RequireIrqlAtMost(PASSIVE_LEVEL, "NtSim::RunUntilIdle", nullptr);
    RequireDrivingThread("NtSim::RunUntilIdle");
    std::unique_lock lock(lock_);
    if (!stepped_) {
        idleChanged_.wait(lock, [&] { return IdleLocked(); });
        return;
    }
    drivingThread_ = plat::CurrentThreadId();
    lock.unlock();
    // With the present as deadline, Drive runs what is ready now without moving time on; items
    // waiting for a later time stay blocked.
    Drive(nullptr, Clock().Now());
}

void Scheduler::SetDeadlockGrace(std::chrono::milliseconds grace) {
    std::lock_guard lock(lock_);
    grace_ = grace;
}

// Checks and reports --------------------------------------------------------------------------

void Scheduler::CheckFree(const void* block, size_t size, const char* call) const {
    std::lock_guard lock(lock_);
    auto stop = [&](const void* object, const char* what, const void* routine) {
        Violation(TIMER_OR_DPC_INVALID, reinterpret_cast<ULONG_PTR>(block),
                  reinterpret_cast<ULONG_PTR>(object), 0,
                  "%s: block %p (%zu bytes) holds %s %p (routine %s)", call, block, size, what,
                  object, DescribeAddress(routine).c_str());
    };
    for (KTIMER* t = timers_; t; t = t->Next)
        if (Overlaps(t, sizeof *t, block, size))
            stop(t, "an armed timer",
                 t->Dpc ? reinterpret_cast<const void*>(t->Dpc->DeferredRoutine) : nullptr);
    for (KDPC* d = dpcHead_; d; d = d->NextDpc)
        if (Overlaps(d, sizeof *d, block, size))
            stop(d, "a queued DPC", reinterpret_cast<const void*>(d->DeferredRoutine));
    // A DPC routine may free its own DPC, so a caller running as a DPC is let through.
    if (dpcRunning_ && Overlaps(dpcRunning_, sizeof(KDPC), block, size) &&
        CurrentThread().kind != KTHREAD::Kind::Dpc)
        stop(dpcRunning_, "a running DPC",
             reinterpret_cast<const void*>(dpcRunning_->DeferredRoutine));
    for (WorkEntry* e = workHead_; e; e = e->next)
        if (Overlaps(e, sizeof *e, block, size))
            stop(e, "a queued work item", e->routine);
    // In the same way an item may free its own entry. Runner gives the record the item runs as in
    // the current mode, which is compared with the caller's.
    for (Worker* w : workers_)
        if (w->item && w->state != Worker::State::Idle && w->Runner(stepped_) != &CurrentThread() &&
            Overlaps(w->item, sizeof(WorkEntry), block, size))
            stop(w->item, "a running work item", w->item->routine);
}

// Gives one line for each armed timer, queued DPC, queued entry and busy worker, and an empty
// string when there are none. Due times are relative to now: 15,000 units ahead reads as 1500000
// ns.
std::string Scheduler::Report() const {
    std::lock_guard lock(lock_);
    std::string report;
    LONGLONG now = Clock().Now();
    for (KTIMER* t = timers_; t; t = t->Next)
        report +=
            Format("timer %p armed, due in %lld00 ns", static_cast<void*>(t),
                   static_cast<long long>(t->DueTime - now)) +
            (t->Period ? Format(", every %d ms", t->Period) : std::string()) +
            (t->Dpc ? ", DPC routine " +
                          DescribeAddress(reinterpret_cast<const void*>(t->Dpc->DeferredRoutine))
                    : std::string()) +
            "\n";
    for (KDPC* d = dpcHead_; d; d = d->NextDpc)
        report += Format("DPC %p queued, routine ", static_cast<void*>(d)) +
                  DescribeAddress(reinterpret_cast<const void*>(d->DeferredRoutine)) + "\n";
    for (WorkEntry* e = workHead_; e; e = e->next)
        report += Format("%s %p queued, routine ", e->kind, static_cast<void*>(e)) +
                  DescribeAddress(e->routine) + "\n";
    for (Worker* w : workers_) {
        if (w->state == Worker::State::Idle || !w->item)
            continue;
        report += Format("%s %p running, routine ", w->item->kind, static_cast<void*>(w->item)) +
                  DescribeAddress(w->item->routine);
        if (w->state == Worker::State::Blocked)
            report += ", waiting on " + DescribeWaitLocked(*w->waiter);
        report += "\n";
    }
    return report;
}

} // namespace nt
