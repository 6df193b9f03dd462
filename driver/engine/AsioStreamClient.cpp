/*
 * Tracks one output half on its way from the channel that hands it over to the engine that writes
 * it: waiting, then written, or none. Each method takes the client's lock.
 */
#include "driver/engine/AsioStreamClient.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

HRESULT AsioStreamClient::SetPendingBuffer(void* const* buffers) {
    QueuedLock guard(lock);
    pendingBuffer = buffers;
    pendingState = PendingWaiting;
    return S_OK;
}

void AsioStreamClient::MarkDone() {
    QueuedLock guard(lock);
    pendingState = PendingWritten;
}

void AsioStreamClient::ClearPending() {
    QueuedLock guard(lock);
    pendingState = PendingNone;
}

ULONG AsioStreamClient::PendingState() {
    QueuedLock guard(lock);
    return pendingState;
}

void* const* AsioStreamClient::PendingBuffer() {
    QueuedLock guard(lock);
    return pendingBuffer;
}

StreamClient::PlaybackArgs AsioStreamClient::PendingPlayback() {
    QueuedLock guard(lock);
    return {generation,  position, pendingBuffer, frames, format, InterleavedChannelsLocked(),
            firstChannel};
}

// Position and state change under one hold of the lock, so a reader cannot see the half written
// with its old position.
void AsioStreamClient::FinishPending(LONG newPosition) {
    QueuedLock guard(lock);
    position = newPosition;
    pendingState = PendingWritten;
}
