// The kernel side of the raw MIDI port set, one per open handle of the control filter: raw byte
// ports over the device's external MIDI jacks, each open port backed by a send or receive client
// of the device's MIDI client manager.
//
// Model. Raw port n of a direction is the n-th port of the port list whose jack id is negative (at
// most 32 a direction). An output port holds up to 16 client buffers locked for the engine; when
// the engine is done with one (or the port closes), its first byte is inverted in place (the
// write-completion mark) and the port event is set. An input port's receive client keeps every
// message in its FIFO until a READ takes it; a READ that finds nothing readable is parked on the
// port's cancelable queue until data arrives, the port closes or the request is cancelled.
//
// Threads and locks. Requests run at PASSIVE_LEVEL, one at a time per channel (the request
// mutex). The clients call back at DISPATCH_LEVEL under the manager's list lock: the channel's
// state lock comes after it, and the channel never holds its state lock while it calls the
// manager. A port-list change is reported under that list lock, where no client may be removed,
// so the close of every port it calls for is deferred to a work item (and done first by any
// request that comes before it).
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "driver/midi/MidiClientManager.h"
#include "platform/ks/Ks.h"

#include <atomic>

class KsDeviceContext;

class MidiPortChannel {
public:
    explicit MidiPortChannel(KsDeviceContext* context);
    // Closes every port, raises the device event and releases the port event.
    ~MidiPortChannel();
    MidiPortChannel(const MidiPortChannel&) = delete;
    MidiPortChannel& operator=(const MidiPortChannel&) = delete;

    // Raw ports of each direction (the port list is read on first use).
    ULONG OutputCount();
    ULONG InputCount();
    // A handle is held already: success, nothing changes. A null handle holds nothing. Otherwise
    // the event is referenced; a failed reference is returned and nothing is held.
    NTSTATUS SetPortEvent(HANDLE handle, KPROCESSOR_MODE mode);
    void ClearPortEvent();

    NTSTATUS OpenOutput(ULONG port);
    NTSTATUS OpenInput(ULONG port);
    // Success also for a port that is not open.
    NTSTATUS CloseOutput(ULONG port);
    NTSTATUS CloseInput(ULONG port);
    // Input ports 0 to 31, then output ports 0 to 31.
    void CloseAll();
    ULONG OpenOutputs();
    ULONG OpenInputs();
    // Open input ports whose FIFO front is readable.
    ULONG InputReady();

    // Locks the buffer for the engine and queues its bytes on the port, stamped now.
    NTSTATUS Write(ULONG port, PVOID buffer, ULONG length, KPROCESSOR_MODE mode);
    // One message into the buffer (at most 4096 bytes) with its time and flag; STATUS_PENDING
    // when nothing is readable (the request is parked until data comes or the port closes).
    NTSTATUS Read(PIRP irp, ULONG port, PVOID buffer, ULONG length, KPROCESSOR_MODE mode,
                  UaMidiPortReadResult* result);

    // Receive-client owner slots: DeliverMessage declines every offer, so that messages wait in
    // the FIFO for a READ; OnData serves a parked READ once the FIFO front is readable.
    LONG DeliverMessage(MidiReceiveClient* client, ULONG64 time, const BYTE* bytes, ULONG count,
                        bool isShort);
    void OnData(MidiReceiveClient* client);
    void ReceivePortsChanged(MidiReceiveClient* client, LONG generation);
    // Send-client owner slots.
    void OnWriteDone(MidiSendClient* client, const BYTE* buffer);
    void SendPortsChanged(MidiSendClient* client, LONG generation);

private:
    struct ReceiveOwner final : MidiReceiveClientOwner {
        MidiPortChannel* channel;
        LONG OnData(MidiReceiveClient* client, ULONG64 time, const BYTE* bytes, ULONG count,
                    bool isShort) override {
            return channel->DeliverMessage(client, time, bytes, count, isShort);
        }
        void OnWake(MidiReceiveClient* client) override { channel->OnData(client); }
        void OnPortsChanged(MidiReceiveClient* client, LONG generation) override {
            channel->ReceivePortsChanged(client, generation);
        }
    };
    struct SendOwner final : MidiSendClientOwner {
        MidiPortChannel* channel;
        void OnBufferDone(MidiSendClient* client, const BYTE* buffer) override {
            channel->OnWriteDone(client, buffer);
        }
        void OnPortsChanged(MidiSendClient* client, LONG generation) override {
            channel->SendPortsChanged(client, generation);
        }
    };
    struct ReadQueue {
        LIST_ENTRY head;
        KSPIN_LOCK lock;
    };
    struct WriteSlot {
        PMDL mdl;
        BYTE* address;
        ULONG length;
    };
    struct CloseWork;

    MidiClientManager* Manager() const;
    // The port list, read from the manager when none has been read yet.
    void RefreshPortListLocked();
    // The list index of raw port n among `count` jack ids, or -1.
    static LONG ListIndex(const LONG* jackIds, ULONG count, ULONG n);
    static ULONG RawCount(const LONG* jackIds, ULONG count);
    // A port-list change seen by a client: a new generation closes every port (deferred).
    void NotePortsChanged(MidiStreamClient* client);
    void QueueClose();
    void EndClose();
    // With the request mutex held: the close a port-list change asked for, when still pending.
    void ClosePending();
    void CloseInputLocked(ULONG port);
    void CloseOutputLocked(ULONG port);
    void SetPortEventObject();
    // Bit n set for every open port n.
    template <class Client>
    ULONG OpenMask(Client* const (&clients)[UaMidiPortMaxPorts]);
    // Takes the parked READ of a port (null when none, or when it is being cancelled) and its
    // buffer's MDL and length.
    PIRP TakeParkedRead(ULONG port, PMDL* mdl, ULONG* length);
    // Reads one message of the client's FIFO into the locked buffer, then unlocks and frees it.
    static void ReadInto(MidiReceiveClient* client, PMDL mdl, ULONG length,
                         UaMidiPortReadResult* result);
    // Completes a taken READ with success: with a result, its 16 bytes (Information 16);
    // without, no data.
    static void CompleteRead(PIRP irp, const UaMidiPortReadResult* result);
    // Serves the parked READ of a port from its client's FIFO when the front is readable.
    void ServeParkedRead(ULONG port, MidiReceiveClient* client);
    static void CancelRead(PDEVICE_OBJECT device, PIRP irp);
    static void CloseWorkItem(PDEVICE_OBJECT device, PVOID context);
    static void ReleaseBuffer(PMDL mdl, BYTE* address, ULONG length, bool mark);

    KsDeviceContext* context;
    MidiReceiveClient* inputs[UaMidiPortMaxPorts] = {};
    MidiSendClient* outputs[UaMidiPortMaxPorts] = {};
    ReadQueue readQueues[UaMidiPortMaxPorts];
    PMDL readMdls[UaMidiPortMaxPorts] = {};
    ULONG readLengths[UaMidiPortMaxPorts] = {};
    WriteSlot writeSlots[UaMidiPortMaxPorts][UaMidiPortWriteSlots] = {};
    HANDLE eventHandle = nullptr;
    PVOID eventObject = nullptr;
    MidiConfig portList; // generation -1 until first read

    ReceiveOwner receiveOwner;
    SendOwner sendOwner;
    // Guards the client arrays, the read and write state and the port list.
    KSPIN_LOCK stateLock;
    KSPIN_LOCK eventLock;
    KMUTEX requestMutex;
    std::atomic<bool> closePending{false};
    // The close work item: queued or running (closeQueued), no new one once the channel is being
    // destroyed (closing); closeIdle is signalled while none is queued.
    KSPIN_LOCK closeLock;
    bool closeQueued = false;
    bool closing = false;
    KEVENT closeIdle;
};
