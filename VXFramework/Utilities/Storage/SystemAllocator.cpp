/*
 * Each heap call looks up the hook anew and goes either to it or to the C runtime, so setting or
 * removing a hook takes effect at the next call. A block allocated on one route may therefore be
 * freed on the other, and a hook has to cope with blocks it did not hand out.
 */
#include "VXFramework/Utilities/Storage/SystemAllocator.h"

#include <atomic>
#include <cstdlib>

namespace VX {

namespace {

std::atomic<IAllocator*> g_hook{nullptr};

} // namespace

void* SystemAllocator::Alloc(SIZE_T size) {
    if (IAllocator* hook = g_hook.load(std::memory_order_relaxed))
        return hook->Alloc(size);
    return std::malloc(size);
}

void* SystemAllocator::Calloc(SIZE_T count, SIZE_T size) {
    if (IAllocator* hook = g_hook.load(std::memory_order_relaxed))
        return hook->Calloc(count, size);
    return std::calloc(count, size);
}

void* SystemAllocator::Realloc(void* block, SIZE_T size) {
    if (IAllocator* hook = g_hook.load(std::memory_order_relaxed))
        return hook->Realloc(block, size);
    // What realloc does with size 0 varies between runtimes; freeing here fixes the result, and
    // this null is no failure.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void SystemAllocator::Free(void* block) {
    if (IAllocator* hook = g_hook.load(std::memory_order_relaxed))
        return hook->Free(block);
    std::free(block);
}

IAllocator* GetSystemAllocator() {
    static SystemAllocator allocator;
    return &allocator;
}

IAllocator* SetSystemAllocatorHook(IAllocator* hook) {
    return g_hook.exchange(hook);
}

} // namespace VX
