/*
 * Keeps one zeroed sample block per sub-stream and carries the blocks over to the next
 * configuration while they are large enough. Allocate checks its arguments, sizes the blocks, and
 * then either keeps those it has or frees them all and takes new ones; when memory runs out it
 * ends in FreeAll, which leaves an empty pool. Locate goes the other way, from an address back to
 * sub-stream, frame and byte.
 */
#include "driver/ring/BufferPool.h"

#include "platform/base/Status.h"

#include <algorithm>
#include <cstring>
#include <iterator>

BufferPool::BufferPool(PoolAllocator* allocator, ULONG granularity)
    : allocator(allocator), granularity(granularity) {
    // A frame size of at least 1 in all entries, used or not, keeps the division in Locate
    // defined.
    std::fill(std::begin(frameBytes), std::end(frameBytes), 1);
}

BufferPool::~BufferPool() {
    FreeAll();
}

void BufferPool::FreeBlock(ULONG i) {
    if (blocks[i] != nullptr)
        allocator->Free(blocks[i], cookies[i]);
    blocks[i] = nullptr;
    cookies[i] = nullptr;
    blockBytes[i] = 0;
}

void BufferPool::FreeAll() {
    for (ULONG i = 0; i < MaxSubStreams; ++i)
        FreeBlock(i);
    std::fill(std::begin(frameBytes), std::end(frameBytes), 1);
    count = 0;
    frames = 0;
    overhang = 0;
}

HRESULT BufferPool::Allocate(ULONG newFrames, ULONG newCount, ULONG* newFrameBytes,
                             ULONG newOverhang) {
    if (newOverhang == 0)
        newOverhang = 1;
    if (newOverhang > newFrames)
        newOverhang = newFrames;
    if (newCount == 0)
        newCount = 1;
    if (newCount > MaxSubStreams || newFrameBytes == nullptr)
        return E_FAIL;
    for (ULONG i = 0; i < newCount; ++i)
        if (newFrameBytes[i] == 0)
            newFrameBytes[i] = 1;

    if (newFrames < 2) {
        FreeAll();
        return S_OK;
    }

    ULONG need[MaxSubStreams] = {};
    bool tooLarge = false;
    for (ULONG i = 0; i < newCount; ++i) {
        // The size is formed in 64 bits so that one above 32 bits shows before it is narrowed. For
        // 100 frames of 6 bytes, an overhang of 5 and a granularity of 64, 624 bytes become 640.
        ULONG64 bytes = ULONG64{newFrameBytes[i]} * (ULONG64{newFrames} + newOverhang - 1);
        if (granularity > 1)
            bytes = (bytes + granularity - 1) / granularity * granularity;
        if (bytes > MAXULONG)
            tooLarge = true;
        need[i] = static_cast<ULONG>(bytes);
    }
    if (tooLarge) {
        FreeAll();
        return E_OUTOFMEMORY;
    }

    for (ULONG i = newCount; i < count; ++i)
        FreeBlock(i);
    bool reallocate = count < newCount;
    for (ULONG i = 0; i < std::min(count, newCount); ++i)
        if (blockBytes[i] < need[i])
            reallocate = true;

    if (reallocate) {
        // All old blocks go back before the first new one is taken, so the two sets are not held
        // together.
        for (ULONG i = 0; i < MaxSubStreams; ++i)
            FreeBlock(i);
        for (ULONG i = 0; i < newCount; ++i) {
            blockBytes[i] = need[i];
            blocks[i] = static_cast<BYTE*>(allocator->Alloc(need[i], &cookies[i]));
            if (blocks[i] == nullptr) {
                FreeAll();
                return E_OUTOFMEMORY;
            }
        }
    }

    frames = newFrames;
    count = newCount;
    overhang = newOverhang - 1;
    for (ULONG i = 0; i < MaxSubStreams; ++i)
        frameBytes[i] = i < newCount ? newFrameBytes[i] : 1;
    for (ULONG i = 0; i < newCount; ++i)
        std::memset(blocks[i], 0, blockBytes[i]);
    return S_OK;
}

LONG BufferPool::Locate(const void* address, ULONG& frame, ULONG& subStream) const {
    auto* at = static_cast<const BYTE*>(address);
    for (ULONG i = 0; i < count; ++i) {
        const BYTE* block = blocks[i];
        const size_t bytes = size_t{frames + overhang} * frameBytes[i];
        if (block != nullptr && at >= block && at < block + bytes) {
            const size_t offset = static_cast<size_t>(at - block);
            // An address in the mirror names the ring frame it copies: with 6 frames of 4 bytes,
            // offset 26 gives frame 6 % 6 = 0 and byte 2.
            frame = static_cast<ULONG>(offset / frameBytes[i] % frames);
            subStream = i;
            return static_cast<LONG>(offset % frameBytes[i]);
        }
    }
    return E_FAIL;
}
