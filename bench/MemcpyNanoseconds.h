// The yardstick of the hot-path benchmarks: a memcpy of the same bytes, timed in the same run.
// Both sides are timed on the calling thread's CPU clock, so that time the thread spends
// descheduled on a busy machine counts against neither.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

// The CPU time of the calling thread, as a steady clock.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// Nanoseconds of thread CPU time per memcpy of bytes, over as many copies as the benchmark ran
// iterations.
inline double MemcpyNanoseconds(size_t bytes, benchmark::IterationCount iterations) {
    std::vector<unsigned char> from(bytes, 0x5A);
    std::vector<unsigned char> to(bytes);
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}
