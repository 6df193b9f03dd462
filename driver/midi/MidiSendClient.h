// A MIDI send client: one per render pin or raw output port that sends. Queue hands the owner's
// bytes to the engine through the client manager; the engine may keep referring to the buffer
// (System Exclusive data is not copied), and the client tracks those references so that its
// owner learns exactly once per kept buffer, after the last reference, that it may be reused.
#pragma once

#include "driver/midi/MidiClientOwners.h"
#include "driver/midi/MidiStreamClient.h"
#include "driver/midi/UsbMidiEvent.h"

class MidiSendClient : public MidiStreamClient {
public:
    MidiSendClient(MidiSendClientOwner* owner, ULONG port, MidiClientManager* manager,
                   LONG generation, bool external);
    ~MidiSendClient() override;

    // Records the message and starts the client through the manager. Result: 1 when the engine
    // keeps the buffer (OnBufferDone follows), 0 when it took the bytes, negative on errors
    // (0x8000000A stale generation or bad port, 0x8007000E no memory).
    HRESULT Queue(ULONG64 time, const BYTE* bytes, ULONG length);
    // The engine has finished with one reference to the buffer.
    void Complete(const BYTE* buffer);
    // The engine keeps count references to the buffer.
    void AddBufferRefs(ULONG count, const BYTE* buffer);

    MidiSendClientOwner* GetListener() const { return owner; }
    MidiClientData* ClientData() { return &clientData; }
    ULONG_PTR Cookie() const { return reinterpret_cast<ULONG_PTR>(this); }
    ULONG64 MessageTime() const { return time; }
    const BYTE* MessageBytes() const { return bytes; }
    ULONG MessageLength() const { return length; }

private:
    struct RetainedEntry : KernelAllocated {
        const BYTE* buffer;
        LONG count; // interlocked
        RetainedEntry* next;
    };

    // Makes sure a free entry waits for this Queue call, so that keeping a buffer never fails
    // for want of memory once the bytes are queued.
    bool ReserveEntry();
    void ReleaseReservation();

    ULONG64 time = 0;
    const BYTE* bytes = nullptr;
    ULONG length = 0;
    MidiClientData clientData{};
    RetainedEntry* retained = nullptr;
    RetainedEntry* freeEntries = nullptr;
    ULONG freeCount = 0;
    ULONG reservations = 0;
    KSPIN_LOCK retainLock;
    MidiSendClientOwner* owner;
};
