/*
 * Serves requests on the MIDI ports whose jack id is negative: opening, closing, writing from and
 * reading into locked user buffers, and signalling an event when data comes or a write is done.
 * Port requests run one at a time under requestMutex and first carry out any close left pending by
 * a changed port list. Inside it, stateLock guards what callbacks touch too: the port list,
 * clients, write slots and buffers of parked reads. A queued write keeps its buffer in a slot
 * until OnWriteDone takes it; a read that finds no data is parked until OnData serves it.
 */
#include "driver/MidiPortChannel.h"

#include "driver/KsDeviceContext.h"
#include "driver/MutexLock.h"
#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

#include <algorithm>

namespace {

// The generation of a port list not fetched yet; RefreshPortListLocked asks the manager only while
// the list carries it.
constexpr LONG kNoGeneration = -1;

// Probes and locks a user buffer; null (nothing held) when it cannot be.
PMDL LockUserBuffer(PVOID buffer, ULONG length, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return nullptr;
    try {
        MmProbeAndLockPages(mdl, mode, operation);
    } catch (const NtException&) {
        // MmProbeAndLockPages raises an exception on failure and leaves no pages locked, so only
        // the MDL itself is freed here.
        IoFreeMdl(mdl);
        return nullptr;
    }
    return mdl;
}

// Takes only an MDL whose pages are locked. The order matters: the MDL describes the pages to
// unlock, so it is freed last.
void UnlockAndFree(PMDL mdl) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

} // namespace

// What a queued close needs. QueueClose allocates it and CloseWorkItem frees it; its address also
// serves as the tag of the remove lock held meanwhile.
struct MidiPortChannel::CloseWork {
    PIO_WORKITEM item;
    MidiPortChannel* channel;
};

MidiPortChannel::MidiPortChannel(KsDeviceContext* context) : context(context) {
    for (ReadQueue& queue : readQueues) {
        queue.head.Flink = queue.head.Blink = &queue.head; // an empty list
        KeInitializeSpinLock(&queue.lock);
    }
    receiveOwner.channel = this;
    sendOwner.channel = this;
    KeInitializeSpinLock(&stateLock);
    KeInitializeSpinLock(&eventLock);
    KeInitializeMutex(&requestMutex, 0);
    KeInitializeSpinLock(&closeLock);
    // Starts signalled because no close is queued. As a notification event it stays set until
    // QueueClose clears it.
    KeInitializeEvent(&closeIdle, NotificationEvent, TRUE);
}

MidiPortChannel::~MidiPortChannel() {
    // A close work item still queued refers to the channel: no new one, and the last one done.
    {
        QueuedLock guard(closeLock);
        closing = true;
    }
    for (;;) {
        {
            // closeQueued is checked again under the lock after each wait. EndClose holds the same
            // lock while it sets the event, so the channel is not destroyed under it.
            QueuedLock guard(closeLock);
            if (!closeQueued)
                break;
        }
        KeWaitForSingleObject(&closeIdle, Executive, KernelMode, FALSE, nullptr);
    }
    CloseAll();
    if (context != nullptr)
        context->RaiseDeviceEvent();
    // Comes after CloseAll, since write reports during the closing may still signal the event.
    ClearPortEvent();
}

MidiClientManager* MidiPortChannel::Manager() const {
    return context != nullptr ? context->MidiClients() : nullptr;
}

// The port list.

LONG MidiPortChannel::ListIndex(const LONG* jackIds, ULONG count, ULONG n) {
    if (jackIds == nullptr)
        return -1;
    // Walks the negative ids until n of them have been passed. With ids {0, -1, 3, -2} and n = 1,
    // index 1 is passed as number 0 and index 3 is returned. Ids beyond the first
    // UaMidiPortMaxPorts negative ones are not reachable.
    ULONG seen = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (jackIds[i] >= 0)
            continue;
        if (seen == n)
            return static_cast<LONG>(i);
        if (++seen == UaMidiPortMaxPorts)
            break;
    }
    return -1;
}

// Counts the same ids that ListIndex numbers, with the same limit, so each port below this count
// has a list index. The ids {0, -1, 3, -2} give 2.
ULONG MidiPortChannel::RawCount(const LONG* jackIds, ULONG count) {
    if (jackIds == nullptr)
        return 0;
    ULONG raw = 0;
    for (ULONG i = 0; i < count && raw < UaMidiPortMaxPorts; ++i)
        raw += jackIds[i] < 0 ? 1 : 0;
    return raw;
}

// Needs stateLock. Fetches the list at first use only; later lists are put in place by
// NotePortsChanged.
void MidiPortChannel::RefreshPortListLocked() {
    if (portList.generation != kNoGeneration)
        return;
    if (MidiClientManager* manager = Manager())
        manager->GetPortList(&portList);
}

ULONG MidiPortChannel::OutputCount() {
    MutexLock guard(requestMutex);
    ClosePending();
    QueuedLock state(stateLock);
    RefreshPortListLocked();
    return RawCount(portList.outputJackIds, portList.outputCount);
}

ULONG MidiPortChannel::InputCount() {
    MutexLock guard(requestMutex);
    ClosePending();
    QueuedLock state(stateLock);
    RefreshPortListLocked();
    return RawCount(portList.inputJackIds, portList.inputCount);
}

void MidiPortChannel::NotePortsChanged(MidiStreamClient* client) {
    MidiClientManager* manager = Manager();
    if (manager == nullptr)
        return;
    MidiConfig list;
    manager->GetPortList(&list);
    bool changed = false;
    {
        QueuedLock state(stateLock);
        // Several open clients may report the same change. The first one replaces the list and
        // queues the close; the others find the generation equal and only refresh their own copy.
        if (list.generation != portList.generation) {
            portList = list;
            changed = true;
        }
    }
    client->CopyPortList();
    if (changed) {
        // The ports are not closed here: that takes the request mutex and would remove the very
        // client that is reporting. The flag is set before the work is queued so that the work
        // item finds it.
        closePending.store(true);
        QueueClose();
    }
}

void MidiPortChannel::ReceivePortsChanged(MidiReceiveClient* client, LONG) {
    NotePortsChanged(client);
}

void MidiPortChannel::SendPortsChanged(MidiSendClient* client, LONG) {
    NotePortsChanged(client);
}

void MidiPortChannel::QueueClose() {
    if (context == nullptr)
        return;
    {
        QueuedLock guard(closeLock);
        // One work item at a time is enough, as CloseWorkItem looks at closePending again before
        // it ends. Once the destructor has set closing, none is queued.
        if (closing || closeQueued)
            return;
        closeQueued = true;
        KeClearEvent(&closeIdle);
    }
    auto* work = static_cast<CloseWork*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(CloseWork), DeviceWorkTag));
    // The remove lock is held from here until the work item has run, so the device context
    // outlives it. It is released below only if no work item could be allocated.
    if (work != nullptr && NT_SUCCESS(context->AcquireRemoveLock(work))) {
        work->item = IoAllocateWorkItem(context->GetFunctionalDeviceObject());
        if (work->item != nullptr) {
            work->channel = this;
            IoQueueWorkItem(work->item, CloseWorkItem, DelayedWorkQueue, work);
            return;
        }
        context->ReleaseRemoveLock(work);
    }
    if (work != nullptr)
        ExFreePoolWithTag(work, DeviceWorkTag);
    // Without a work item the close waits for the channel's next request or its destruction.
    EndClose();
}

// Last use of the channel by a queued close. The flag and the event change under one lock, so the
// destructor sees both or neither.
void MidiPortChannel::EndClose() {
    QueuedLock guard(closeLock);
    closeQueued = false;
    KeSetEvent(&closeIdle, IO_NO_INCREMENT, FALSE);
}

void MidiPortChannel::CloseWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<CloseWork*>(context);
    MidiPortChannel* channel = work->channel;
    // Copied out now because the device is still needed after EndClose, when the channel may no
    // longer exist.
    KsDeviceContext* device = channel->context;
    const PIO_WORKITEM item = work->item;
    // A list change reported while the ports were being closed sets closePending again but queues
    // nothing, since closeQueued is still set; the loop picks it up.
    do {
        MutexLock guard(channel->requestMutex);
        channel->ClosePending();
    } while (channel->closePending.load());
    // The channel may be gone once this returns.
    channel->EndClose();
    ExFreePoolWithTag(work, DeviceWorkTag);
    device->ReleaseRemoveLock(work);
    IoFreeWorkItem(item);
}

// Needs requestMutex but not stateLock, which the closing takes itself. All ports go, because a
// port number is a position among the negative ids and may mean another jack in the new list. The
// exchange clears the flag first, so a change reported during the closing is kept for the next
// call.
void MidiPortChannel::ClosePending() {
    if (!closePending.exchange(false))
        return;
    for (ULONG port = 0; port < UaMidiPortMaxPorts; ++port)
        CloseInputLocked(port);
    for (ULONG port = 0; port < UaMidiPortMaxPorts; ++port)
        CloseOutputLocked(port);
}

// The port event.

NTSTATUS MidiPortChannel::SetPortEvent(HANDLE handle, KPROCESSOR_MODE mode) {
    {
        QueuedLock guard(eventLock);
        // The first event set stays until ClearPortEvent; later handles are ignored with success.
        if (eventHandle != nullptr)
            return STATUS_SUCCESS;
    }
    if (handle == nullptr)
        return STATUS_SUCCESS;
    PVOID event = nullptr;
    // Done outside eventLock, as resolving a handle needs PASSIVE_LEVEL and a spin lock raises the
    // IRQL. The reference keeps the event alive even if the client closes its handle, and lets any
    // thread signal it.
    const NTSTATUS status = ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE,
                                                      *ExEventObjectType, mode, &event, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    {
        QueuedLock guard(eventLock);
        if (eventHandle == nullptr) {
            eventHandle = handle;
            eventObject = event;
            event = nullptr;
        }
    }
    // Another request set an event meanwhile: it stays.
    if (event != nullptr)
        ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

// Detaches the event under the lock and drops the reference after it. SetPortEventObject signals
// under the same lock, so it cannot meet an event already released.
void MidiPortChannel::ClearPortEvent() {
    PVOID event = nullptr;
    {
        QueuedLock guard(eventLock);
        event = eventObject;
        eventObject = nullptr;
        eventHandle = nullptr;
    }
    if (event != nullptr)
        ObDereferenceObject(event);
}

void MidiPortChannel::SetPortEventObject() {
    QueuedLock guard(eventLock);
    if (eventObject != nullptr)
        KeSetEvent(static_cast<PRKEVENT>(eventObject), IO_SOUND_INCREMENT, FALSE);
}

// Opening and closing.

NTSTATUS MidiPortChannel::OpenOutput(ULONG port) {
    MutexLock guard(requestMutex);
    ClosePending();
    MidiClientManager* manager = Manager();
    if (manager == nullptr)
        return STATUS_UNSUCCESSFUL;
    LONG index = -1;
    {
        QueuedLock state(stateLock);
        RefreshPortListLocked();
        // The count never exceeds UaMidiPortMaxPorts, so testing it first also keeps the index
        // into outputs in range, and ListIndex below finds an entry.
        if (port >= RawCount(portList.outputJackIds, portList.outputCount) ||
            outputs[port] != nullptr)
            return STATUS_UNSUCCESSFUL;
        index = ListIndex(portList.outputJackIds, portList.outputCount, port);
    }
    // Called without stateLock; the request mutex alone keeps another request from opening the
    // same port meanwhile.
    MidiSendClient* client = manager->CreateSendClient(&sendOwner, static_cast<ULONG>(index));
    if (client == nullptr)
        return STATUS_UNSUCCESSFUL;
    QueuedLock state(stateLock);
    outputs[port] = client;
    return STATUS_SUCCESS;
}

NTSTATUS MidiPortChannel::OpenInput(ULONG port) {
    MutexLock guard(requestMutex);
    ClosePending();
    MidiClientManager* manager = Manager();
    if (manager == nullptr)
        return STATUS_UNSUCCESSFUL;
    LONG index = -1;
    {
        QueuedLock state(stateLock);
        RefreshPortListLocked();
        if (port >= RawCount(portList.inputJackIds, portList.inputCount) || inputs[port] != nullptr)
            return STATUS_UNSUCCESSFUL;
        index = ListIndex(portList.inputJackIds, portList.inputCount, port);
    }
    MidiReceiveClient* client =
        manager->CreateReceiveClient(&receiveOwner, static_cast<ULONG>(index));
    if (client == nullptr)
        return STATUS_UNSUCCESSFUL;
    {
        QueuedLock state(stateLock);
        // The client is listed before it starts running, because OnData finds the port by looking
        // the client up in inputs.
        inputs[port] = client;
    }
    manager->SetReceiveRunning(client, true);
    return STATUS_SUCCESS;
}

NTSTATUS MidiPortChannel::CloseOutput(ULONG port) {
    MutexLock guard(requestMutex);
    ClosePending();
    if (port < UaMidiPortMaxPorts)
        CloseOutputLocked(port);
    return STATUS_SUCCESS;
}

NTSTATUS MidiPortChannel::CloseInput(ULONG port) {
    MutexLock guard(requestMutex);
    ClosePending();
    if (port < UaMidiPortMaxPorts)
        CloseInputLocked(port);
    return STATUS_SUCCESS;
}

void MidiPortChannel::CloseAll() {
    MutexLock guard(requestMutex);
    // Sets the flag itself, so that ClosePending closes all ports even without a list change.
    closePending.store(true);
    ClosePending();
}

void MidiPortChannel::CloseOutputLocked(ULONG port) {
    MidiSendClient* client = nullptr;
    {
        QueuedLock state(stateLock);
        client = outputs[port];
    }
    if (client == nullptr)
        return;
    // Buffers the engine still refers to are reported done (and marked) while the client goes;
    // the port stays listed until then so that those reports find it.
    Manager()->RemoveSendClient(client);
    WriteSlot left[UaMidiPortWriteSlots];
    {
        QueuedLock state(stateLock);
        outputs[port] = nullptr;
        // Slots no report has emptied are moved out under the lock and released after it, so each
        // buffer is unlocked once and without the spin lock held.
        std::copy(std::begin(writeSlots[port]), std::end(writeSlots[port]), left);
        std::fill(std::begin(writeSlots[port]), std::end(writeSlots[port]), WriteSlot{});
    }
    for (const WriteSlot& slot : left) {
        if (slot.mdl != nullptr)
            ReleaseBuffer(slot.mdl, slot.address, slot.length, true);
    }
}

void MidiPortChannel::CloseInputLocked(ULONG port) {
    MidiReceiveClient* client = nullptr;
    {
        QueuedLock state(stateLock);
        client = inputs[port];
    }
    if (client == nullptr)
        return;
    Manager()->RemoveReceiveClient(client);
    PMDL mdl = nullptr;
    ULONG length = 0;
    // A read still waiting ends with success and no bytes. No new one can be parked meanwhile, as
    // Read needs the request mutex held here.
    if (PIRP irp = TakeParkedRead(port, &mdl, &length)) {
        if (mdl != nullptr)
            UnlockAndFree(mdl);
        CompleteRead(irp, nullptr);
    }
    QueuedLock state(stateLock);
    inputs[port] = nullptr;
}

template <class Client>
ULONG MidiPortChannel::OpenMask(Client* const (&clients)[UaMidiPortMaxPorts]) {
    MutexLock guard(requestMutex);
    ClosePending();
    QueuedLock state(stateLock);
    ULONG mask = 0;
    // Bit n stands for port n: with ports 0 and 1 open the mask is 1 + 2 = 3.
    for (ULONG port = 0; port < UaMidiPortMaxPorts; ++port)
        mask |= clients[port] != nullptr ? 1u << port : 0;
    return mask;
}

ULONG MidiPortChannel::OpenOutputs() {
    return OpenMask(outputs);
}

ULONG MidiPortChannel::OpenInputs() {
    return OpenMask(inputs);
}

ULONG MidiPortChannel::InputReady() {
    MutexLock guard(requestMutex);
    ClosePending();
    // Clients change only under the request mutex, held here.
    ULONG mask = 0;
    for (ULONG port = 0; port < UaMidiPortMaxPorts; ++port) {
        if (inputs[port] != nullptr && inputs[port]->Fifo().HasReadableFront())
            mask |= 1u << port;
    }
    return mask;
}

// Writing.

void MidiPortChannel::ReleaseBuffer(PMDL mdl, BYTE* address, ULONG length, bool mark) {
    // A zero-length buffer has no byte of its own to mark.
    if (mark && length >= 1 && address != nullptr)
        address[0] = static_cast<BYTE>(~address[0]);
    // The mark comes before this, as the system address is no longer valid once the pages are
    // unlocked. It flips all bits of the first byte, 0x90 to 0x6F for instance, so a second mark
    // would undo it: each buffer may be released with a mark once only.
    UnlockAndFree(mdl);
}

NTSTATUS MidiPortChannel::Write(ULONG port, PVOID buffer, ULONG length, KPROCESSOR_MODE mode) {
    MutexLock guard(requestMutex);
    ClosePending();
    if (port >= UaMidiPortMaxPorts)
        return STATUS_UNSUCCESSFUL;
    MidiSendClient* client = nullptr;
    LONG slot = -1;
    {
        QueuedLock state(stateLock);
        client = outputs[port];
        // The highest-numbered free slot.
        for (LONG s = UaMidiPortWriteSlots - 1; s >= 0 && slot < 0; --s)
            slot = writeSlots[port][s].mdl == nullptr ? s : -1;
    }
    if (client == nullptr || slot < 0)
        return STATUS_UNSUCCESSFUL;
    const ULONG64 time = PerfCounterNow100ns();
    // Modify access, because the data is read from the buffer and its first byte is changed when
    // the write is done.
    PMDL mdl = LockUserBuffer(buffer, length, mode, IoModifyAccess);
    if (mdl == nullptr)
        return STATUS_UNSUCCESSFUL;
    auto* address = static_cast<BYTE*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    if (address == nullptr) {
        UnlockAndFree(mdl);
        return STATUS_UNSUCCESSFUL;
    }
    // Only this request fills slots, so the free one is still free; once filled, the engine's
    // done report may take it before Queue returns.
    {
        QueuedLock state(stateLock);
        writeSlots[port][slot] = {mdl, address, length};
    }
    // Called without stateLock, which OnWriteDone takes. A result of 1 leaves the buffer in its
    // slot for that report; with other results this request takes it back.
    const HRESULT queued = client->Queue(time, address, length);
    if (queued == 1)
        return STATUS_SUCCESS;
    {
        QueuedLock state(stateLock);
        writeSlots[port][slot] = {};
    }
    // Taken at once: the buffer is done. Refused: it goes back unmarked with the failure.
    ReleaseBuffer(mdl, address, length, queued == 0);
    return queued == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void MidiPortChannel::OnWriteDone(MidiSendClient* client, const BYTE* buffer) {
    WriteSlot done{};
    {
        QueuedLock state(stateLock);
        // The report names only a client and an address, so the port comes from the client's place
        // in outputs and the slot from the system address that was queued. An unknown client or
        // address is ignored.
        const auto* port = std::find(std::begin(outputs), std::end(outputs), client);
        if (port == std::end(outputs))
            return;
        for (WriteSlot& slot : writeSlots[port - std::begin(outputs)]) {
            if (slot.mdl != nullptr && slot.address == buffer) {
                done = slot;
                slot = {};
                break;
            }
        }
    }
    if (done.mdl == nullptr)
        return;
    // Clearing the slot under the lock made this call the buffer's only owner. The mark is written
    // before the event is set, so a woken client already sees it.
    ReleaseBuffer(done.mdl, done.address, done.length, true);
    SetPortEventObject();
}

// Reading.

LONG MidiPortChannel::DeliverMessage(MidiReceiveClient*, ULONG64, const BYTE*, ULONG, bool) {
    // Does nothing with the message: the channel takes its bytes from the client's FIFO when
    // OnData is called.
    return 1;
}

PIRP MidiPortChannel::TakeParkedRead(ULONG port, PMDL* mdl, ULONG* length) {
    ReadQueue& queue = readQueues[port];
    // Removal also takes away the cancel routine, so a read is completed either by the taker or by
    // its cancellation, not by both. Without a waiting read mdl and length are left untouched.
    PIRP irp = KsRemoveIrpFromCancelableQueue(&queue.head, &queue.lock, KsListEntryHead,
                                              KsAcquireAndRemove);
    if (irp == nullptr)
        return nullptr;
    // The buffer is taken after the IRP. Until it is cleared Read refuses the port, so the buffer
    // of a newer read cannot be mistaken for this one.
    QueuedLock state(stateLock);
    *mdl = readMdls[port];
    *length = readLengths[port];
    readMdls[port] = nullptr;
    readLengths[port] = 0;
    return irp;
}

void MidiPortChannel::ReadInto(MidiReceiveClient* client, PMDL mdl, ULONG length,
                               UaMidiPortReadResult* result) {
    *result = {};
    if (auto* address = static_cast<BYTE*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority))) {
        ULONG64 time = 0;
        ULONG complete = 0;
        const HRESULT read = client->Fifo().Read(&time, address, length, &complete);
        if (read > 0) {
            result->Time = time;
            result->Bytes = static_cast<ULONG>(read);
            result->Complete = complete;
        }
    }
    // The MDL is used up whether or not anything was read, so callers must not touch it again. If
    // no address or data was had, the result stays all zero.
    UnlockAndFree(mdl);
}

void MidiPortChannel::CompleteRead(PIRP irp, const UaMidiPortReadResult* result) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    // Information tells the I/O manager how many bytes of the system buffer to copy back. A null
    // result completes the read successfully with 0 bytes.
    if (result != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr) {
        std::memcpy(irp->AssociatedIrp.SystemBuffer, result, sizeof *result);
        irp->IoStatus.Information = sizeof *result;
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void MidiPortChannel::ServeParkedRead(ULONG port, MidiReceiveClient* client) {
    // Looked at before the read is taken, so that a waiting read stays parked while there is
    // nothing to give it. Both Read and OnData come here; only one of them gets the IRP.
    if (!client->Fifo().HasReadableFront())
        return;
    PMDL mdl = nullptr;
    ULONG length = 0;
    PIRP irp = TakeParkedRead(port, &mdl, &length);
    if (irp == nullptr)
        return;
    UaMidiPortReadResult result;
    ReadInto(client, mdl, length, &result);
    CompleteRead(irp, &result);
}

NTSTATUS MidiPortChannel::Read(PIRP irp, ULONG port, PVOID buffer, ULONG length,
                               KPROCESSOR_MODE mode, UaMidiPortReadResult* result) {
    MutexLock guard(requestMutex);
    ClosePending();
    if (port >= UaMidiPortMaxPorts || buffer == nullptr || length == 0)
        return STATUS_UNSUCCESSFUL;
    MidiReceiveClient* client = nullptr;
    {
        QueuedLock state(stateLock);
        // A buffer still recorded means that a read is waiting: a port holds one parked read at a
        // time, and a second fails.
        if (readMdls[port] != nullptr)
            return STATUS_UNSUCCESSFUL;
        client = inputs[port];
    }
    if (client == nullptr)
        return STATUS_UNSUCCESSFUL;
    *result = {};
    length = std::min(length, UaMidiPortReadLimit);
    PMDL mdl = LockUserBuffer(buffer, length, mode, IoWriteAccess);
    if (mdl == nullptr)
        return STATUS_UNSUCCESSFUL;
    // With data at hand the IRP is not parked: the result goes to the caller's structure, and the
    // caller gets STATUS_SUCCESS instead of STATUS_PENDING.
    if (client->Fifo().HasReadableFront()) {
        ReadInto(client, mdl, length, result);
        irp->IoStatus.Information = sizeof *result;
        return STATUS_SUCCESS;
    }
    {
        // Recorded before the IRP enters the queue, since OnData may take it from there at once
        // and needs the buffer.
        QueuedLock state(stateLock);
        readMdls[port] = mdl;
        readLengths[port] = length;
    }
    irp->Tail.Overlay.DriverContext[0] = this;
    irp->Tail.Overlay.DriverContext[1] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(port));
    IoMarkIrpPending(irp);
    ReadQueue& queue = readQueues[port];
    // From here on the IRP may be completed at any moment by another thread, so it must not be
    // touched again in this method.
    KsAddIrpToCancelableQueue(&queue.head, &queue.lock, irp, KsListEntryTail, CancelRead);
    // A message that arrived between the look at the FIFO and the parking found no READ to wake.
    ServeParkedRead(port, client);
    return STATUS_PENDING;
}

void MidiPortChannel::OnData(MidiReceiveClient* client) {
    if (!client->Fifo().HasReadableFront())
        return;
    // Signalled whether or not a read is parked, so a client may also wait for the event and then
    // ask InputReady.
    SetPortEventObject();
    ULONG port = UaMidiPortMaxPorts;
    {
        QueuedLock state(stateLock);
        const auto* found = std::find(std::begin(inputs), std::end(inputs), client);
        // A client that is not listed gives the end of the array, which is UaMidiPortMaxPorts, and
        // the test below then skips it. The lock is dropped first because TakeParkedRead takes it
        // again.
        port = static_cast<ULONG>(found - std::begin(inputs));
    }
    if (port < UaMidiPortMaxPorts)
        ServeParkedRead(port, client);
}

void MidiPortChannel::CancelRead(PDEVICE_OBJECT, PIRP irp) {
    // The I/O manager calls a cancel routine with the cancel spin lock held; it is given back
    // first, at the IRQL saved in the IRP, before other locks are taken.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* channel = static_cast<MidiPortChannel*>(irp->Tail.Overlay.DriverContext[0]);
    const auto port =
        static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[1]));
    PMDL mdl = nullptr;
    {
        QueuedLock state(channel->stateLock);
        mdl = channel->readMdls[port];
        channel->readMdls[port] = nullptr;
        channel->readLengths[port] = 0;
    }
    // The IRP is still linked in the queue when its cancel routine runs, so it must be unlinked
    // before it is completed.
    KsRemoveSpecificIrpFromCancelableQueue(irp);
    // The buffer is unlocked before the request completes: its owner may free it then.
    if (mdl != nullptr)
        UnlockAndFree(mdl);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}
