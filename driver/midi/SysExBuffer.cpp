/*
 * Stores bytes in a chain that starts at readChunk, passes writeChunk and ends at lastChunk; the
 * chunks after writeChunk are spare. The public methods take the lock and leave the copying to
 * WriteLocked and ReadLocked, which SysExBuffer also calls so that its cap and drop state are
 * handled under the same hold. Once chained, a chunk is freed only with the buffer, so the chain
 * never shrinks before that.
 */
#include "driver/midi/SysExBuffer.h"

#include "driver/QueuedLock.h"

#include <algorithm>
#include <cstring>

MidiChunkBuffer::MidiChunkBuffer(ULONG chunkSize) : chunkSize(chunkSize) {
    KeInitializeSpinLock(&lock);
}

MidiChunkBuffer::~MidiChunkBuffer() {
    for (Chunk* chunk = readChunk; chunk != nullptr;) {
        Chunk* next = chunk->next;
        FreeChunk(chunk);
        chunk = next;
    }
}

void MidiChunkBuffer::DeleteThis() {
    delete this;
}

MidiChunkBuffer::Chunk* MidiChunkBuffer::NewChunk() {
    Chunk* chunk = new Chunk;
    if (chunk == nullptr)
        return nullptr;
    chunk->buffer =
        static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, chunkSize, SysExChunkTag));
    if (chunk->buffer == nullptr) {
        delete chunk;
        return nullptr;
    }
    chunk->next = nullptr;
    return chunk;
}

void MidiChunkBuffer::FreeChunk(Chunk* chunk) {
    ExFreePoolWithTag(chunk->buffer, SysExChunkTag);
    delete chunk;
}

bool MidiChunkBuffer::AddChunks(ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        Chunk* chunk = NewChunk();
        if (chunk == nullptr)
            return false;
        if (lastChunk == nullptr) {
            readChunk = writeChunk = chunk;
        } else {
            lastChunk->next = chunk;
        }
        lastChunk = chunk;
        ++chunks;
    }
    return true;
}

ULONG MidiChunkBuffer::WriteLocked(const BYTE* bytes, ULONG count) {
    ULONG taken = 0;
    while (taken < count) {
        // A full write chunk is left only when another byte arrives: 600 bytes into a new buffer
        // fill 256 and 256 and leave writeOffset at 88 in the third chunk.
        if (writeChunk == nullptr || writeOffset == chunkSize) {
            if ((writeChunk == nullptr || writeChunk->next == nullptr) && !AddChunks(1))
                break;
            if (writeChunk != nullptr)
                writeChunk = writeChunk->next;
            writeOffset = 0;
        }
        ULONG n = std::min(chunkSize - writeOffset, count - taken);
        std::memcpy(writeChunk->buffer + writeOffset, bytes + taken, n);
        writeOffset += n;
        taken += n;
    }
    size += taken;
    return taken;
}

ULONG MidiChunkBuffer::ReadLocked(BYTE* buffer, ULONG count) {
    ULONG read = 0;
    while (read < count && !IsEmptyLocked()) {
        ULONG end = readChunk == writeChunk ? writeOffset : chunkSize;
        ULONG n = std::min(end - readOffset, count - read);
        std::memcpy(buffer + read, readChunk->buffer + readOffset, n);
        readOffset += n;
        read += n;
        // The write chunk is not moved, since writeOffset refers to it. A chunk that is moved has
        // the write chunk after it, so it cannot be lastChunk and the link cannot close on itself.
        if (readOffset == chunkSize && readChunk != writeChunk) {
            // Read to its end: the chunk goes to the end of the chain for reuse.
            Chunk* done = readChunk;
            readChunk = done->next;
            readOffset = 0;
            done->next = nullptr;
            lastChunk->next = done;
            lastChunk = done;
        }
    }
    // Both offsets now refer to the same chunk, so rewinding them makes its full length usable
    // again.
    if (IsEmptyLocked())
        readOffset = writeOffset = 0;
    size -= read;
    return read;
}

ULONG MidiChunkBuffer::Write(const BYTE* bytes, ULONG count) {
    QueuedLock guard(lock);
    return WriteLocked(bytes, count);
}

ULONG MidiChunkBuffer::Read(BYTE* buffer, ULONG count) {
    QueuedLock guard(lock);
    return ReadLocked(buffer, count);
}

bool MidiChunkBuffer::IsEmpty() {
    QueuedLock guard(lock);
    return IsEmptyLocked();
}

ULONG MidiChunkBuffer::Size() {
    QueuedLock guard(lock);
    return size;
}

ULONG MidiChunkBuffer::ChunkCount() {
    QueuedLock guard(lock);
    return chunks;
}

ULONG SysExBuffer::Write(const BYTE* bytes, ULONG count) {
    QueuedLock guard(lock);
    failed = 0;
    if (count == 0)
        return 0;
    // Dropping ends only here, so the remaining pieces of a cut message are not taken for a new
    // one.
    if (bytes[0] == 0xF0 && IsEmptyLocked())
        dropping = 0;
    if (dropping)
        return 0;
    // size never exceeds the cap, so this cannot wrap. With 65530 bytes unread and 10 more coming,
    // room is 6: given a chunk for them, six are stored, the rest is dropped and failed stays 0.
    ULONG room = SysExBufferCap - size;
    ULONG wanted = std::min(count, room);
    ULONG taken = WriteLocked(bytes, wanted);
    if (taken < count) {
        dropping = 1;
        failed = taken < wanted;
    }
    if (taken > 0)
        endedOnWrite = bytes[taken - 1] == 0xF7;
    return taken;
}

ULONG SysExBuffer::Read(BYTE* buffer, ULONG count) {
    QueuedLock guard(lock);
    ULONG read = ReadLocked(buffer, count);
    if (read > 0)
        endedOnRead = buffer[read - 1] == 0xF7;
    return read;
}

SysExBuffer* NewSysExBuffer() {
    SysExBuffer* buffer = new SysExBuffer;
    if (buffer == nullptr)
        return nullptr;
    if (!buffer->AddChunks(SysExChunksAhead)) {
        buffer->DeleteThis();
        return nullptr;
    }
    return buffer;
}
