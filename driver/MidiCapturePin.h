// A MIDI capture pin (device to host): owns a MIDI receive client and writes exactly one incoming
// message (or one piece of System Exclusive data) into each waiting frame, in arrival order. A
// message is taken straight from the client while frames wait and no drain runs; otherwise it
// waits in the client's FIFO and drains read it later, at PASSIVE_LEVEL in work items that hold
// the device's remove lock. The interlocked drain counter lets one drain read the FIFO at a time
// and makes offers decline while a drain runs, so no message overtakes those already queued.
#pragma once

#include "driver/MidiPinBase.h"
#include "driver/midi/MidiClientOwners.h"

class MidiReceiveClient;

constexpr ULONG MidiDrainTag = PoolTag("MiCq");

class MidiCapturePin final : public MidiPinBase, public MidiReceiveClientOwner {
public:
    static const KSPIN_DISPATCH Dispatch;
    static constexpr ULONG MaxClones = 128;

    MidiCapturePin(PKSPIN pin, ULONG eventFormat, KsDeviceContext* context)
        : MidiPinBase(pin, eventFormat), context(context) {}

    static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
    static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
    static NTSTATUS DispatchProcess(PKSPIN pin);
    static NTSTATUS DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);

    // Joins the filter's capture-pin list; takes the port, the OS version, the read length and
    // the messages per drain.
    NTSTATUS Attach();
    // Leaves the list and waits for the drains that found the pin on it; PASSIVE_LEVEL.
    void Detach();
    NTSTATUS Process();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    // Completes every waiting frame empty (STATUS_DEVICE_NOT_CONNECTED once the device is gone).
    NTSTATUS CancelClones();
    // Clones up to `count` frames from the leading edge on, each emptied and unlocked.
    NTSTATUS CloneWaitingBuffers(ULONG count);
    // The first waiting frame, locked; null when none can be locked.
    PKSSTREAM_POINTER LockFirstClone();
    bool HasClones();
    // Writes one message into the locked frame and completes it. E_INVALIDARG without frame or
    // bytes or with count 0, E_FAIL when the frame has no room for the whole event (the frame
    // stays as it was).
    HRESULT WriteMessage(PKSSTREAM_POINTER clone, ULONG64 time, const BYTE* bytes, ULONG count,
                         bool complete);
    // The most message bytes an event in a frame of `room` bytes can carry (0: none).
    ULONG RoomForBytes(ULONG room) const;
    // Completes a locked frame with no data.
    static void CompleteEmpty(PKSSTREAM_POINTER clone);

    static void QueueDrainWorkItem(MidiCapturePin* pin, MidiReceiveClient* client);
    static void DrainWorkItem(PDEVICE_OBJECT deviceObject, PVOID context);
    // Counts a drain and reads the client's FIFO into waiting frames.
    void DrainFifo(MidiReceiveClient* client);

    MidiReceiveClient* ReceiveClient() const;
    ULONG ReadLength() const { return readLength; }
    ULONG MessagesPerDrain() const { return messagesPerDrain; }

    // MidiReceiveClientOwner
    LONG OnData(MidiReceiveClient* client, ULONG64 time, const BYTE* bytes, ULONG count,
                bool isShort) override;
    void OnWake(MidiReceiveClient* client) override;
    void OnPortsChanged(MidiReceiveClient* client, LONG generation) override;

private:
    struct DrainContext;
    struct CountedDrain;

    // Counts a drain on a listed pin (a KsFilterBase::PinVisitor with a CountedDrain).
    static void CountDrain(PKSPIN pin, PVOID context);
    // DrainFifo once the drain is counted, `running` the count it made; lets the count go.
    void DrainCounted(MidiReceiveClient* client, LONG running);

    // OnData once the pin is known active.
    LONG Offer(ULONG64 time, const BYTE* bytes, ULONG count, bool isShort);
    // Makes the pin inactive and waits until no processing call, offer or drain uses its frames
    // or its client; PASSIVE_LEVEL.
    void Quiesce();

    PIKSREFERENCECLOCK clock = nullptr;
    ULONG64 startTime = 0;
    ULONG readLength = 0;
    ULONG messagesPerDrain = 0;
    ULONG osVersion = 0;
    LONG drains = 0;     // interlocked
    LONG processing = 0; // interlocked: Process calls and offers at work
    KsDeviceContext* context;
};
