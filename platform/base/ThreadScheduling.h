// The real-time scheduling classes of the process. The threads that stand for hardware (the bus's
// frame clock) run above all others, as an interrupt preempts DPCs and threads. As on the system
// the layers stand in for, the kernel's own threads (timers, DPCs, work items) run above every
// user-mode thread, the multimedia ("Pro Audio") threads included, which in turn run above normal
// threads.
// Each class is a fixed-priority first-in-first-out policy of the host system; where the system
// refuses it (no privilege), a thread keeps its normal scheduling and the refusal is recorded.
// Below them all, the idle class runs only when its processor has nothing else to run.
//
// Threads of interest record what they got under a role name, so that a program can say which
// threads ran real-time; the record is kept per role (the latest wins).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace plat {

enum class SchedulingClass { Idle, Normal, Multimedia, Kernel, Hardware };

// The host system's priority of a real-time class (0 for Normal and Idle).
int SchedulingPriority(SchedulingClass schedulingClass);
// Moves the calling thread into the class; false when the system refused (the thread keeps what
// it had). Normal always succeeds.
bool SetCurrentThreadClass(SchedulingClass schedulingClass);

struct ThreadSchedulingRecord {
    std::string role;
    SchedulingClass wanted = SchedulingClass::Normal;
    bool realTime = false; // the thread runs under a real-time policy
    bool idle = false;     // the thread runs only when its processor is otherwise idle
    int priority = 0;      // that policy's priority
    int processor = -1;    // the one processor it keeps to; -1 when it may run on several
};

// The calling thread's scheduling as it is now (no role; neither allocates nor locks).
ThreadSchedulingRecord CurrentThreadScheduling(SchedulingClass wanted);
// Records the calling thread's scheduling as it is now, under `role`.
void RecordThreadScheduling(const std::string& role, SchedulingClass wanted);
// Every role recorded, in the order first recorded.
std::vector<ThreadSchedulingRecord> ThreadSchedulingRecords();
// "real-time (priority P)", "idle" or "normal (real-time refused)" / "normal", followed by
// ", on processor N" for a thread kept to one processor.
std::string Describe(const ThreadSchedulingRecord& record);

// Makes a mutex that has never been locked lend the priority of the threads waiting for it to its
// holder (priority inheritance), so that a kernel thread does not wait behind a holder of lower
// scheduling that other work preempts.
void InheritPriority(std::mutex& fresh);

// Keeps the calling thread to the processor it runs on now; false when the system refused.
bool KeepToCurrentProcessor();

} // namespace plat
