// Byte queues of the receive FIFOs. A MidiChunkBuffer keeps bytes in a chain of fixed-size chunks
// from the kernel pool (tag "BxSw"): writing fills the write chunk and moves on to the next one,
// chaining a new chunk only when none is left; a chunk read to its end goes to the end of the
// chain for reuse. A SysExBuffer holds one System Exclusive message: it notes whether the last
// byte written or read was 0xF7 and keeps at most SysExBufferCap unread bytes, dropping the rest
// of a message that grows beyond that.
#pragma once

#include "driver/KernelAllocated.h"
#include "platform/nt/SpinLock.h"

constexpr ULONG SysExChunkTag = PoolTag("BxSw");
constexpr ULONG SysExChunkSize = 256;
constexpr ULONG SysExChunksAhead = 4;
constexpr ULONG SysExBufferCap = 64 * 1024;

class MidiChunkBuffer : public KernelAllocated {
public:
    // Slot 0: destroys the buffer and frees every chunk.
    virtual void DeleteThis();
    // Slot 1: appends the bytes; stops early only when no chunk can be had. Result: bytes taken.
    virtual ULONG Write(const BYTE* bytes, ULONG count);
    // Slot 2: takes up to count bytes in order. Result: bytes read.
    virtual ULONG Read(BYTE* buffer, ULONG count);

    bool IsEmpty();
    // Bytes written and not yet read.
    ULONG Size();
    // Chunks in the chain.
    ULONG ChunkCount();

protected:
    struct Chunk : KernelAllocated {
        Chunk* next;
        BYTE* buffer;
    };

    explicit MidiChunkBuffer(ULONG chunkSize);
    virtual ~MidiChunkBuffer();
    // Chains count new chunks at the end; false when one could not be had.
    bool AddChunks(ULONG count);
    ULONG WriteLocked(const BYTE* bytes, ULONG count);
    ULONG ReadLocked(BYTE* buffer, ULONG count);
    bool IsEmptyLocked() const { return readChunk == writeChunk && readOffset == writeOffset; }

    Chunk* readChunk = nullptr; // first chunk of the chain
    Chunk* writeChunk = nullptr;
    Chunk* lastChunk = nullptr;
    ULONG readOffset = 0;
    ULONG writeOffset = 0;
    ULONG chunkSize;
    ULONG size = 0;
    ULONG chunks = 0;
    KSPIN_LOCK lock;

private:
    Chunk* NewChunk();
    static void FreeChunk(Chunk* chunk);
};

class SysExBuffer : public MidiChunkBuffer {
public:
    // Writing: a write that starts with 0xF0 into an empty buffer opens a new message. Bytes past
    // SysExBufferCap unread bytes, and every later byte of the same message, are dropped; so are
    // the bytes after a chunk could not be had (Failed() then answers true).
    ULONG Write(const BYTE* bytes, ULONG count) override;
    ULONG Read(BYTE* buffer, ULONG count) override;

    // The last byte written, respectively read, was 0xF7.
    bool EndedOnWrite() const { return endedOnWrite != 0; }
    bool EndedOnRead() const { return endedOnRead != 0; }
    // The last Write stopped because no chunk could be had.
    bool Failed() const { return failed != 0; }

    friend SysExBuffer* NewSysExBuffer();

private:
    SysExBuffer() : MidiChunkBuffer(SysExChunkSize) {}

    BYTE endedOnRead = 0;
    BYTE endedOnWrite = 0;
    BYTE dropping = 0; // the rest of the current message is dropped
    BYTE failed = 0;
};

// A SysExBuffer of 256-byte chunks with 4 chunks chained ahead, or null without memory.
SysExBuffer* NewSysExBuffer();
