// The USB-MIDI engine's listener, in slot order; the MIDI client manager implements it. Every
// operation may run at DISPATCH_LEVEL, some with the engine's or a port queue's lock held.
#pragma once

#include "driver/midi/MidiConfig.h"
#include "driver/midi/UsbMidiEvent.h"

class UsbMidiEngineListener {
public:
    // 0: the port configuration changed.
    virtual void PortsChanged(const MidiConfig& config) = 0;
    // 1: a USB-MIDI packet from the device ({code index, 3 MIDI bytes}); -1 when nobody runs or
    // the generation is stale, else 0.
    virtual LONG OnInputPacket(LONG generation, ULONG64 time, ULONG cable, const BYTE* packet) = 0;
    // 2-4: running clients, running clients on external ports, clients on external ports.
    virtual bool HasRunningClients() = 0;
    virtual bool HasRunningExternalClients() = 0;
    virtual bool HasExternalClients() = 0;
    // 5: the engine has finished with one reference to the sending client's buffer.
    virtual void DeliverSendDone(ULONG_PTR cookie, const BYTE* buffer) = 0;
    // 6: the engine keeps count references to the sending client's buffer.
    virtual void RetainSendBuffer(ULONG_PTR cookie, ULONG count, const BYTE* buffer) = 0;
    // 7: the sending client's running status and pending event, or null for an unknown cookie.
    virtual MidiClientData* FindClientData(ULONG_PTR cookie) = 0;

protected:
    ~UsbMidiEngineListener() = default;
};
