// A system-allocator hook for tests: counts the heap calls and can refuse allocations.
#pragma once

#include "VXFramework/Utilities/Storage/SystemAllocator.h"

#include <cstdlib>

namespace VX::test {

class AllocatorHook : public IAllocator {
public:
    // The members have their start values before this body runs, so the hook is complete when it
    // is installed. Hooks may nest if they are destroyed in reverse order, each putting back the
    // one it replaced.
    AllocatorHook() { m_previous = SetSystemAllocatorHook(this); }
    ~AllocatorHook() { SetSystemAllocatorHook(m_previous); }

    void* Alloc(SIZE_T size) override {
        ++allocs;
        return refuse ? nullptr : std::malloc(size);
    }
    void* Calloc(SIZE_T count, SIZE_T size) override {
        ++allocs;
        return refuse ? nullptr : std::calloc(count, size);
    }
    void* Realloc(void* block, SIZE_T size) override {
        ++reallocs;
        // Size 0 frees even while refusing, and is handled here because what std::realloc does
        // with it varies between C libraries.
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return refuse ? nullptr : std::realloc(block, size);
    }
    void Free(void* block) override {
        ++frees;
        std::free(block);
    }
    int Calls() const { return allocs + reallocs + frees; }

    int allocs = 0;
    int reallocs = 0;
    int frees = 0;
    bool refuse = false;

private:
    IAllocator* m_previous;
};

} // namespace VX::test
