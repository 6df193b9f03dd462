// The one process-wide heap allocator under every framework buffer: malloc, calloc, realloc and
// free, argument for argument; failure is a null result.
#pragma once

#include "VXFramework/Utilities/Storage/IAllocator.h"

namespace VX {

class SystemAllocator final : public IAllocator {
public:
    void* Alloc(SIZE_T size) override;
    void* Calloc(SIZE_T count, SIZE_T size) override;
    void* Realloc(void* block, SIZE_T size) override;
    void Free(void* block) override;
};

IAllocator* GetSystemAllocator();

// Tests and benchmarks count or fail the system allocator's heap calls through a hook: while one
// is set, the system allocator forwards every call to it. Returns the previous hook.
IAllocator* SetSystemAllocatorHook(IAllocator* hook);

} // namespace VX
