/*
 * Derives the byte count and kind of a USB-MIDI packet from its code index, tries the owner first
 * and falls back to the FIFO. Pump counts itself in busy while it handles a packet, and the
 * counters are interlocked so that PacketCount and HasPending can read them without a lock.
 */
#include "driver/midi/MidiReceiveClient.h"

#include "driver/midi/MidiTables.h"
#include "platform/nt/Interlocked.h"

MidiReceiveClient::MidiReceiveClient(MidiReceiveClientOwner* owner, ULONG port,
                                     MidiClientManager* manager, LONG generation, bool external)
    : MidiStreamClient(manager, port, generation, external), owner(owner) {}

MidiReceiveClient::~MidiReceiveClient() {
    owner = nullptr;
    fifo.Clear();
}

ULONG MidiReceiveClient::PacketCount() const {
    return static_cast<ULONG>(InterlockedCompareExchange(&packets, 0, 0));
}

bool MidiReceiveClient::HasPending() const {
    return InterlockedCompareExchange(&busy, 0, 0) != 0;
}

void MidiReceiveClient::Pump(ULONG64 time, const BYTE* packet) {
    ULONG count = UsbMidiCinLength(packet[0] & 0x0F);
    if (count == 0)
        return;
    InterlockedIncrement(&packets);
    InterlockedIncrement(&busy);
    // Taken before the write, so that OnWake fires only on the change from nothing readable to
    // readable and not for each further message.
    bool readableBefore = fifo.HasReadableFront();
    bool isShort = IsShortOrUnterminated(packet);
    const BYTE* bytes = packet + 1;
    bool taken = false;
    if (fifo.IsEmpty() && owner != nullptr)
        taken = owner->OnData(this, time, bytes, count, isShort) == 0;
    if (!taken)
        fifo.WriteMessage(time, bytes, count, isShort);
    if (!readableBefore && fifo.HasReadableFront() && owner != nullptr)
        owner->OnWake(this);
    InterlockedDecrement(&busy);
}
