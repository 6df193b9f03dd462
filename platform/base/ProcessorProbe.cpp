/*
 * Measures how late a top-priority thread wakes on each processor the process may use. The
 * constructor starts one pinned thread per processor and waits until each has set itself up or
 * given up; the threads then sleep from deadline to deadline and record their lateness in
 * WakeJournal until the destructor stops them.
 */
#include "platform/base/ProcessorProbe.h"

#include "platform/base/WakeJournal.h"

#include <latch>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace plat {

namespace {

LONGLONG Ns(const timespec& t) {
    return LONGLONG{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

timespec Timespec(LONGLONG ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

ProcessorProbe::ProcessorProbe() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::latch ready(CPU_COUNT(&allowed));
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &allowed))
            threads_.emplace_back([this, processor, &ready] { Watch(processor, ready); });
    // The latch lives on this stack frame, so the constructor must not return before each thread
    // has counted down.
    ready.wait();
}

ProcessorProbe::~ProcessorProbe() {
    // A sleeping thread sees this only at its next wake, so joining can take about a period.
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
}

void ProcessorProbe::Watch(int processor, std::latch& ready) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        // Without this count on the failure path, the constructor would wait forever.
        ready.count_down();
        return;
    }
    ++watched_;
    ready.count_down();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    LONGLONG due = Ns(now);
    while (!stop_.load(std::memory_order_relaxed)) {
        // Deadlines advance from the previous deadline, so small delays do not add up.
        due += kPeriodNs;
        const timespec wake = Timespec(due);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
        const LONGLONG late = Ns(now) - due;
        WakeJournal::Record(WakeSource::Processors, late);
        if (late >= kPeriodNs)
            due = Ns(now); // one report per stall, not a burst of them
    }
}

} // namespace plat
