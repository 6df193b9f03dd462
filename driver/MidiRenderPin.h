// A MIDI render pin (host to device): hands every event of its frames, with its time stamp, to a
// MIDI send client. The engine reads the event bytes in place; a frame whose bytes the engine keeps
// stays held by a clone until the client reports the buffer done (in the order the buffers were
// queued). Kernel MIDI stream frames carry one event each, DirectMusic frames any number.
#pragma once

#include "driver/MidiPinBase.h"
#include "driver/midi/MidiClientOwners.h"

class MidiClientManager;
class MidiSendClient;

class MidiRenderPin final : public MidiPinBase, public MidiSendClientOwner {
public:
    static const KSPIN_DISPATCH Dispatch;

    MidiRenderPin(PKSPIN pin, ULONG eventFormat) : MidiPinBase(pin, eventFormat) {}

    static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
    static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
    static NTSTATUS DispatchProcess(PKSPIN pin);
    static NTSTATUS DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);

    // Joins the filter's render-pin list; the port is the factory's output.
    NTSTATUS Attach();
    void Detach();
    // At DISPATCH_LEVEL: queues the events from the leading edge on.
    NTSTATUS Process();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from);
    // Passes every frame from the leading edge on and deletes every clone (completing them with
    // STATUS_DEVICE_NOT_CONNECTED once the device is gone).
    NTSTATUS FlushClones();
    // The walk over the frames, with `now` (100-ns units) for frames without a time.
    NTSTATUS ProcessFrames(MidiSendClient* sender, ULONG64 now);

    MidiSendClient* SendClient() const;

    // MidiSendClientOwner
    void OnBufferDone(MidiSendClient* client, const BYTE* buffer) override;
    void OnPortsChanged(MidiSendClient* client, LONG generation) override;

    // One event at the start of `remaining` bytes of a frame: what to queue and how far to move.
    struct Event {
        ULONG64 time;
        const BYTE* bytes;
        ULONG count;   // 0: nothing to queue
        ULONG advance; // bytes to move past, at most `remaining`
    };
    // Reads the event at `at` in the given format. `frameTime` is the frame's presentation time
    // (0 for none).
    static Event ReadEvent(ULONG format, const BYTE* at, ULONG remaining, LONGLONG frameTime,
                           ULONG64 now);

private:
    // Takes the client from the pin, waits for processing to let go of it and removes it (the
    // engine reports the buffers it still held done).
    // The send client, created when the pin has none (null without memory for it).
    MidiSendClient* EnsureClient(MidiClientManager* manager);
    void TakeClient(MidiClientManager* manager);

    LONG processing = 0; // interlocked: Process calls at work
};
