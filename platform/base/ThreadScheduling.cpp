/*
 * Sets the Linux scheduling policy, priority and processor of the calling thread and reports what
 * the system really granted. SetCurrentThreadClass may be refused, so RecordThreadScheduling reads
 * the settings back on the same thread and keeps one record per role behind a shared lock.
 * ThreadSchedulingRecords hands out a copy of that list, and Describe turns a record into words.
 */
#include "platform/base/ThreadScheduling.h"

#include <algorithm>
#include <mutex>
#include <pthread.h>
#include <sched.h>

namespace plat {

namespace {

struct Records {
    std::mutex lock;
    std::vector<ThreadSchedulingRecord> list;
};

Records& TheRecords() {
    // Never deleted, so threads that still run during process exit do not meet a destroyed list or
    // lock.
    static Records& records = *new Records;
    return records;
}

} // namespace

int SchedulingPriority(SchedulingClass schedulingClass) {
    // With Linux's range of 1 to 99 this gives 50 for Multimedia, 99 - 98 / 8 = 87 for Kernel and
    // 99 - 98 / 16 = 93 for Hardware. Normal and Idle get 0.
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    switch (schedulingClass) {
    case SchedulingClass::Multimedia:
        return (low + high) / 2;
    case SchedulingClass::Kernel:
        // Above every multimedia thread, below the host system's own highest threads.
        return high - (high - low) / 8;
    case SchedulingClass::Hardware:
        // Above every kernel thread, still below the host system's own highest threads.
        return high - (high - low) / 16;
    case SchedulingClass::Normal:
    case SchedulingClass::Idle:
        break;
    }
    return 0;
}

bool SetCurrentThreadClass(SchedulingClass schedulingClass) {
    // The priority stays 0 for SCHED_OTHER and SCHED_IDLE, which accept no other value. Without
    // the right to real-time scheduling the call fails and the thread keeps its former settings.
    sched_param param{};
    int policy = SCHED_OTHER;
    if (schedulingClass == SchedulingClass::Idle) {
        policy = SCHED_IDLE;
    } else if (schedulingClass != SchedulingClass::Normal) {
        policy = SCHED_FIFO;
        param.sched_priority = SchedulingPriority(schedulingClass);
    }
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

ThreadSchedulingRecord CurrentThreadScheduling(SchedulingClass wanted) {
    ThreadSchedulingRecord record;
    record.wanted = wanted;
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
        (policy == SCHED_FIFO || policy == SCHED_RR)) {
        record.realTime = true;
        record.priority = param.sched_priority;
    }
    record.idle = policy == SCHED_IDLE;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A processor is recorded only when the thread may run on exactly one; the id 0 means the
    // calling thread.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1) {
        for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
            if (CPU_ISSET(processor, &allowed)) {
                record.processor = processor;
                break;
            }
        }
    }
    return record;
}

void RecordThreadScheduling(const std::string& role, SchedulingClass wanted) {
    ThreadSchedulingRecord record = CurrentThreadScheduling(wanted);
    record.role = role;
    Records& records = TheRecords();
    std::lock_guard guard(records.lock);
    auto known = std::find_if(records.list.begin(), records.list.end(),
                              [&](const ThreadSchedulingRecord& r) { return r.role == role; });
    if (known != records.list.end())
        *known = std::move(record);
    else
        records.list.push_back(std::move(record));
}

std::vector<ThreadSchedulingRecord> ThreadSchedulingRecords() {
    Records& records = TheRecords();
    std::lock_guard guard(records.lock);
    return records.list;
}

std::string Describe(const ThreadSchedulingRecord& record) {
    std::string text = record.realTime
                           ? "real-time (priority " + std::to_string(record.priority) + ")"
                       : record.idle                              ? "idle"
                       : record.wanted == SchedulingClass::Normal ? "normal"
                                                                  : "normal (real-time refused)";
    if (record.processor >= 0)
        text += ", on processor " + std::to_string(record.processor);
    return text;
}

bool KeepToCurrentProcessor() {
    const int processor = sched_getcpu();
    if (processor < 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    // If the thread moves between the query and the pin, the pin brings it back to the processor
    // read first.
    CPU_SET(processor, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

} // namespace plat

namespace plat {

// Call this before any thread can use the mutex. With inheritance a low-priority holder runs at
// the priority of its highest waiter, so threads of middling priority do not hold up a real-time
// one that waits.
void InheritPriority(std::mutex& fresh) {
    // The mutex is made again, unlocked, with the priority-inheritance protocol; it was never
    // locked, so nothing of its former state is lost.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(fresh.native_handle(), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

} // namespace plat
