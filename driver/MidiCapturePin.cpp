/*
 * Moves MIDI input from a receive client into the frames that wait on a kernel-streaming capture
 * pin. Processing calls clone the waiting frames; arriving data goes straight into the first clone
 * or else stays in the client's FIFO until a drain, inline or from a work item, copies it out.
 * Going from stop to acquire gets the clock and the client, run opens the data path through the
 * active flag, and pause or stop closes it. The counters processing and drains let state changes
 * wait for calls that still use frames or the client.
 */
#include "driver/MidiCapturePin.h"

#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"
#include "driver/MidiFilterFactory.h"
#include "driver/TestHooks.h"
#include "driver/TimeHelpers.h"
#include "platform/nt/Interlocked.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG kVistaVersion = 0x06000000;
constexpr ULONG kDirectMusicReadLength = 44;
constexpr ULONG kMusicReadLength = 256;
constexpr ULONG kOldMusicReadLength = 4;
constexpr ULONG kMusicMessagesPerDrain = 8;
// Before OS 6.0 a kernel MIDI capture event fills 20 bytes of its frame.
constexpr ULONG kOldMusicEventBytes = 20;

MidiCapturePin* PinOf(PKSPIN pin) {
    return static_cast<MidiCapturePin*>(static_cast<KsPinContext*>(pin->Context));
}

// The cancel callback of a waiting frame's clone.
void DeleteStreamPointer(PKSSTREAM_POINTER clone) {
    KsStreamPointerDelete(clone);
}

} // namespace

// ksPin and client may be gone when the work item runs. Both are therefore compared before use:
// the pin with the filters' lists, the client with the pin's current one.
struct MidiCapturePin::DrainContext {
    PIO_WORKITEM workItem;
    KsDeviceContext* context;
    PKSPIN ksPin;
    MidiReceiveClient* client;
};

struct MidiCapturePin::CountedDrain {
    MidiCapturePin* pin = nullptr;
    LONG running = 0;
};

const KSPIN_DISPATCH MidiCapturePin::Dispatch = {
    MidiCapturePin::DispatchCreate,
    MidiCapturePin::DispatchClose,
    MidiCapturePin::DispatchProcess,
    nullptr,
    MidiPinBase::DispatchSetDataFormat,
    MidiCapturePin::DispatchSetDeviceState,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

MidiReceiveClient* MidiCapturePin::ReceiveClient() const {
    return static_cast<MidiReceiveClient*>(
        std::atomic_ref(const_cast<MidiStreamClient*&>(client)).load(std::memory_order_acquire));
}

NTSTATUS MidiCapturePin::DispatchCreate(PKSPIN pin, PIRP) {
    if (!MayCreate(pin))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* self =
        new MidiCapturePin(pin, EventFormatOf(pin->ConnectionFormat), GetDeviceContext(pin));
    if (self == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = Install(pin, self);
    return NT_SUCCESS(status) ? self->Attach() : status;
}

NTSTATUS MidiCapturePin::DispatchClose(PKSPIN pin, PIRP) {
    if (pin->Context == nullptr)
        return STATUS_SUCCESS;
    PinOf(pin)->Detach();
    if (KsFilterBase* filter = FilterOf(pin))
        filter->UncountPin();
    return STATUS_SUCCESS;
}

NTSTATUS MidiCapturePin::DispatchProcess(PKSPIN pin) {
    return PinOf(pin)->Process();
}

NTSTATUS MidiCapturePin::DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    return PinOf(pin)->SetDeviceState(to, from);
}

NTSTATUS MidiCapturePin::Attach() {
    KsFilterBase* filter = FilterOf(pin);
    if (filter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = filter->AddCapturePin(pin);
    if (!NT_SUCCESS(status))
        return status;
    port = FactoryPort(pin, true);
    osVersion = context != nullptr ? context->GetOsVersion() : kVistaVersion;
    // A DirectMusic pin moves one message of up to 44 bytes per drain. A music pin moves up to 8,
    // in reads of up to 256 bytes, or of 4 before OS 6.0; without a device context 6.0 is assumed.
    if (eventFormat == DirectMusicEvents) {
        readLength = kDirectMusicReadLength;
        messagesPerDrain = 1;
    } else {
        readLength = osVersion >= kVistaVersion ? kMusicReadLength : kOldMusicReadLength;
        messagesPerDrain = kMusicMessagesPerDrain;
    }
    return STATUS_SUCCESS;
}

void MidiCapturePin::Detach() {
    if (KsFilterBase* filter = FilterOf(pin))
        filter->RemoveCapturePin(pin);
    // A drain work item that found the pin still listed was counted under the filter's lock,
    // which the removal took after it: the pin is freed once the close returns.
    WaitUntilIdle(drains);
}

NTSTATUS MidiCapturePin::Process() {
    if (DeviceGone(context))
        return STATUS_DEVICE_NOT_CONNECTED;
    // Counted before anything is touched, so that a state change that makes the pin inactive
    // and waits for the count to fall never takes frames or the client from under this call.
    InterlockedIncrement(&processing);
    if (!active.load()) {
        InterlockedDecrement(&processing);
        // STATUS_PENDING holds off further processing until a new trigger, such as the
        // KsPinAttemptProcessing of the run state.
        return STATUS_PENDING;
    }
    NTSTATUS status = CloneWaitingBuffers(MaxClones);
    MidiReceiveClient* receiver = ReceiveClient();
    // Looked up while still counted, since the client can be removed once the count falls. The
    // drain below counts itself and compares the pointer again.
    const bool readable = receiver != nullptr && receiver->Fifo().HasReadableFront();
    InterlockedDecrement(&processing);
    if (readable) {
        if (KeGetCurrentIrql() == PASSIVE_LEVEL)
            DrainFifo(receiver);
        else
            QueueDrainWorkItem(this, receiver);
    }
    return status;
}

// A clone holds its frame after the leading edge has moved on, so that waiting frames can be
// filled later and from other threads. The clones are left unlocked, for LockFirstClone to lock.
NTSTATUS MidiCapturePin::CloneWaitingBuffers(ULONG count) {
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (edge == nullptr)
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG n = 0; n < count; ++n) {
        edge->StreamHeader->DataUsed = 0;
        PKSSTREAM_POINTER clone = nullptr;
        status = KsStreamPointerClone(edge, DeleteStreamPointer, sizeof(MidiCapturePin*), &clone);
        if (!NT_SUCCESS(status))
            break;
        MidiCapturePin* self = this;
        std::memcpy(clone->Context, &self, sizeof self);
        KsStreamPointerUnlock(clone, FALSE);
        status = KsStreamPointerAdvance(edge);
        if (status != STATUS_SUCCESS)
            break;
    }
    // An advance past the last frame returns STATUS_DEVICE_NOT_READY and has already unlocked the
    // edge, so it must not be unlocked again. Running out of frames is the normal end and is
    // reported as success.
    if (status != STATUS_DEVICE_NOT_READY)
        KsStreamPointerUnlock(edge, FALSE);
    return status == STATUS_DEVICE_NOT_READY ? STATUS_SUCCESS : status;
}

// The caller must end the lock, by an unlock to keep the frame or a delete to complete it. Null
// means that no frame waits or that the first could not be locked.
PKSSTREAM_POINTER MidiCapturePin::LockFirstClone() {
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
    if (clone == nullptr || !NT_SUCCESS(KsStreamPointerLock(clone)))
        return nullptr;
    return clone;
}

bool MidiCapturePin::HasClones() {
    return KsPinGetFirstCloneStreamPointer(pin) != nullptr;
}

void MidiCapturePin::CompleteEmpty(PKSSTREAM_POINTER clone) {
    clone->StreamHeader->DataUsed = 0;
    KsStreamPointerDelete(clone);
}

NTSTATUS MidiCapturePin::CancelClones() {
    const bool gone = DeviceGone(context);
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
        clone->StreamHeader->DataUsed = 0;
        if (gone)
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
    }
    return STATUS_SUCCESS;
}

// The largest message that fits behind its header. DirectMusic with room 30: cut to 24, less the
// 20-byte header, leaves 4. Music with room 20: less 8 leaves 12, but before OS 6.0 a room of 19
// gives 0.
ULONG MidiCapturePin::RoomForBytes(ULONG room) const {
    if (eventFormat == DirectMusicEvents) {
        // The event is padded to 8 bytes, and the padding must fit too.
        const ULONG whole = room & ~7U;
        return whole > sizeof(DMUS_EVENTHEADER) ? whole - sizeof(DMUS_EVENTHEADER) : 0;
    }
    if (osVersion < kVistaVersion && room < kOldMusicEventBytes)
        return 0;
    return room > sizeof(KSMUSICFORMAT) ? room - sizeof(KSMUSICFORMAT) : 0;
}

// On S_OK the clone is deleted, which lets the frame complete, and the caller must not touch it
// again. On failure the clone stays locked and is still the caller's to unlock or delete.
HRESULT MidiCapturePin::WriteMessage(PKSSTREAM_POINTER clone, ULONG64 time, const BYTE* bytes,
                                     ULONG count, bool complete) {
    if (clone == nullptr || bytes == nullptr || count == 0)
        return E_INVALIDARG;
    const ULONG room = clone->Offset->Remaining;
    if (room == 0 || count > RoomForBytes(room))
        return E_FAIL;
    BYTE* data = clone->Offset->Data;
    std::memset(data, 0, room);
    PKSSTREAM_HEADER header = clone->StreamHeader;
    if (eventFormat == MusicEvents) {
        // Units of 100 ns since the run state began, turned into milliseconds: 25000000 gives
        // 2500.
        const LONGLONG delta = static_cast<LONGLONG>(time - startTime) / 10000;
        const KSMUSICFORMAT event{static_cast<ULONG>(delta), count};
        std::memcpy(data, &event, sizeof event);
        std::memcpy(data + sizeof event, bytes, count);
        header->DataUsed = osVersion >= kVistaVersion
                               ? count + sizeof event
                               : std::max<ULONG>(kOldMusicEventBytes, count + sizeof event);
    } else {
        DMUS_EVENTHEADER event{};
        event.cbEvent = count;
        event.dwFlags = complete ? 0 : DMUS_EVENT_STRUCTURED;
        std::memcpy(data, &event, sizeof event);
        std::memcpy(data + sizeof event, bytes, count);
        // Rounded up to a multiple of 8: three bytes and the 20-byte header make 23, stored as 24.
        header->DataUsed = (count + sizeof event + 7) & ~7U;
    }
    header->Duration = 0;
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    // The pin's clock takes precedence over the message's own time. Without a clock a DirectMusic
    // frame carries the message time, and a music frame has no valid time beyond the delta in its
    // event.
    if (clock != nullptr) {
        header->PresentationTime.Time = clock->GetTime();
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    } else if (eventFormat == DirectMusicEvents) {
        header->PresentationTime.Time = static_cast<LONGLONG>(time);
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    } else {
        header->PresentationTime.Time = 0;
        header->OptionsFlags = 0;
    }
    KsStreamPointerDelete(clone);
    return S_OK;
}

// Returns 1 when the message has to wait in the FIFO, and 0 when it was written to a frame, is
// empty or comes from a client that is not the pin's current one.
LONG MidiCapturePin::OnData(MidiReceiveClient* from, ULONG64 time, const BYTE* bytes, ULONG count,
                            bool isShort) {
    if (from == nullptr || from != ReceiveClient() || count == 0)
        return 0;
    InterlockedIncrement(&processing);
    const LONG taken = active.load() ? Offer(time, bytes, count, isShort) : 1;
    InterlockedDecrement(&processing);
    return taken;
}

LONG MidiCapturePin::Offer(ULONG64 time, const BYTE* bytes, ULONG count, bool isShort) {
    // A counted drain may be taking older messages from the FIFO, and writing this one now could
    // put it ahead of them. Exchanging 0 for 0 is an atomic read.
    if (InterlockedCompareExchange(&drains, 0, 0) != 0)
        return 1;
    PKSSTREAM_POINTER clone = LockFirstClone();
    if (clone == nullptr)
        return 1;
    const ULONG fits = RoomForBytes(clone->Offset->Remaining);
    if (count > fits) {
        // The message waits in the FIFO: a frame that cannot hold any of it completes empty,
        // one that can hold a piece of System Exclusive data is left for a drain to fill.
        if (isShort || fits == 0)
            CompleteEmpty(clone);
        else
            KsStreamPointerUnlock(clone, FALSE);
        return 1;
    }
    WriteMessage(clone, time, bytes, count, isShort);
    return 0;
}

void MidiCapturePin::OnWake(MidiReceiveClient* from) {
    if (from != nullptr && from == ReceiveClient() && HasClones())
        QueueDrainWorkItem(this, from);
}

void MidiCapturePin::OnPortsChanged(MidiReceiveClient* from, LONG) {
    from->CopyPortList();
}

// The remove lock, tagged with the KS pin, keeps the device context until the work item has run.
// If a step fails, the earlier ones are undone and no drain is queued; the messages stay in the
// FIFO.
void MidiCapturePin::QueueDrainWorkItem(MidiCapturePin* pin, MidiReceiveClient* client) {
    KsDeviceContext* context = pin->context;
    if (context == nullptr || !NT_SUCCESS(context->AcquireRemoveLock(pin->pin)))
        return;
    auto* item = static_cast<DrainContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(DrainContext), MidiDrainTag));
    PIO_WORKITEM workItem =
        item != nullptr ? IoAllocateWorkItem(context->GetFunctionalDeviceObject()) : nullptr;
    if (workItem == nullptr) {
        if (item != nullptr)
            ExFreePoolWithTag(item, MidiDrainTag);
        context->ReleaseRemoveLock(pin->pin);
        return;
    }
    *item = {workItem, context, pin->pin, client};
    IoQueueWorkItem(workItem, DrainWorkItem, DelayedWorkQueue, item);
}

void MidiCapturePin::DrainWorkItem(PDEVICE_OBJECT, PVOID parameter) {
    auto* item = static_cast<DrainContext*>(parameter);
    ReportMidiDrain(false);
    // The pin is found still open and its drain counted in one step, under the lock its close
    // takes to unlist it: a closing pin is either not found or waits for the counted drain.
    CountedDrain counted;
    if (item->context->IsAnyMidiPinOf(item->ksPin, CountDrain, &counted)) {
        ReportMidiDrain(true);
        counted.pin->DrainCounted(item->client, counted.running);
    }
    item->context->ReleaseRemoveLock(item->ksPin);
    IoFreeWorkItem(item->workItem);
    ExFreePoolWithTag(item, MidiDrainTag);
}

// Runs under the filter's spin lock, so it must not wait: it counts the drain and leaves the
// copying to the caller.
void MidiCapturePin::CountDrain(PKSPIN pin, PVOID context) {
    auto* counted = static_cast<CountedDrain*>(context);
    counted->pin = PinOf(pin);
    counted->running = InterlockedIncrement(&counted->pin->drains);
}

void MidiCapturePin::DrainFifo(MidiReceiveClient* from) {
    DrainCounted(from, InterlockedIncrement(&drains));
}

void MidiCapturePin::DrainCounted(MidiReceiveClient* from, LONG running) {
    // The drain is counted before the client is checked, so that a stop that clears the client
    // and waits for the count to fall never removes the client under a drain.
    if (!active.load() || from == nullptr || from != ReceiveClient()) {
        InterlockedDecrement(&drains);
        return;
    }
    // Compared again at the end: Offer turns away data that arrives during the drain, and a
    // changed count then calls for another drain.
    const ULONG packets = from->PacketCount();
    const bool delivering = from->HasPending();
    MidiMessageFifo& fifo = from->Fifo();
    // Only a drain that raised the count from 0 reads, so two drains do not interleave messages.
    // Another one falls through and queues a new drain if data and a frame are still there.
    if (!delivering && running == 1) {
        BYTE buffer[kMusicReadLength];
        for (ULONG n = 0; n < messagesPerDrain && fifo.HasReadableFront(); ++n) {
            PKSSTREAM_POINTER clone = LockFirstClone();
            if (clone == nullptr)
                break;
            // readLength is at most 256, the size of the buffer. A music frame with 20 bytes of
            // room on OS 6.0 gives min(256, 12) = 12.
            const ULONG cap = std::min(readLength, RoomForBytes(clone->Offset->Remaining));
            if (cap == 0) {
                CompleteEmpty(clone);
                continue;
            }
            ULONG64 time = 0;
            ULONG complete = 0;
            const HRESULT read = fifo.Read(&time, buffer, cap, &complete);
            if (read == E_INVALIDARG) {
                // A short message longer than the frame's room: it stays for the next frame.
                CompleteEmpty(clone);
                continue;
            }
            if (read < 1) {
                KsStreamPointerUnlock(clone, FALSE);
                break;
            }
            WriteMessage(clone, time, buffer, static_cast<ULONG>(read), complete != 0);
        }
    }
    // Still counted while the pin and its client are used: a close waits for the count to fall.
    const bool finished = !delivering && !fifo.HasReadableFront() && from->PacketCount() == packets;
    if (!finished && HasClones())
        QueueDrainWorkItem(this, from);
    InterlockedDecrement(&drains);
}

// The flag falls first, so that calls counting themselves from now on back out, and the waits
// cover those already inside. A processing call that goes on to drain after the waits finds the
// flag cleared and leaves the frames alone.
void MidiCapturePin::Quiesce() {
    active.store(false);
    WaitUntilIdle(drains);
    WaitUntilIdle(processing);
}

NTSTATUS MidiCapturePin::SetDeviceState(KSSTATE to, KSSTATE from) {
    // A receiver exists just when a manager created it, so the cases below use the manager after
    // testing the receiver alone.
    MidiClientManager* manager = context != nullptr ? context->MidiClients() : nullptr;
    MidiReceiveClient* receiver = ReceiveClient();
    switch (to) {
    case KSSTATE_ACQUIRE:
        if (from != KSSTATE_STOP)
            return CancelClones();
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &clock)))
            clock = nullptr;
        if (receiver == nullptr && manager != nullptr) {
            receiver = manager->CreateReceiveClient(this, port);
            StoreClient(receiver);
        }
        return receiver != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case KSSTATE_RUN:
        // Set before the pin becomes active, because WriteMessage subtracts it from message times.
        startTime = PerfCounterNow100ns();
        active.store(true);
        if (receiver != nullptr)
            manager->SetReceiveRunning(receiver, true);
        // Frames that came while the pin was paused wait for a processing call.
        KsPinAttemptProcessing(pin, TRUE);
        return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN) {
            // Input is stopped first, then running calls are waited for, and then the frames are
            // completed; cancelling earlier could delete a clone that a drain is writing to.
            if (receiver != nullptr)
                manager->SetReceiveRunning(receiver, false);
            Quiesce();
            return CancelClones();
        }
        return STATUS_SUCCESS;
    case KSSTATE_STOP:
        Quiesce();
        CancelClones();
        if (clock != nullptr) {
            clock->Release();
            clock = nullptr;
        }
        if (receiver != nullptr) {
            // Cleared before the removal, so that a late callback or drain sees a different
            // pointer and does not use the client.
            StoreClient(nullptr);
            manager->RemoveReceiveClient(receiver);
        }
        return STATUS_SUCCESS;
    }
    return STATUS_SUCCESS;
}
