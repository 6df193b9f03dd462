// One event of the USB-MIDI engine's port queues and the chunks through which a System Exclusive
// event refers to its clients' buffers (the engine copies no SysEx data: it reads it in place and
// reports each buffer done once its bytes are packed).
#pragma once

#include "platform/base/Types.h"

class UsbMidiEngine;
struct UsbMidiEvent;

// The SysEx part of one client buffer: the bytes in [start, end) that count are 0xF0, 0xF7 and data
// bytes; real-time bytes inside the range are skipped when reading.
struct MidiDataChunk {
    const BYTE* buffer; // the client's buffer, as queued
    ULONG start;
    ULONG read;
    ULONG end;
    MidiDataChunk* next;
};

// Event states besides the code index of a complete message.
namespace UsbMidiEventState {
constexpr BYTE Empty = 255;
constexpr BYTE NeedData1 = 0x91; // status seen, first data byte missing
constexpr BYTE NeedData2 = 0x92; // second data byte missing
constexpr BYTE SysEx = 0x84;     // low 2 bits: bytes held back between packets
constexpr BYTE SysExOpen = 0x10; // set with SysEx while the 0xF7 has not been seen

constexpr bool IsSysEx(BYTE state) {
    return state != Empty && (state & 0xEC) == SysEx;
}
constexpr bool IsOpenSysEx(BYTE state) {
    return IsSysEx(state) && (state & SysExOpen) != 0;
}
constexpr ULONG Held(BYTE state) {
    return state & 3;
}
} // namespace UsbMidiEventState

struct UsbMidiEvent {
    ULONG64 time; // 100-ns units, the client's time stamp
    BYTE state;   // UsbMidiEventState, or the complete message's code index
    BYTE status;  // for SysEx, status and the two data bytes hold the bytes held back
    BYTE data1;
    BYTE data2;
    MidiDataChunk* chunks; // SysEx data (null for short messages)
    UsbMidiEngine* owner;
    ULONG_PTR cookie; // the sending client
    UsbMidiEvent* previous;
    UsbMidiEvent* next;
    bool linked; // in a list of a port queue

    // A complete short message: a status and a code index of 2, 3, 5 (not a lone 0xF7), 8-15.
    bool IsComplete() const {
        switch (state) {
        case 2:
        case 3:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return true;
        case 5:
            return status != 0xF7;
        default:
            return false;
        }
    }
    bool HoldsSysEx() const { return UsbMidiEventState::IsSysEx(state); }
    bool IsRealTime() const { return !HoldsSysEx() && IsComplete() && status >= 0xF8; }
};

// What the engine keeps per sending client: its running status and its unfinished event.
struct MidiClientData {
    BYTE runningStatus;
    UsbMidiEvent* pending;
};
