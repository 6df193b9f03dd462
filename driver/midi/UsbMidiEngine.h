// The MIDI side of the device runtime. Outgoing: host clients queue MIDI bytes with 64-bit time
// stamps (100-ns units); each output port has a time-sorted UsbMidiPortQueue, and the runtime's
// 1-ms cycle takes one 4-byte USB-MIDI packet at a time when an event falls due. No System
// Exclusive byte is copied: an event refers to the client's buffer until its bytes are packed,
// and the listener (the MIDI client manager) is then told the buffer is done. Incoming: every
// packet from the device goes to the listener. The engine never reads the clock: the runtime
// stamps input and gives the due time.
//
// Locks: the engine's spin lock covers the port configuration and the hand-off to a queue; each
// queue, list and pool free list has its own. Order: engine -> queue -> list or pool, and
// queue -> the listener's locks.
#pragma once

#include "driver/KernelAllocated.h"
#include "driver/midi/IMidiPortCounts.h"
#include "driver/midi/MidiConfig.h"
#include "driver/midi/UsbMidiEngineListener.h"
#include "driver/midi/UsbMidiEventPool.h"
#include "driver/midi/UsbMidiPortQueue.h"
#include "driver/runtime/IUsbDeviceRuntime.h"

#include <atomic>

constexpr ULONG MidiPortQueueTag = PoolTag("AdPw");

class UsbMidiEngine : public KernelAllocated {
public:
    // Creates the pool and one queue per output port the device reports (none without memory).
    UsbMidiEngine(IMidiPortCounts* device, IUsbDeviceRuntime* runtime);
    virtual ~UsbMidiEngine();
    UsbMidiEngine(const UsbMidiEngine&) = delete;
    UsbMidiEngine& operator=(const UsbMidiEngine&) = delete;

    // Slot 0: the runtime's OnMidiQueued (0, 0), so that it starts its MIDI cycle.
    virtual void Kick();
    // Slot 1: the listener's DeliverSendDone.
    virtual void ForwardSendDone(ULONG_PTR cookie, const BYTE* buffer);
    // Slot 2: the listener's FindClientData (null without listener).
    virtual MidiClientData* ForwardFindClientData(ULONG_PTR cookie);
    // Slot 3: the listener's RetainSendBuffer.
    virtual void ForwardReceived(ULONG_PTR cookie, ULONG count, const BYTE* buffer);
    // Slot 4: destroys an engine made with new.
    virtual void DeleteThis();
    // Slot 5: copies the port configuration.
    virtual void GetPortList(MidiConfig* config);
    // Slot 6: queues a client's bytes on a port. 0x8000000A for a stale generation or a port at
    // or beyond the output count; otherwise the queue's Enqueue result (1: the buffer is kept and
    // reported done later, 0: fully taken).
    virtual HRESULT QueueMessage(LONG generation, ULONG port, ULONG64 time, const BYTE* bytes,
                                 ULONG length, ULONG_PTR cookie);
    // Slot 7: takes a new port configuration; 0x80004005 while MIDI is active.
    virtual HRESULT SetPortConfig(const MidiConfig& config);

    // The 1-ms cycle's request for a port's next packet due by dueTime: 0x80070057 for a bad
    // port, -1 without listener or running client (the runtime then stops MIDI), else 0.
    HRESULT NextPacket(ULONG64 dueTime, ULONG port, BYTE* packet, ULONG64* timeToNext);
    // A packet from the device: the listener's OnInputPacket with the configuration's generation
    // (-1 without listener). Byte 0 of the packet carries the code index in its low nibble.
    LONG DeliverInput(ULONG reserved, ULONG64 time, ULONG cable, const BYTE* packet);
    // Drops every event of the cookie on every port (their buffers reported done).
    void FlushPort(ULONG_PTR cookie);
    // Drops every SysEx event on every port (surprise removal).
    void Reset();
    // The runtime's OnMidiQueued with the two values.
    void KickWithTime(ULONG64 value1, ULONG64 value2);

    void SetListener(UsbMidiEngineListener* listener);
    void GetMidiPortCounts(ULONG* inputs, ULONG* outputs);
    ULONG QueueCount() const { return queueCount; }

private:
    // Ports usable now: the smaller of the configuration's output count and the queues.
    ULONG PortLimitLocked() const;

    KSPIN_LOCK lock;
    std::atomic<UsbMidiEngineListener*> listener{nullptr};
    MidiConfig config;
    UsbMidiPortQueue* queues = nullptr; // tag "AdPw"
    ULONG queueCount = 0;
    IUsbDeviceRuntime* runtime;
    IMidiPortCounts* device;
    UsbMidiEventPool pool;
};
