/*
 * Hands messages to the client manager and counts the references the engine keeps to a buffer.
 * Queue first reserves a list entry, then starts the client; AddBufferRefs turns a free entry into
 * a retained one, and Complete counts it down, returns it to the free list and tells the owner.
 * retainLock guards both lists and their counters, and neither the owner nor the allocator is
 * called under it.
 */
#include "driver/midi/MidiSendClient.h"

#include "driver/QueuedLock.h"
#include "driver/midi/MidiClientManager.h"
#include "platform/base/Status.h"
#include "platform/nt/Interlocked.h"

MidiSendClient::MidiSendClient(MidiSendClientOwner* owner, ULONG port, MidiClientManager* manager,
                               LONG generation, bool external)
    : MidiStreamClient(manager, port, generation, external), owner(owner) {
    KeInitializeSpinLock(&retainLock);
}

MidiSendClient::~MidiSendClient() {
    for (RetainedEntry* list : {retained, freeEntries}) {
        while (list != nullptr) {
            RetainedEntry* entry = list;
            list = entry->next;
            delete entry;
        }
    }
}

HRESULT MidiSendClient::Queue(ULONG64 messageTime, const BYTE* messageBytes, ULONG messageLength) {
    if (!ReserveEntry())
        return E_OUTOFMEMORY;
    // Only the pointer is stored, so the caller's bytes must stay valid until the call returns,
    // and until OnBufferDone when the result is 1.
    time = messageTime;
    bytes = messageBytes;
    length = messageLength;
    HRESULT result = GetManager()->StartSendClient(this);
    ReleaseReservation();
    return result;
}

bool MidiSendClient::ReserveEntry() {
    {
        QueuedLock guard(retainLock);
        // Free entries beyond the reserved ones are spare: with 2 free and 1 reserved this call
        // claims the second, with 1 and 1 it must add another.
        if (freeCount > reservations) {
            ++reservations;
            return true;
        }
    }
    RetainedEntry* entry = new RetainedEntry;
    if (entry == nullptr)
        return false;
    QueuedLock guard(retainLock);
    entry->next = freeEntries;
    freeEntries = entry;
    ++freeCount;
    ++reservations;
    return true;
}

void MidiSendClient::ReleaseReservation() {
    QueuedLock guard(retainLock);
    --reservations;
}

void MidiSendClient::AddBufferRefs(ULONG count, const BYTE* buffer) {
    if (count <= 1)
        return; // one reference needs no entry: its done report completes the buffer
    RetainedEntry* entry = nullptr;
    {
        QueuedLock guard(retainLock);
        if (freeEntries != nullptr) {
            entry = freeEntries;
            freeEntries = entry->next;
            --freeCount;
        }
    }
    if (entry == nullptr)
        entry = new RetainedEntry; // only reached by a caller that did not reserve
    if (entry == nullptr)
        return;
    entry->buffer = buffer;
    InterlockedExchange(&entry->count, static_cast<LONG>(count));
    QueuedLock guard(retainLock);
    entry->next = retained;
    retained = entry;
}

void MidiSendClient::Complete(const BYTE* buffer) {
    {
        QueuedLock guard(retainLock);
        for (RetainedEntry** link = &retained; *link != nullptr; link = &(*link)->next) {
            RetainedEntry* entry = *link;
            if (entry->buffer != buffer)
                continue;
            // After AddBufferRefs(3, buffer) the first two reports stop here and the third goes on
            // to the owner. A buffer without an entry reaches the owner on its first report.
            if (InterlockedDecrement(&entry->count) != 0)
                return;
            *link = entry->next;
            entry->next = freeEntries;
            freeEntries = entry;
            ++freeCount;
            break;
        }
    }
    if (owner != nullptr)
        owner->OnBufferDone(this, buffer);
}
