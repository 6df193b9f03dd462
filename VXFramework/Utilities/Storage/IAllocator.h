// The allocator interface behind every framework buffer.
#pragma once

#include "platform/base/Types.h"

namespace VX {

class IAllocator {
public:
    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Calloc(SIZE_T count, SIZE_T size) = 0;
    // Preserves the leading bytes; a size of 0 frees the block and returns null.
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

} // namespace VX
