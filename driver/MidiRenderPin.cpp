#include "driver/MidiRenderPin.h"

#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"
#include "driver/MidiFilterFactory.h"
#include "driver/TimeHelpers.h"
#include "platform/nt/Interlocked.h"

#include <cstring>

namespace {

constexpr ULONG64 kHundredNsPerMs = 10000;

MidiRenderPin* PinOf(PKSPIN pin) {
    return static_cast<MidiRenderPin*>(static_cast<KsPinContext*>(pin->Context));
}

} // namespace

const KSPIN_DISPATCH MidiRenderPin::Dispatch = {
    MidiRenderPin::DispatchCreate,
    MidiRenderPin::DispatchClose,
    MidiRenderPin::DispatchProcess,
    nullptr,
    MidiPinBase::DispatchSetDataFormat,
    MidiRenderPin::DispatchSetDeviceState,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

MidiSendClient* MidiRenderPin::SendClient() const {
    return static_cast<MidiSendClient*>(LoadClient());
}

NTSTATUS MidiRenderPin::DispatchCreate(PKSPIN pin, PIRP) {
    if (!MayCreate(pin))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* self = new MidiRenderPin(pin, EventFormatOf(pin->ConnectionFormat));
    if (self == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = Install(pin, self);
    return NT_SUCCESS(status) ? self->Attach() : status;
}

NTSTATUS MidiRenderPin::DispatchClose(PKSPIN pin, PIRP) {
    if (pin->Context == nullptr)
        return STATUS_SUCCESS;
    MidiRenderPin* self = PinOf(pin);
    self->Detach();
    if (KsFilterBase* filter = FilterOf(pin))
        filter->UncountPin();
    return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::DispatchProcess(PKSPIN pin) {
    return PinOf(pin)->Process();
}

NTSTATUS MidiRenderPin::DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    return PinOf(pin)->SetDeviceState(to, from);
}

NTSTATUS MidiRenderPin::Attach() {
    KsFilterBase* filter = FilterOf(pin);
    if (filter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = filter->AddRenderPin(pin);
    if (!NT_SUCCESS(status))
        return status;
    port = FactoryPort(pin, false);
    return STATUS_SUCCESS;
}

void MidiRenderPin::Detach() {
    if (KsFilterBase* filter = FilterOf(pin))
        filter->RemoveRenderPin(pin);
}

MidiRenderPin::Event MidiRenderPin::ReadEvent(ULONG format, const BYTE* at, ULONG remaining,
                                              LONGLONG frameTime, ULONG64 now) {
    // A rest too short for a header is passed over: the whole rest is consumed.
    Event event{0, nullptr, 0, remaining};
    if (format == MusicEvents) {
        KSMUSICFORMAT header;
        if (remaining < sizeof header)
            return event;
        std::memcpy(&header, at, sizeof header);
        const ULONG64 base = frameTime != 0 ? static_cast<ULONG64>(frameTime) : now;
        event.time = base + header.TimeDeltaMs * kHundredNsPerMs;
        event.bytes = at + sizeof header;
        event.count = header.ByteCount <= remaining - sizeof header ? header.ByteCount : 0;
        return event; // a frame carries one event
    }
    DMUS_EVENTHEADER header;
    if (remaining < sizeof header)
        return event;
    std::memcpy(&header, at, sizeof header);
    event.time = frameTime != 0
                     ? static_cast<ULONG64>(frameTime) + static_cast<ULONG64>(header.rtDelta)
                     : now;
    event.bytes = at + sizeof header;
    event.count = header.cbEvent <= remaining - sizeof header ? header.cbEvent : 0;
    // Header and bytes padded to 8; a size beyond the frame consumes the rest of it.
    const ULONG64 size = (static_cast<ULONG64>(header.cbEvent) + sizeof header + 7) & ~7ULL;
    event.advance = size < remaining ? static_cast<ULONG>(size) : remaining;
    return event;
}

NTSTATUS MidiRenderPin::Process() {
    if (DeviceGone(GetDeviceContext(pin)))
        return STATUS_DEVICE_NOT_CONNECTED;
    // Counted before anything is touched, so that a state change that makes the pin inactive and
    // waits for the count to fall never flushes frames or removes the client under this call.
    InterlockedIncrement(&processing);
    NTSTATUS status = STATUS_PENDING;
    MidiSendClient* sender = SendClient();
    if (active.load() && sender != nullptr)
        status = ProcessFrames(sender, PerfCounterNow100ns());
    InterlockedDecrement(&processing);
    return status;
}

NTSTATUS MidiRenderPin::ProcessFrames(MidiSendClient* sender, ULONG64 now) {
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (edge == nullptr)
        return STATUS_PENDING;
    for (;;) {
        const KSSTREAM_POINTER_OFFSET& offset = *edge->Offset;
        const Event event = ReadEvent(eventFormat, offset.Data, offset.Remaining,
                                      edge->StreamHeader->PresentationTime.Time, now);
        if (event.count != 0) {
            // The clone holds the frame for as long as the engine refers to its bytes.
            PKSSTREAM_POINTER clone = nullptr;
            if (!NT_SUCCESS(KsStreamPointerClone(edge, nullptr, 0, &clone))) {
                KsStreamPointerUnlock(edge, FALSE);
                return STATUS_PENDING;
            }
            const HRESULT queued = sender->Queue(event.time, event.bytes, event.count);
            if (queued != 1)
                KsStreamPointerDelete(clone);
            if (queued < 0) {
                // Refused (a port configuration changed under the client): the event stays at
                // the leading edge and is read again at the next call.
                KsStreamPointerUnlock(edge, FALSE);
                return STATUS_PENDING;
            }
        }
        NTSTATUS status = KsStreamPointerAdvanceOffsets(edge, event.advance, 0, FALSE);
        if (status != STATUS_SUCCESS)
            return status;
    }
}

NTSTATUS MidiRenderPin::FlushClones() {
    const NTSTATUS status =
        DeviceGone(GetDeviceContext(pin)) ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
    if (PKSSTREAM_POINTER edge =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED)) {
        NTSTATUS moved = STATUS_SUCCESS;
        while (moved == STATUS_SUCCESS) {
            if (status != STATUS_SUCCESS)
                KsStreamPointerSetStatusCode(edge, status);
            moved = KsStreamPointerAdvance(edge);
        }
    }
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
        if (status != STATUS_SUCCESS)
            KsStreamPointerSetStatusCode(clone, status);
        KsStreamPointerDelete(clone);
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::SetDeviceState(KSSTATE to, KSSTATE from) {
    KsDeviceContext* context = GetDeviceContext(pin);
    MidiClientManager* manager = context != nullptr ? context->MidiClients() : nullptr;
    MidiSendClient* sender = SendClient();
    switch (to) {
    case KSSTATE_ACQUIRE:
        if (from != KSSTATE_STOP)
            return FlushClones();
        return EnsureClient(manager) != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    case KSSTATE_PAUSE:
        active.store(false);
        WaitUntilIdle(processing);
        if (from == KSSTATE_RUN && sender != nullptr && manager != nullptr) {
            manager->StopSendClient(sender);
            // Frames whose bytes the engine still reads may complete only once it lets them go:
            // a fresh client takes the place of one that holds buffers, whose removal reports
            // them done.
            if (KsPinGetFirstCloneStreamPointer(pin) != nullptr) {
                TakeClient(manager);
                StoreClient(manager->CreateSendClient(this, port));
            }
        }
        return FlushClones();
    case KSSTATE_RUN:
        // A pause that could not replace its client left none: the run brings one, or fails.
        if (manager != nullptr && EnsureClient(manager) == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        active.store(true);
        // Frames that came while the pin was paused wait for a processing call.
        KsPinAttemptProcessing(pin, TRUE);
        return STATUS_SUCCESS;
    case KSSTATE_STOP:
        // Removing the client drops the events it queued; their buffers are reported done
        // (deleting their clones) before the frames are flushed.
        if (sender != nullptr && manager != nullptr)
            TakeClient(manager);
        return FlushClones();
    }
    return STATUS_SUCCESS;
}

MidiSendClient* MidiRenderPin::EnsureClient(MidiClientManager* manager) {
    MidiSendClient* sender = SendClient();
    if (sender == nullptr && manager != nullptr) {
        sender = manager->CreateSendClient(this, port);
        StoreClient(sender);
    }
    return sender;
}

void MidiRenderPin::TakeClient(MidiClientManager* manager) {
    MidiSendClient* sender = SendClient();
    active.store(false);
    StoreClient(nullptr);
    WaitUntilIdle(processing);
    manager->RemoveSendClient(sender);
}

void MidiRenderPin::OnBufferDone(MidiSendClient*, const BYTE*) {
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin))
        KsStreamPointerDelete(clone);
}

void MidiRenderPin::OnPortsChanged(MidiSendClient* sender, LONG) {
    sender->CopyPortList();
    // An event refused for the old configuration waits at the leading edge.
    KsPinAttemptProcessing(pin, TRUE);
}
