/*
 * Pairs pool allocation and release under one tag and checks for null before clearing or freeing a
 * block.
 */
#include "driver/KernelNew.h"

#include <cstring>

void* KernelNew(SIZE_T size, POOL_TYPE poolType) {
    void* block = ExAllocatePoolWithTag(poolType, size, KernelHeapTag);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void KernelDelete(void* block) {
    if (block != nullptr)
        ExFreePoolWithTag(block, KernelHeapTag);
}
