// The driver heap: every object of the driver is created through KernelNew and KernelDelete.
// Blocks are zero-filled and carry the pool tag "PcNw".
#pragma once

#include "platform/base/Types.h"
#include "platform/nt/Pool.h"

constexpr ULONG KernelHeapTag = PoolTag("PcNw");

// A zero-filled block of size bytes from the given pool, or null when the pool is exhausted.
void* KernelNew(SIZE_T size, POOL_TYPE poolType);
// Frees a block from KernelNew; null is ignored.
void KernelDelete(void* block);
