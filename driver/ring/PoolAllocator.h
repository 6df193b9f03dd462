// Allocators of ring storage: blocks from the kernel pool with the tag (and pool type) they hold.
// Slot 0 Alloc returns the block and stores it as the cookie; slot 1 Free takes both back.
#pragma once

#include "platform/base/Types.h"
#include "platform/nt/Pool.h"

class PoolAllocator {
public:
    explicit PoolAllocator(ULONG tag) : tag(tag) {}
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // A block of bytes bytes from NonPagedPool, also stored through cookie; null on failure.
    virtual void* Alloc(ULONG bytes, void** cookie);
    // Frees a block from Alloc (null is ignored); the cookie is not needed.
    virtual void Free(void* block, void* cookie);
    virtual ~PoolAllocator() = default;

    ULONG Tag() const { return tag; }

protected:
    void* AllocFrom(POOL_TYPE poolType, ULONG bytes, void** cookie);

    ULONG tag;
};

// A pool allocator for a given pool type.
class TypedPoolAllocator : public PoolAllocator {
public:
    TypedPoolAllocator(POOL_TYPE poolType, ULONG tag) : PoolAllocator(tag), poolType(poolType) {}

    void* Alloc(ULONG bytes, void** cookie) override;

private:
    POOL_TYPE poolType;
};
