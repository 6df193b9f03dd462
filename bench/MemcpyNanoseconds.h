// The yardstick of the hot-path benchmarks: a memcpy of the same bytes, timed in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Nanoseconds per memcpy of bytes, over as many copies as the benchmark ran iterations.
inline double MemcpyNanoseconds(size_t bytes, benchmark::IterationCount iterations) {
    std::vector<unsigned char> from(bytes, 0x5A);
    std::vector<unsigned char> to(bytes);
    const auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           static_cast<double>(iterations);
}
