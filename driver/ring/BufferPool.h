// The sample storage of a multichannel ring: one block per sub-stream (at most 32), each holding
// the ring's frames plus the mirrored overhang, rounded up to a granularity, allocated through a
// pool allocator and reused when a new configuration fits into the blocks already held.
#pragma once

#include "driver/ring/PoolAllocator.h"

class BufferPool {
public:
    static constexpr ULONG MaxSubStreams = 32;

    // granularity > 1 rounds block sizes up to a multiple of it.
    BufferPool(PoolAllocator* allocator, ULONG granularity);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Blocks for `frames` frames plus overhang - 1 mirrored frames of frameBytes[i] bytes each,
    // for `count` sub-streams, all zeroed. An overhang of 0 counts as 1 and one above frames as
    // frames; a count of 0 as 1; frame sizes of 0 are raised to 1 in the caller's array. Fewer
    // than 2 frames release everything. Blocks are kept when the count does not grow and each is
    // large enough, else all are reallocated. E_FAIL for more than 32 sub-streams or no frame
    // sizes (nothing changes); E_OUTOFMEMORY when a block cannot be had or a block would exceed
    // 32 bits, with everything released.
    HRESULT Allocate(ULONG frames, ULONG count, ULONG* frameBytes, ULONG overhang);
    void FreeAll();
    void Release() { FreeAll(); }

    ULONG Frames() const { return frames; }
    ULONG FrameBytes(ULONG i) const { return i < count ? frameBytes[i] : 0; }
    ULONG SubStreamCount() const { return count; }
    ULONG Overhang() const { return overhang; }
    BYTE* Block(ULONG i) const { return i < count && i < MaxSubStreams ? blocks[i] : nullptr; }
    ULONG BlockBytes(ULONG i) const { return i < MaxSubStreams ? blockBytes[i] : 0; }

    // The byte offset of address within its frame, with the frame (modulo the ring) and the
    // sub-stream whose block holds it; E_FAIL when no block holds it.
    LONG Locate(const void* address, ULONG& frame, ULONG& subStream) const;

protected:
    ULONG count = 0;
    BYTE* blocks[MaxSubStreams] = {};
    void* cookies[MaxSubStreams] = {};
    ULONG frameBytes[MaxSubStreams];
    ULONG frames = 0;
    ULONG blockBytes[MaxSubStreams] = {};
    ULONG overhang = 0; // frames mirrored behind the ring in every block
    PoolAllocator* allocator;
    ULONG granularity;

private:
    void FreeBlock(ULONG i);
};
