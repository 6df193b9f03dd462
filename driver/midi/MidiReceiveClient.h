// A MIDI receive client: one per capture pin or raw input port that reads. Every packet of its
// port is offered to the owner while the FIFO is empty and queued in the FIFO otherwise (or when
// the owner declines), so messages stay in order; the owner is woken when the FIFO gets a
// readable front.
#pragma once

#include "driver/midi/MidiClientOwners.h"
#include "driver/midi/MidiMessageFifo.h"
#include "driver/midi/MidiStreamClient.h"

class MidiReceiveClient : public MidiStreamClient {
public:
    MidiReceiveClient(MidiReceiveClientOwner* owner, ULONG port, MidiClientManager* manager,
                      LONG generation, bool external);
    ~MidiReceiveClient() override;

    // One packet of the client's port ({code index, 3 MIDI bytes}); called by the manager under
    // its list lock.
    void Pump(ULONG64 time, const BYTE* packet);

    MidiMessageFifo& Fifo() { return fifo; }
    MidiReceiveClientOwner* GetListener() const { return owner; }
    // Packets pumped so far.
    ULONG PacketCount() const;
    // A packet is being pumped at this moment.
    bool HasPending() const;

private:
    MidiReceiveClientOwner* owner;
    MidiMessageFifo fifo;
    mutable LONG packets = 0; // interlocked
    mutable LONG busy = 0;    // interlocked
};
