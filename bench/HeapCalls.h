// Heap-call counting for the benchmarks: every call of the system allocator is counted through
// its hook, and a benchmark may count more (its own operator new) with CountHeapCall. HeapCalls
// reports the calls per iteration made while it lived, as the counter heap_calls.
#pragma once

#include "VXFramework/Utilities/Storage/SystemAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

namespace bench {

inline std::atomic<long long> g_heapCalls{0};

inline void CountHeapCall() {
    g_heapCalls.fetch_add(1, std::memory_order_relaxed);
}

class CountingAllocator : public VX::IAllocator {
public:
    void* Alloc(SIZE_T size) override {
        CountHeapCall();
        return std::malloc(size);
    }
    void* Calloc(SIZE_T count, SIZE_T size) override {
        CountHeapCall();
        return std::calloc(count, size);
    }
    void* Realloc(void* block, SIZE_T size) override {
        CountHeapCall();
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, size);
    }
    void Free(void* block) override {
        CountHeapCall();
        std::free(block);
    }
};

inline CountingAllocator g_countingAllocator;
[[maybe_unused]] inline const bool g_allocatorHooked =
    (VX::SetSystemAllocatorHook(&g_countingAllocator), true);

class HeapCalls {
public:
    explicit HeapCalls(benchmark::State& state) : m_state(state), m_start(g_heapCalls.load()) {}
    ~HeapCalls() {
        m_state.counters["heap_calls"] = benchmark::Counter(
            static_cast<double>(g_heapCalls.load() - m_start), benchmark::Counter::kAvgIterations);
    }
    HeapCalls(const HeapCalls&) = delete;
    HeapCalls& operator=(const HeapCalls&) = delete;

private:
    benchmark::State& m_state;
    long long m_start;
};

} // namespace bench
