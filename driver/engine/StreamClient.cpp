/*
 * Reads and writes the fields that the cycle and the owner share, with one short hold of the
 * client's spin lock per call. Two calls in a row can straddle a change, so values that must
 * belong together are taken through Playback.
 */
#include "driver/engine/StreamClient.h"

#include "driver/QueuedLock.h"

StreamClient::StreamClient() {
    KeInitializeSpinLock(&lock);
}

bool StreamClient::IsRunning() {
    QueuedLock guard(lock);
    return running;
}

ULONG StreamClient::GetFormat() {
    QueuedLock guard(lock);
    return format;
}

ULONG StreamClient::GetBufferFrames() {
    QueuedLock guard(lock);
    return frames;
}

LONG StreamClient::GetPosition() {
    QueuedLock guard(lock);
    return position;
}

void StreamClient::SetPosition(LONG newPosition) {
    QueuedLock guard(lock);
    position = newPosition;
}

ULONG StreamClient::GetInterleavedChannels() {
    QueuedLock guard(lock);
    return InterleavedChannelsLocked();
}

LONG StreamClient::GetGeneration() {
    QueuedLock guard(lock);
    return generation;
}

ULONG StreamClient::GetFirstChannel() {
    QueuedLock guard(lock);
    return firstChannel;
}

void StreamClient::SetFirstChannel(ULONG first) {
    QueuedLock guard(lock);
    firstChannel = first;
}

StreamClient::PlaybackArgs StreamClient::Playback() {
    QueuedLock guard(lock);
    // Uses the Locked helper because GetInterleavedChannels would take the lock already held here.
    // Two interleaved channels give 2, two mono buffers give 0.
    return {generation,  position, buffers, frames, format, InterleavedChannelsLocked(),
            firstChannel};
}
