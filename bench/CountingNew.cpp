// The program's operator new and delete, counted as heap calls (bench/HeapCalls.h); a benchmark
// that counts them adds this source. In a source of their own, so that they are not inlined into
// the benchmarks.
#include "bench/HeapCalls.h"

#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    bench::CountHeapCall();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    if (block)
        bench::CountHeapCall();
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
