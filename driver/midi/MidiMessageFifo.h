// The message FIFO of a MIDI receive client: a ring of 256 slots that holds at most 255 messages
// and overwrites the oldest when full. A short message is stored inline; System Exclusive data
// grows in the slot's SysExBuffer, so that one slot holds one SysEx message however many packets
// it spans, and a reader may take it in parts while it still arrives. Every operation takes the
// FIFO's spin lock.
#pragma once

#include "driver/midi/SysExBuffer.h"

struct MidiMessageSlot {
    ULONG64 time;       // 100-ns units
    BYTE length;        // bytes of the inline message
    BYTE bytes[3];      // the inline message
    SysExBuffer* sysEx; // System Exclusive data, or null
    BYTE reserved[8];
};

class MidiMessageFifo {
public:
    static constexpr ULONG SlotCount = 256;

    MidiMessageFifo();
    ~MidiMessageFifo();
    MidiMessageFifo(const MidiMessageFifo&) = delete;
    MidiMessageFifo& operator=(const MidiMessageFifo&) = delete;

    ULONG Count();
    bool IsEmpty();
    // The slot at the read index, or null.
    MidiMessageSlot* Front();
    // Advances the read index when not empty.
    void Pop();
    // The slot before the write index.
    MidiMessageSlot* LastSlot();
    // The slot at the write index, the write index advanced; a full ring drops its oldest first.
    MidiMessageSlot* AllocSlot();
    // Zeroes the slot and deletes its SysExBuffer.
    void ClearSlot(MidiMessageSlot* slot);
    // Stores a message in the slot: a short message of at most 3 bytes inline unless the slot
    // already holds SysEx data, anything else appended to the slot's SysExBuffer. 0x80070057 for
    // no bytes, 0x8007000E when SysEx memory ran out (the slot keeps what was written).
    HRESULT FillSlot(MidiMessageSlot* slot, const BYTE* bytes, ULONG count, bool isShort);
    // Queues a message (isShort) or a piece of SysEx data. Result: the number of queued slots,
    // 0x80070057 for no bytes, 0x8007000E when SysEx memory ran out.
    HRESULT WriteMessage(ULONG64 time, const BYTE* bytes, ULONG count, bool isShort);
    // Reads the front message: a short one whole (complete 1; 0x80070057 and nothing popped when
    // it does not fit), SysEx data as far as it fits (complete 0). 0x80004005 when empty.
    // Result: bytes read.
    HRESULT ReadMessage(ULONG64* time, BYTE* buffer, ULONG size, ULONG* complete);
    // ReadMessage, or time 0, complete 0 and result 0 when empty.
    HRESULT Read(ULONG64* time, BYTE* buffer, ULONG size, ULONG* complete);
    // A message is queued and it is short or its SysEx data is not read empty.
    bool HasReadableFront();
    // Pops and clears every slot.
    void Clear();
    // Every slot and both indices zero (no SysExBuffer is freed).
    void Reset();

private:
    ULONG CountLocked() const { return (writeIndex - readIndex) % SlotCount; }
    MidiMessageSlot* AllocSlotLocked();
    void PopLocked();
    HRESULT FillSlotLocked(MidiMessageSlot* slot, const BYTE* bytes, ULONG count, bool isShort);

    MidiMessageSlot slots[SlotCount];
    ULONG readIndex;
    ULONG writeIndex;
    KSPIN_LOCK lock;
};
