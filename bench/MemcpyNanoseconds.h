// The yardstick of the hot-path benchmarks: a memcpy of the same bytes, timed in the same run.
// Both sides are timed on the calling thread's CPU clock, so that time the thread spends
// descheduled on a busy machine counts against neither.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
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
// iterations. The copy runs between 64-byte aligned buffers half a page apart modulo the page
// size: a string move whose destination lies a few bytes past its source modulo 4096, as in two
// neighbouring heap blocks, runs at a twentieth of its speed or less on some processors (3 bytes a
// nanosecond in place of 80 on an AMD Zen 3 at 8 KB), which is no memcpy to compare with.
inline double MemcpyNanoseconds(size_t bytes, benchmark::IterationCount iterations) {
    constexpr size_t Page = 4096;
    const size_t span = (bytes + Page - 1) / Page * Page + Page / 2;
    std::vector<unsigned char> buffer(span + bytes + 64, 0x5A);
    const auto at = reinterpret_cast<uintptr_t>(buffer.data());
    unsigned char* from = buffer.data() + (64 - at % 64) % 64;
    unsigned char* to = from + span;
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        std::memcpy(to, from, bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}
