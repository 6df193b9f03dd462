// Recycles the engine's events and chunks: freed items go to free lists and are reused before new
// ones are taken from the driver heap, so that the 1-ms MIDI cycle never allocates. The lists are
// freed with the pool.
#pragma once

#include "driver/midi/UsbMidiEvent.h"
#include "platform/nt/SpinLock.h"

class UsbMidiEventPool {
public:
    UsbMidiEventPool();
    ~UsbMidiEventPool();
    UsbMidiEventPool(const UsbMidiEventPool&) = delete;
    UsbMidiEventPool& operator=(const UsbMidiEventPool&) = delete;

    // A zeroed event in state Empty, or null without memory.
    UsbMidiEvent* AllocEvent();
    void FreeEvent(UsbMidiEvent* event);
    // A zeroed chunk, or null without memory.
    MidiDataChunk* AllocChunk();
    void FreeChunk(MidiDataChunk* chunk);

private:
    UsbMidiEvent* freeEvents = nullptr; // linked through next
    MidiDataChunk* freeChunks = nullptr;
    KSPIN_LOCK eventLock;
    KSPIN_LOCK chunkLock;
};
