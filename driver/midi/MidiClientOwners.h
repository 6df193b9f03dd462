// The interfaces through which MIDI stream clients reach their owners (the MIDI pins and the raw
// MIDI port channel), in slot order. They are called at DISPATCH_LEVEL with the client manager's
// list lock held: an owner may read its client and the manager's port list, but must not create
// or remove clients from inside them.
#pragma once

#include "platform/base/Types.h"

class MidiSendClient;
class MidiReceiveClient;

class MidiSendClientOwner {
public:
    // 0: the engine has finished with a queued buffer; told exactly once per buffer that Queue
    // reported as kept.
    virtual void OnBufferDone(MidiSendClient* client, const BYTE* buffer) = 0;
    // 1: the port configuration changed to the given generation.
    virtual void OnPortsChanged(MidiSendClient* client, LONG generation) = 0;

protected:
    ~MidiSendClientOwner() = default;
};

class MidiReceiveClientOwner {
public:
    // 0: offers one message (isShort false for SysEx data); answer 0 when taken, non-zero when
    // declined (the client then queues it in its FIFO).
    virtual LONG OnData(MidiReceiveClient* client, ULONG64 time, const BYTE* bytes, ULONG count,
                        bool isShort) = 0;
    // 1: the client's FIFO has a readable front now.
    virtual void OnWake(MidiReceiveClient* client) = 0;
    // 2: the port configuration changed to the given generation.
    virtual void OnPortsChanged(MidiReceiveClient* client, LONG generation) = 0;

protected:
    ~MidiReceiveClientOwner() = default;
};
