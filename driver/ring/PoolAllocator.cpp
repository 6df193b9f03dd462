/*
 * Takes ring storage from the kernel pool through one shared helper; the two Alloc versions differ
 * only in pool type, and Free passes the tag the block was allocated with.
 */
#include "driver/ring/PoolAllocator.h"

void* PoolAllocator::AllocFrom(POOL_TYPE poolType, ULONG bytes, void** cookie) {
    void* block = ExAllocatePoolWithTag(poolType, bytes, tag);
    if (cookie != nullptr)
        *cookie = block;
    return block;
}

void* PoolAllocator::Alloc(ULONG bytes, void** cookie) {
    return AllocFrom(NonPagedPool, bytes, cookie);
}

void PoolAllocator::Free(void* block, void*) {
    if (block != nullptr)
        ExFreePoolWithTag(block, tag);
}

void* TypedPoolAllocator::Alloc(ULONG bytes, void** cookie) {
    return AllocFrom(poolType, bytes, cookie);
}
