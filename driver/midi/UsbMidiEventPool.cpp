/*
 * Hands out zeroed events and chunks from two last-in, first-out free lists, each behind its own
 * spin lock, and asks for non-paged memory when a list is empty. An item's own next pointer is the
 * free link, so a caller must unlink the item and read its next before giving it back.
 */
#include "driver/midi/UsbMidiEventPool.h"

#include "driver/KernelNew.h"
#include "driver/QueuedLock.h"

#include <cstring>

UsbMidiEventPool::UsbMidiEventPool() {
    KeInitializeSpinLock(&eventLock);
    KeInitializeSpinLock(&chunkLock);
}

// Takes no lock, so no other thread may still use the pool; items not yet given back are not freed
// here.
UsbMidiEventPool::~UsbMidiEventPool() {
    while (freeEvents != nullptr) {
        UsbMidiEvent* event = freeEvents;
        freeEvents = event->next;
        KernelDelete(event);
    }
    while (freeChunks != nullptr) {
        MidiDataChunk* chunk = freeChunks;
        freeChunks = chunk->next;
        KernelDelete(chunk);
    }
}

UsbMidiEvent* UsbMidiEventPool::AllocEvent() {
    UsbMidiEvent* event;
    {
        QueuedLock guard(eventLock);
        event = freeEvents;
        if (event != nullptr)
            freeEvents = event->next;
    }
    // Runs after the guard's scope, so the lock is not held during the heap call.
    if (event == nullptr)
        event = static_cast<UsbMidiEvent*>(KernelNew(sizeof(UsbMidiEvent), NonPagedPool));
    if (event == nullptr)
        return nullptr;
    std::memset(event, 0, sizeof(*event));
    // Zero is not a state ParseBytes accepts, so Empty must be set after the clearing.
    event->state = UsbMidiEventState::Empty;
    return event;
}

void UsbMidiEventPool::FreeEvent(UsbMidiEvent* event) {
    QueuedLock guard(eventLock);
    event->next = freeEvents;
    freeEvents = event;
}

MidiDataChunk* UsbMidiEventPool::AllocChunk() {
    MidiDataChunk* chunk;
    {
        QueuedLock guard(chunkLock);
        chunk = freeChunks;
        if (chunk != nullptr)
            freeChunks = chunk->next;
    }
    if (chunk == nullptr)
        chunk = static_cast<MidiDataChunk*>(KernelNew(sizeof(MidiDataChunk), NonPagedPool));
    if (chunk != nullptr)
        std::memset(chunk, 0, sizeof(*chunk));
    return chunk;
}

void UsbMidiEventPool::FreeChunk(MidiDataChunk* chunk) {
    QueuedLock guard(chunkLock);
    chunk->next = freeChunks;
    freeChunks = chunk;
}
