// The small MIDI tables that the USB-MIDI engine, the receive clients and the runtime share: the
// code index number of a status byte, the length of a message, the number of MIDI bytes a USB-MIDI
// event packet carries, and whether a packet carries System Exclusive data.
#pragma once

#include "platform/base/Types.h"

// USB-MIDI code index number for a status byte: 255 for a data byte and for the statuses that
// have no packet of their own (0xF0, 0xF4, 0xF5, 0xF9, 0xFD).
constexpr BYTE MidiStatusToCin(BYTE status) {
    if (status < 0x80)
        return 255;
    if (status < 0xF0)
        return status >> 4;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF7:
        return 5;
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 15;
    default:
        return 255;
    }
}

// Length in bytes of the message a status byte opens, the status included: 0 for a data byte
// and for statuses without a fixed length (0xF0, 0xF4, 0xF5, 0xF9, 0xFD).
constexpr ULONG MidiMessageLength(BYTE status) {
    if (status < 0x80)
        return 0;
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:
        return 0;
    }
}

// MIDI bytes in a packet of the given code index number. Values 128-254 are the engine's event
// states, whose low two bits count the bytes they hold.
constexpr ULONG UsbMidiCinLength(ULONG codeIndex) {
    if (codeIndex >= 128 && codeIndex <= 254)
        return codeIndex & 3;
    switch (codeIndex) {
    case 2:
    case 6:
    case 12:
    case 13:
        return 2;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
        return 3;
    case 5:
    case 15:
        return 1;
    default:
        return 0;
    }
}

// False exactly for packets that carry System Exclusive data (code index 4, 6, 7, or 5 ending
// the message with 0xF7); byte 0 of the packet is its code index.
constexpr bool IsShortOrUnterminated(const BYTE* packet) {
    switch (packet[0] & 0x0F) {
    case 4:
    case 6:
    case 7:
        return false;
    case 5:
        return packet[1] != 0xF7;
    default:
        return true;
    }
}
