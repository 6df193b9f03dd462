/*
 * Queues incoming MIDI in a ring of slots: WriteMessage opens a slot at writeIndex or extends the
 * newest one, and ReadMessage drains the slot at readIndex. A slot owns its SysExBuffer, and
 * ClearSlot is what frees it; moving an index alone frees nothing. The Locked methods expect the
 * caller to hold the spin lock, which lets a compound step such as drop, allocate and fill run as
 * one. The buffer's own lock is taken inside the FIFO's, and that order must be kept.
 */
#include "driver/midi/MidiMessageFifo.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

#include <cstring>

MidiMessageFifo::MidiMessageFifo() {
    KeInitializeSpinLock(&lock);
    Reset();
}

MidiMessageFifo::~MidiMessageFifo() {
    Clear();
    for (MidiMessageSlot& slot : slots)
        ClearSlot(&slot); // popped slots keep their SysExBuffer until reused
}

// Drops the pointers without freeing them, so it suits only slots that own no SysExBuffer, as in
// the constructor.
void MidiMessageFifo::Reset() {
    std::memset(slots, 0, sizeof(slots));
    readIndex = writeIndex = 0;
}

ULONG MidiMessageFifo::Count() {
    QueuedLock guard(lock);
    return CountLocked();
}

bool MidiMessageFifo::IsEmpty() {
    return Count() == 0;
}

MidiMessageSlot* MidiMessageFifo::Front() {
    QueuedLock guard(lock);
    return CountLocked() == 0 ? nullptr : &slots[readIndex % SlotCount];
}

void MidiMessageFifo::PopLocked() {
    if (CountLocked() != 0)
        readIndex = (readIndex + 1) % SlotCount;
}

void MidiMessageFifo::Pop() {
    QueuedLock guard(lock);
    PopLocked();
}

MidiMessageSlot* MidiMessageFifo::LastSlot() {
    QueuedLock guard(lock);
    return &slots[(writeIndex + SlotCount - 1) % SlotCount];
}

MidiMessageSlot* MidiMessageFifo::AllocSlotLocked() {
    // One slot stays unused because equal indices mean empty: with readIndex 5 and writeIndex 4
    // the count is (4 - 5) % 256 = 255, and one more message would make it read 0.
    if (CountLocked() == SlotCount - 1) {
        // Full: the oldest message goes, and with it its SysEx memory.
        ClearSlot(&slots[readIndex]);
        PopLocked();
    }
    MidiMessageSlot* slot = &slots[writeIndex];
    writeIndex = (writeIndex + 1) % SlotCount;
    return slot;
}

MidiMessageSlot* MidiMessageFifo::AllocSlot() {
    QueuedLock guard(lock);
    return AllocSlotLocked();
}

void MidiMessageFifo::ClearSlot(MidiMessageSlot* slot) {
    SysExBuffer* sysEx = slot->sysEx;
    std::memset(slot, 0, sizeof(*slot));
    if (sysEx != nullptr)
        sysEx->DeleteThis();
}

HRESULT MidiMessageFifo::FillSlotLocked(MidiMessageSlot* slot, const BYTE* bytes, ULONG count,
                                        bool isShort) {
    if (bytes == nullptr || count == 0)
        return E_INVALIDARG;
    // A slot with a SysExBuffer takes even short bytes into that buffer, since readers choose the
    // source by sysEx alone.
    if (isShort && count <= sizeof(slot->bytes) && slot->sysEx == nullptr) {
        std::memcpy(slot->bytes, bytes, count);
        slot->length = static_cast<BYTE>(count);
        return S_OK;
    }
    if (slot->sysEx == nullptr) {
        slot->sysEx = NewSysExBuffer();
        if (slot->sysEx == nullptr)
            return E_OUTOFMEMORY;
    }
    slot->sysEx->Write(bytes, count);
    // Bytes dropped at the buffer's cap are no failure here; only a missing chunk is.
    return slot->sysEx->Failed() ? E_OUTOFMEMORY : S_OK;
}

HRESULT MidiMessageFifo::FillSlot(MidiMessageSlot* slot, const BYTE* bytes, ULONG count,
                                  bool isShort) {
    QueuedLock guard(lock);
    return FillSlotLocked(slot, bytes, count, isShort);
}

HRESULT MidiMessageFifo::WriteMessage(ULONG64 time, const BYTE* bytes, ULONG count, bool isShort) {
    if (bytes == nullptr || count == 0)
        return E_INVALIDARG;
    QueuedLock guard(lock);
    // In an empty ring the slot before writeIndex is an already popped one and must not be
    // extended.
    MidiMessageSlot* last =
        CountLocked() == 0 ? nullptr : &slots[(writeIndex + SlotCount - 1) % SlotCount];
    bool lastReadEmpty = last != nullptr && last->sysEx != nullptr && last->sysEx->IsEmpty();
    MidiMessageSlot* slot = nullptr;
    if (isShort) {
        if (lastReadEmpty) {
            // An unterminated SysEx that was read empty yields its slot to the new message.
            ClearSlot(last);
            slot = last;
        }
    } else if (last != nullptr && last->sysEx != nullptr && (bytes[0] != 0xF0 || lastReadEmpty)) {
        // A piece without a leading 0xF0 continues the newest SysEx, and the slot keeps its time.
        // A leading 0xF0 opens a new slot unless the newest buffer is read empty.
        return FillSlotLocked(last, bytes, count, isShort) == S_OK ? CountLocked() : E_OUTOFMEMORY;
    }
    if (slot == nullptr) {
        slot = AllocSlotLocked();
        // A slot passed by Pop may still own a SysExBuffer, which would otherwise send a short
        // message into the old data.
        ClearSlot(slot);
    }
    slot->time = time;
    HRESULT result = FillSlotLocked(slot, bytes, count, isShort);
    if (result != S_OK && slot->length == 0 && slot->sysEx == nullptr) {
        // Nothing could be stored: the slot is given back rather than left blank.
        writeIndex = (writeIndex + SlotCount - 1) % SlotCount;
    }
    return result == S_OK ? static_cast<HRESULT>(CountLocked()) : result;
}

HRESULT MidiMessageFifo::ReadMessage(ULONG64* time, BYTE* buffer, ULONG size, ULONG* complete) {
    QueuedLock guard(lock);
    if (CountLocked() == 0)
        return E_FAIL;
    MidiMessageSlot* slot = &slots[readIndex];
    *time = slot->time;
    if (slot->sysEx == nullptr) {
        if (size < slot->length)
            return E_INVALIDARG;
        // Saved before ClearSlot zeroes it, as it is also the result.
        ULONG length = slot->length;
        std::memcpy(buffer, slot->bytes, length);
        *complete = 1;
        ClearSlot(slot);
        PopLocked();
        return static_cast<HRESULT>(length);
    }
    *complete = 0;
    ULONG read = slot->sysEx->Read(buffer, size);
    bool ended = read > 0 && buffer[read - 1] == 0xF7;
    // A message read empty without 0xF7 stays queued while it is the last one, so that later
    // pieces can still be appended; once another message follows, it is popped.
    if (ended || (slot->sysEx->IsEmpty() && CountLocked() > 1)) {
        ClearSlot(slot);
        PopLocked();
    }
    return static_cast<HRESULT>(read);
}

HRESULT MidiMessageFifo::Read(ULONG64* time, BYTE* buffer, ULONG size, ULONG* complete) {
    HRESULT result = ReadMessage(time, buffer, size, complete);
    if (result == E_FAIL) {
        *time = 0;
        *complete = 0;
        return 0;
    }
    return result;
}

bool MidiMessageFifo::HasReadableFront() {
    QueuedLock guard(lock);
    if (CountLocked() == 0)
        return false;
    const MidiMessageSlot& front = slots[readIndex];
    return front.sysEx == nullptr || !front.sysEx->IsEmpty();
}

void MidiMessageFifo::Clear() {
    QueuedLock guard(lock);
    while (CountLocked() != 0) {
        ClearSlot(&slots[readIndex]);
        PopLocked();
    }
}
