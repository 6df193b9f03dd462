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

// The standard library asks for temporary buffers without exceptions; they are freed through the
// operator delete above, so they must come from the same heap.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    bench::CountHeapCall();
    return std::malloc(size ? size : 1);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    operator delete(block);
}
