// Continuous readers on the MIDI IN and status endpoints, and MIDI OUT packets batched into
// bulk writes.
#include "driver/usb/UsbTransport.h"

#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Bounds the readers of one pipe: a larger count passed to StartContinuousReader is cut to this,
// and StopReader walks this many slots of transfers, so that array needs at least as many.
constexpr ULONG kMaxReaders = 2;
constexpr LONGLONG kMidiWriteTimeout = 500 * 10'000LL; // 500 ms
// In 100 ns units: 10,000,000 of them make 1 second, after which StopMidi aborts the pipe.
constexpr LONGLONG kMidiDrainTimeout = 1'000 * 10'000LL;
constexpr LONGLONG kReaderStopPoll = 10 * 10'000LL;

// Built afresh for each send, because the bus driver writes its results into the same URB;
// TransferBufferLength comes back as the bytes actually moved.
void InitBulkUrb(UsbTransferObject* object, ULONG flags, ULONG length) {
    std::memset(object->urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    _URB_BULK_OR_INTERRUPT_TRANSFER& b = object->urb->UrbBulkOrInterruptTransfer;
    b.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    b.PipeHandle = object->pipe->info.PipeHandle;
    b.TransferFlags = flags;
    b.TransferBuffer = object->data;
    b.TransferBufferLength = length;
}

// A device may answer with less than a full packet; without the short-transfer flag such a read
// would end as an error.
constexpr ULONG kReadFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;

bool IsMidiOut(const UsbPipe& p) {
    return p.endpoint.midi && !p.IsIn() && p.IsBulkOrInterrupt();
}
bool IsMidiIn(const UsbPipe& p) {
    return p.endpoint.midi && p.IsIn() && p.IsBulkOrInterrupt();
}
bool IsStatusIn(const UsbPipe& p) {
    return p.endpoint.hid && p.IsIn() && p.IsBulkOrInterrupt();
}

} // namespace

// Cancelling an IRP can run its completion on the same thread, inside CancelUnderLock, which
// already holds cancelLock. A spin lock is not recursive, so that thread gets false and goes on
// without taking it. The IRQL is raised in both cases.
bool UsbTransport::LockEnd(KIRQL* oldIrql) {
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    if (cancellingThread.load() == KeGetCurrentThread())
        return false;
    if (!KeTryToAcquireSpinLockAtDpcLevel(&cancelLock))
        KeAcquireSpinLockAtDpcLevel(&cancelLock);
    return true;
}

// Needs the result of the matching LockEnd: the lock is released only if it was taken there, but
// the IRQL is lowered either way.
void UsbTransport::UnlockEnd(bool held, KIRQL oldIrql) {
    if (held)
        KeReleaseSpinLockFromDpcLevel(&cancelLock);
    KeLowerIrql(oldIrql);
}

// irpOf is called with the lock held, and EndReader clears a reader's irp under the same lock, so
// another thread cannot free the IRP between the look and the cancel.
void UsbTransport::CancelUnderLock(UsbPipe* pipe, ULONG count, PIRP (*irpOf)(PVOID transfer)) {
    cancellingThread.store(KeGetCurrentThread());
    KIRQL oldIrql;
    KeAcquireSpinLock(&cancelLock, &oldIrql);
    for (ULONG i = 0; i < count; ++i) {
        if (pipe->transfers[i] != nullptr) {
            if (PIRP irp = irpOf(pipe->transfers[i]))
                IoCancelIrp(irp);
        }
    }
    KeReleaseSpinLock(&cancelLock, oldIrql);
    cancellingThread.store(nullptr);
}

// Returns an object with one reference, which belongs to the caller, or null with nothing left
// allocated.
UsbTransferObject* UsbTransport::NewTransferObject(UsbPipe* pipe) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbTransferObject), UsbTransferTag);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(UsbTransferObject));
    auto* object = new (block) UsbTransferObject();
    object->pipe = pipe;
    object->transport = this;
    object->references.store(1);
    KeInitializeEvent(&object->done, NotificationEvent, FALSE);
    object->irp = NewIrp();
    object->urb = static_cast<PURB>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), UsbUrbTag));
    // One packet's worth: this bounds both a single read and a batch of MIDI OUT packets.
    object->data = static_cast<UCHAR*>(
        ExAllocatePoolWithTag(NonPagedPool, pipe->info.MaximumPacketSize, UsbDataTag));
    // The single reference makes this release the last one, and it skips null members, so any mix
    // of failed allocations is undone.
    if (object->irp == nullptr || object->urb == nullptr || object->data == nullptr) {
        ReleaseTransferObject(object);
        return nullptr;
    }
    return object;
}

void UsbTransport::ReleaseTransferObject(UsbTransferObject* object) {
    // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
    if (object->references.fetch_sub(1) != 1)
        return;
    // A spare goes back to the list with its IRP, URB and buffer intact; FreeMidiOutSpares clears
    // the flag first when it wants the memory freed.
    if (object->spare) {
        ReturnMidiOutSpare(object);
        return;
    }
    if (object->irp != nullptr)
        IoFreeIrp(object->irp);
    if (object->urb != nullptr)
        ExFreePoolWithTag(object->urb, UsbUrbTag);
    if (object->data != nullptr)
        ExFreePoolWithTag(object->data, UsbDataTag);
    object->~UsbTransferObject();
    ExFreePoolWithTag(object, UsbTransferTag);
}

// Readers.

NTSTATUS UsbTransport::StartContinuousReader(UsbPipe* pipe, ULONG count) {
    if (!pipe->IsIn() || !pipe->IsBulkOrInterrupt() || !(pipe->endpoint.midi || pipe->endpoint.hid))
        return STATUS_INVALID_PARAMETER;
    pipe->readersStopping.store(false);
    // With two readers the count runs 1, 2, 3 and the guard's drop leaves 2. Without the guard, a
    // first reader that ended at once would bring it to 0 and set idle while the second was still
    // starting.
    pipe->outstanding.store(1); // a guard while the readers start
    KeClearEvent(&pipe->idle);
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < count && i < kMaxReaders; ++i) {
        const NTSTATUS started = StartReader(pipe, i);
        // A failure does not stop the loop: other readers may be running although an error is
        // returned, and the last error wins.
        if (!NT_SUCCESS(started))
            status = started;
    }
    if (pipe->outstanding.fetch_sub(1) == 1)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
    return status;
}

NTSTATUS UsbTransport::StartReader(UsbPipe* pipe, ULONG index) {
    UsbTransferObject* reader = NewTransferObject(pipe);
    if (reader == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    reader->index = index;
    // Slot and count are set before anything that ends in EndReader, which counts down. A reader
    // that fails from here on stays in its slot until StopReader frees it.
    pipe->transfers[index] = reader;
    pipe->outstanding.fetch_add(1);
    if (!NT_SUCCESS(owner->AcquireRemoveLock(reader))) {
        EndReader(reader);
        return STATUS_UNSUCCESSFUL;
    }
    return SendReader(reader);
}

NTSTATUS UsbTransport::SendReader(UsbTransferObject* reader) {
    InitBulkUrb(reader, kReadFlags, reader->pipe->info.MaximumPacketSize);
    PrepareUrbIrp(reader->irp, reader->urb, BulkCompletion, reader);
    // BulkCompletion may run before this call returns, and may already have resent or ended the
    // reader, so the reader is not touched afterwards.
    return IofCallDriver(owner->GetLowerDeviceObject(), reader->irp);
}

// Ends a reader: its IRP freed, its remove-lock hold released when it had one; the object stays
// with the pipe until StopReader.
void UsbTransport::EndReader(UsbTransferObject* reader) {
    UsbPipe* pipe = reader->pipe;
    KIRQL oldIrql;
    const bool held = LockEnd(&oldIrql);
    PIRP irp = std::exchange(reader->irp, nullptr);
    UnlockEnd(held, oldIrql);
    if (irp != nullptr)
        IoFreeIrp(irp);
    // Comes last, since StopReader may free the reader once the count is 0; the pipe was read from
    // it beforehand for the same reason.
    if (pipe->outstanding.fetch_sub(1) == 1)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
}

// Returns STATUS_MORE_PROCESSING_REQUIRED on every path, which keeps the I/O manager from
// finishing an IRP that the transport itself reuses or frees.
NTSTATUS UsbTransport::BulkCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* reader = static_cast<UsbTransferObject*>(context);
    if (reader == nullptr || reader->irp != irp)
        return STATUS_MORE_PROCESSING_REQUIRED;
    UsbPipe* pipe = reader->pipe;
    // Kept in a local because the reader may be gone after EndReader; from then on its address
    // serves only as the remove-lock tag.
    UsbTransport* self = pipe->transport;
    const NTSTATUS status = irp->IoStatus.Status;
    // On success the URB holds the number of bytes received. A failed read still reaches the
    // callback, with length 0, so callbacks must accept that.
    const ULONG length =
        NT_SUCCESS(status) ? reader->urb->UrbBulkOrInterruptTransfer.TransferBufferLength : 0;
    if (pipe->endpoint.midi) {
        if (UsbMidiInCallback callback = self->midiInCallback.load())
            callback(self->midiInContext.load(), 0, reader->data, length);
    } else if (UsbStatusCallback callback = self->statusCallback.load()) {
        callback(self->statusContext.load(), reader->data, length);
    }
    // Other failures fall through and the read is sent again.
    if (IsTerminalStatus(status) || status == STATUS_INVALID_PARAMETER ||
        pipe->readersStopping.load()) {
        self->EndReader(reader);
        self->owner->ReleaseRemoveLock(reader);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // Again with the same IRP; the new send takes its own hold before the old one goes.
    if (!NT_SUCCESS(self->owner->AcquireRemoveLock(reader))) {
        self->EndReader(reader);
    } else {
        IoReuseIrp(irp, STATUS_SUCCESS);
        self->SendReader(reader);
    }
    self->owner->ReleaseRemoveLock(reader);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void UsbTransport::StopReader(UsbPipe* pipe) {
    // Set before the first cancel, so that a completion the cancel brings about ends its reader
    // instead of sending it again.
    pipe->readersStopping.store(true);
    // A reader being sent again while it is cancelled misses the cancel: cancel until idle.
    while (pipe->outstanding.load() > 0) {
        CancelUnderLock(pipe, kMaxReaders, [](PVOID transfer) {
            return static_cast<UsbTransferObject*>(transfer)->irp;
        });
        LARGE_INTEGER poll = RelativeTimeout(kReaderStopPoll);
        KeWaitForSingleObject(&pipe->idle, Executive, KernelMode, FALSE, &poll);
    }
    // No completion is counted any more, so this drops the last reference of each reader;
    // EndReader has already taken its IRP.
    for (ULONG i = 0; i < kMaxReaders; ++i) {
        if (auto* reader = static_cast<UsbTransferObject*>(pipe->transfers[i]))
            ReleaseTransferObject(reader);
        pipe->transfers[i] = nullptr;
    }
}

// MIDI.

NTSTATUS UsbTransport::StartMidiIn(UsbMidiInCallback callback, PVOID context) {
    // Context before callback: BulkCompletion loads them the other way round, so a completion that
    // sees the new callback also sees its context. While readers run, a call only swaps these two.
    midiInContext.store(context);
    midiInCallback.store(callback);
    if (midiRunning)
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < pipeCount; ++i) {
        UsbPipe* pipe = pipes[i];
        if (IsMidiOut(*pipe)) {
            // No write is out yet. Left clear, the event would make a StopMidi without any writes
            // sit through the whole drain timeout.
            KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
        } else if (IsMidiIn(*pipe)) {
            PipeRequest(pipe, URB_FUNCTION_ABORT_PIPE);
            const NTSTATUS started = StartContinuousReader(pipe, kMaxReaders);
            if (!NT_SUCCESS(started))
                status = started;
        }
    }
    SleepMs(10);
    // Set even if a reader failed to start, so that StopMidi still stops and frees the ones that
    // did.
    midiRunning = true;
    return status;
}

void UsbTransport::StopMidi() {
    if (!midiRunning)
        return;
    for (ULONG i = 0; i < pipeCount; ++i) {
        UsbPipe* pipe = pipes[i];
        if (IsMidiOut(*pipe)) {
            LARGE_INTEGER timeout = RelativeTimeout(kMidiDrainTimeout);
            if (KeWaitForSingleObject(&pipe->idle, Executive, KernelMode, FALSE, &timeout) ==
                STATUS_TIMEOUT) {
                // The bus driver ends the writes of an aborted pipe; their completions use the
                // pipe, so it stays until the last has come, however long after the abort.
                PipeRequest(pipe, URB_FUNCTION_ABORT_PIPE);
                KeWaitForSingleObject(&pipe->idle, Executive, KernelMode, FALSE, nullptr);
            }
            // The completion that set the event still holds the lock it set it under.
            QueuedLock passed(midiOutLock);
        } else if (IsMidiIn(*pipe)) {
            StopReader(pipe);
        }
    }
    midiRunning = false;
}

// Adds one 4-byte packet to the current batch. Returns 1, which still passes NT_SUCCESS, when that
// packet filled the batch and it was flushed; the status of the flush is not passed on.
NTSTATUS UsbTransport::QueueMidiPacket(const UCHAR* packet, ULONG cable) {
    UsbPipe* pipe = FindPipe(IsMidiOut);
    if (pipe == nullptr || pipe->info.MaximumPacketSize < 4)
        return STATUS_UNSUCCESSFUL;
    if (midiOutBuffer == nullptr) {
        // Null when all spares are out in writes; the packet is then not queued.
        midiOutBuffer = TakeMidiOutSpare(pipe);
        if (midiOutBuffer == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    UCHAR* at = midiOutBuffer->data + midiOutBuffer->fill;
    // The cable goes in the high four bits: cable 2 with a first byte of 0x09 gives 0x29. Cables
    // above 15 lose their upper bits, so 17 is sent as 1.
    at[0] = static_cast<UCHAR>(cable << 4 | (packet[0] & 0x0F));
    at[1] = packet[1];
    at[2] = packet[2];
    at[3] = packet[3];
    midiOutBuffer->fill += 4;
    // Flushing as soon as another packet would not fit keeps fill within the buffer. At 64 bytes
    // the 16th packet leaves 0 and triggers it; at 10 bytes the second leaves 2.
    if (pipe->info.MaximumPacketSize - midiOutBuffer->fill < 4) {
        FlushMidiOut();
        return 1;
    }
    return STATUS_SUCCESS;
}

NTSTATUS UsbTransport::FlushMidiOut() {
    if (midiOutBuffer == nullptr || midiOutBuffer->fill == 0)
        return STATUS_SUCCESS;
    // Detached before sending, so the next packet starts a new batch while this one may still be
    // out.
    UsbTransferObject* write = std::exchange(midiOutBuffer, nullptr);
    InitBulkUrb(write, USBD_TRANSFER_DIRECTION_OUT, write->fill);
    // Counted before the send, because the completion, which counts down, can run inside it.
    MidiOutBegins(write->pipe);
    return WriteMidiSync(write);
}

// Counted and cleared in one hold of the lock in which a completion counts down and sets: an
// earlier write ending meanwhile cannot leave the event set while this one is out.
void UsbTransport::MidiOutBegins(UsbPipe* pipe) {
    QueuedLock hold(midiOutLock);
    pipe->midiOutOutstanding.fetch_add(1);
    KeClearEvent(&pipe->idle);
}

// The last touch of the pipe by a completion: StopMidi, and the Unconfigure that frees the pipe,
// go on once the event is set.
void UsbTransport::MidiOutEnds(UsbPipe* pipe) {
    QueuedLock hold(midiOutLock);
    if (pipe->midiOutOutstanding.fetch_sub(1) == 1)
        KeSetEvent(&pipe->idle, IO_NO_INCREMENT, FALSE);
}

NTSTATUS UsbTransport::WriteMidiSync(UsbTransferObject* write) {
    // The completion holds one reference; a writer that waits holds the other, so the object
    // and its IRP outlive whichever of the two finishes first.
    const bool wait = KeGetCurrentIrql() == PASSIVE_LEVEL;
    write->references.store(wait ? 2 : 1);
    PrepareUrbIrp(write->irp, write->urb, MidiOutCompletion, write);
    NTSTATUS status = IofCallDriver(owner->GetLowerDeviceObject(), write->irp);
    // Without a second reference the write may already be back among the spares, even in use
    // again, so it is not touched here.
    if (!wait)
        return status;
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout = RelativeTimeout(kMidiWriteTimeout);
        if (KeWaitForSingleObject(&write->done, Executive, KernelMode, FALSE, &timeout) ==
            STATUS_TIMEOUT) {
            // The cancel is not waited for: the completion keeps its own reference and returns the
            // spare whenever it comes.
            IoCancelIrp(write->irp);
            status = STATUS_IO_TIMEOUT;
        } else {
            status = write->irp->IoStatus.Status;
        }
    } else {
        status = write->irp->IoStatus.Status;
    }
    // Until this point the writer's reference kept the IRP from being reset, so its status could
    // be read.
    ReleaseTransferObject(write);
    return status;
}

NTSTATUS UsbTransport::MidiOutCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* write = static_cast<UsbTransferObject*>(context);
    if (write == nullptr || write->irp != irp)
        return STATUS_MORE_PROCESSING_REQUIRED;
    // Read out first, since the release below can hand the write to another sender.
    UsbPipe* pipe = write->pipe;
    UsbTransport* transport = write->transport;
    KeSetEvent(&write->done, IO_NO_INCREMENT, FALSE);
    transport->ReleaseTransferObject(write);
    transport->MidiOutEnds(pipe); // last
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The spares of the MIDI OUT pipe (none without one), at PASSIVE_LEVEL: every write the MIDI
// cycle sends is one of them. Spares left from an earlier configuration go first.
NTSTATUS UsbTransport::MakeMidiOutSpares() {
    FreeMidiOutSpares();
    UsbPipe* pipe = FindPipe(IsMidiOut);
    if (pipe == nullptr || pipe->info.MaximumPacketSize < 4)
        return STATUS_SUCCESS;
    for (ULONG i = 0; i < MidiOutSpareCount; ++i) {
        UsbTransferObject* spare = NewTransferObject(pipe);
        if (spare == nullptr) {
            FreeMidiOutSpares();
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        // Marked only once fully built, so a failed NewTransferObject frees its parts instead of
        // listing them.
        spare->spare = true;
        spare->nextSpare = midiOutSpares;
        midiOutSpares = spare;
    }
    return STATUS_SUCCESS;
}

// Once no write is out (after StopMidi): a spare still out would come back to an empty list.
void UsbTransport::FreeMidiOutSpares() {
    UsbTransferObject* spare = nullptr;
    {
        QueuedLock hold(midiOutLock);
        // The whole list is detached under the lock and then freed outside it.
        spare = std::exchange(midiOutSpares, nullptr);
    }
    while (spare != nullptr) {
        UsbTransferObject* next = spare->nextSpare;
        // With the flag still set, the release would put the object back on the list instead of
        // freeing it.
        spare->spare = false;
        spare->references.store(1); // a spare given back counted down to 0
        ReleaseTransferObject(spare);
        spare = next;
    }
}

UsbTransferObject* UsbTransport::TakeMidiOutSpare(UsbPipe* pipe) {
    QueuedLock hold(midiOutLock);
    UsbTransferObject* spare = midiOutSpares;
    // Made for this pipe: its buffer holds the pipe's maximum packet size.
    if (spare == nullptr || spare->pipe != pipe)
        return nullptr;
    midiOutSpares = spare->nextSpare;
    spare->nextSpare = nullptr;
    spare->references.store(1);
    return spare;
}

void UsbTransport::ReturnMidiOutSpare(UsbTransferObject* spare) {
    // All resetting is done before the spare is listed, as it can be taken the moment the lock is
    // released.
    IoReuseIrp(spare->irp, STATUS_SUCCESS);
    KeClearEvent(&spare->done);
    spare->fill = 0;
    QueuedLock hold(midiOutLock);
    spare->nextSpare = midiOutSpares;
    midiOutSpares = spare;
}

// Counts bulk writes still out, not 4-byte packets: a flushed batch of 16 counts as 1, and a batch
// still being filled as 0.
ULONG UsbTransport::PendingMidiPackets() {
    const UsbPipe* pipe = midiOutBuffer != nullptr ? midiOutBuffer->pipe : FindPipe(IsMidiOut);
    return pipe == nullptr ? 0 : static_cast<ULONG>(pipe->midiOutOutstanding.load());
}

// The status reader.

NTSTATUS UsbTransport::StartStatusIn(UsbStatusCallback callback, ULONG readers, PVOID context) {
    statusContext.store(context);
    statusCallback.store(callback);
    if (statusReaderRunning)
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (IsStatusIn(*pipes[i])) {
            PipeRequest(pipes[i], URB_FUNCTION_ABORT_PIPE);
            // At most kMaxReaders of the requested readers are started on each pipe.
            const NTSTATUS started = StartContinuousReader(pipes[i], readers);
            if (!NT_SUCCESS(started))
                status = started;
        }
    }
    statusReaderRunning = true;
    return status;
}

// Does not look at statusReaderRunning: a repeated stop finds the count at 0 and the slots null,
// and changes nothing.
void UsbTransport::StopStatusIn() {
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (IsStatusIn(*pipes[i]))
            StopReader(pipes[i]);
    }
    statusReaderRunning = false;
}
