/*
 * Serves an audio capture pin by handing its ring client one place after another to write to.
 * Process, run on entering the run state and on the requests that the timer and ProcessPeriod
 * make, starts the client and turns arriving frames into stream-pointer clones. A finished
 * transfer comes back through ProcessPeriod, which counts the bytes, completes full frames and
 * picks the next target. The clones, the scratch counters and the target fields form one state
 * under the pin's lock. The client is created on the step from stop to acquire and given back on
 * stop or in Detach.
 */
#include "driver/AudioCapturePin.h"

#include "driver/AudioFilterFactory.h"
#include "driver/KsDeviceContext.h"
#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG kScratchTag = PoolTag("ACsb");
constexpr ULONG kTimerMs = 1;
// Length of one scratch period. FormatChanged turns it into frames at the highest rate, so 48000
// Hz gives 48000 * 5 / 1000 = 240 frames.
constexpr ULONG kPeriodMs = 5;

} // namespace

// The slots are positional. The four null entries are connect, disconnect, clock and allocator,
// which this pin does not handle itself.
const KSPIN_DISPATCH AudioCapturePin::Dispatch = {
    AudioCapturePin::DispatchCreate,
    AudioPinBase::DispatchClose,
    AudioPinBase::DispatchProcess,
    AudioPinBase::DispatchReset,
    AudioPinBase::DispatchSetDataFormat,
    AudioPinBase::DispatchSetDeviceState,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

AudioCapturePin::AudioCapturePin(PKSPIN pin, KsDeviceContext* context)
    : AudioPinBase(pin, context), timer(context, kTimerMs, TimerCallback, this) {
    KeInitializeSpinLock(&clientLock);
}

AudioCapturePin::~AudioCapturePin() {
    if (scratch != nullptr)
        ExFreePoolWithTag(scratch, kScratchTag);
}

// Dispatch.

NTSTATUS AudioCapturePin::DispatchCreate(PKSPIN pin, PIRP) {
    return DispatchCreateOf<AudioCapturePin>(pin);
}

// The processing request is queued rather than run here, so the timer's context does not enter
// Process itself.
void AudioCapturePin::TimerCallback(PVOID context) {
    auto* capture = static_cast<AudioCapturePin*>(context);
    KsPinAttemptProcessing(capture->pin, TRUE);
}

// Attachment.

NTSTATUS AudioCapturePin::Attach() {
    osVersion = context->GetOsVersion();
    KsFilterBase* filter = FilterContext();
    if (filter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = filter->AddCapturePin(pin);
    if (!NT_SUCCESS(status))
        return status;
    attached = true;
    RefreshConfig();
    return STATUS_SUCCESS;
}

void AudioCapturePin::Detach() {
    timer.Stop();
    RingStreamClient* gone = nullptr;
    {
        QueuedLock owner(clientLock);
        QueuedLock guard(lock);
        std::swap(gone, client);
    }
    if (gone != nullptr)
        Clients()->RemoveRingClient(gone);
    FilterContext()->RemoveCapturePin(pin);
    attached = false;
}

// Only ever grows the block: a request that fits the present one succeeds at once and leaves its
// content and counters alone. A failed allocation keeps the old block.
bool AudioCapturePin::ReallocateScratch(ULONG bytes) {
    if (bytes <= scratchBytes && scratch != nullptr)
        return true;
    auto* block = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kScratchTag));
    if (block == nullptr)
        return false;
    std::memset(block, 0, bytes);
    BYTE* old = nullptr;
    {
        // The swap and the counter reset belong together under the lock, so that old counters are
        // not combined with the new block. Bytes still waiting in the old block are dropped.
        QueuedLock guard(lock);
        old = scratch;
        scratch = block;
        scratchBytes = bytes;
        scratchPending = 0;
        scratchRead = 0;
    }
    if (old != nullptr)
        ExFreePoolWithTag(old, kScratchTag);
    return true;
}

HRESULT AudioCapturePin::FormatChanged() {
    if (waveFormat == nullptr)
        CopyWaveFormat();
    if (client == nullptr || waveFormat == nullptr || context == nullptr)
        return E_FAIL;
    RefreshConfig();
    // The last list entry is taken as the highest rate, which relies on config.rates being in
    // ascending order. An empty list gives 0 and so fails below.
    const ULONG highest = config.rateCount > 0 ? config.rates[config.rateCount - 1] : 0;
    const ULONG frames = highest * kPeriodMs / 1000;
    const WAVEFORMATEX& w = waveFormat->Format;
    // One period of the client's format: the most a first transfer can hold back.
    if (frames == 0 || !ReallocateScratch(frames * w.nBlockAlign))
        return E_FAIL;
    periodFrames = frames;
    return client->Configure(config, frames, (w.wBitsPerSample + 7u) / 8u, w.nChannels,
                             firstChannel, 0, 0);
}

// States.

NTSTATUS AudioCapturePin::SetDeviceState(KSSTATE to, KSSTATE from) {
    state.store(to);
    switch (to) {
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP) {
            TakeReferenceClock();
            RingStreamClient* created = Clients()->CreateRingClient(this);
            if (created == nullptr) {
                ReleaseReferenceClock();
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            {
                QueuedLock owner(clientLock);
                QueuedLock guard(lock);
                client = created;
            }
            // By now client is set, so the nested stop removes it and releases the reference clock
            // once, and the state ends as stop.
            if (FormatChanged() < 0) {
                // Without a period the client could never be fed.
                SetDeviceState(KSSTATE_STOP, KSSTATE_ACQUIRE);
                return STATUS_INSUFFICIENT_RESOURCES;
            }
        }
        return STATUS_SUCCESS;
    case KSSTATE_RUN:
        Process();
        return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN) {
            timer.Stop();
            QueuedLock owner(clientLock);
            if (client != nullptr)
                Clients()->SetClientRunning(client, false);
        }
        return STATUS_SUCCESS;
    case KSSTATE_STOP:
    default: {
        Reset();
        RingStreamClient* gone = nullptr;
        {
            QueuedLock owner(clientLock);
            QueuedLock guard(lock);
            CancelClonesLocked();
            std::swap(gone, client);
        }
        if (gone != nullptr) {
            ReleaseReferenceClock();
            Clients()->RemoveRingClient(gone);
        }
        return STATUS_SUCCESS;
    }
    }
}

void AudioCapturePin::Reset() {
    timer.Stop();
    QueuedLock owner(clientLock);
    if (client != nullptr && client->IsRunning())
        Clients()->SetClientRunning(client, false);
    QueuedLock guard(lock);
    CancelClonesLocked();
    playOffset.store(0);
    writeOffset.store(0);
}

// Gives every held frame back empty and forgets the scratch data. The target fields are cleared as
// well, since target may point to one of the deleted clones.
void AudioCapturePin::CancelClonesLocked() {
    const bool gone = context != nullptr && context->State() > KsDeviceContext::Started;
    for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin); clone != nullptr;) {
        PKSSTREAM_POINTER next = KsStreamPointerGetNextClone(clone);
        clone->StreamHeader->DataUsed = 0;
        if (gone)
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
        clone = next;
    }
    target = nullptr;
    targetBytes = 0;
    targetIsScratch = false;
    targetActive = false;
    scratchPending = 0;
    scratchRead = 0;
}

// Streaming.

PKSSTREAM_POINTER AudioCapturePin::CloneLeadingEdgeLocked() {
    PKSSTREAM_POINTER leading =
        KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr)
        return nullptr;
    PKSSTREAM_POINTER clone = nullptr;
    if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone))) {
        KsStreamPointerUnlock(leading, FALSE);
        return nullptr;
    }
    writeOffset.fetch_add(leading->Offset->Remaining);
    // STATUS_DEVICE_NOT_READY: no frame follows; the leading edge waits, unlocked.
    if (KsStreamPointerAdvance(leading) == STATUS_SUCCESS)
        KsStreamPointerUnlock(leading, FALSE);
    return clone;
}

void AudioCapturePin::CompleteCloneLocked(PKSSTREAM_POINTER clone) {
    PKSSTREAM_HEADER header = clone->StreamHeader;
    const ULONG size = header->DataUsed;
    // The stamp is the clock's time at completion, or 0 without a clock. The 1/1 ratio leaves it
    // in 100-ns units.
    header->PresentationTime.Time = clock != nullptr ? clock->GetTime() : 0;
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    const ULONG avg = waveFormat != nullptr ? waveFormat->Format.nAvgBytesPerSec : 0;
    // Bytes to 100-ns units, widened to 64 bits before the multiplication: 960 bytes at 192000
    // bytes per second give 50000, or 5 ms.
    header->Duration = avg != 0 ? static_cast<LONGLONG>(ULONG64{size} * 10000000u / avg) : 0;
    header->OptionsFlags |=
        KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    playOffset.fetch_add(size);
    if (clone == target) {
        target = nullptr;
        targetBytes = 0;
    }
    // The leading edge moved on when the clone was made, so the clone is what still holds the
    // frame; deleting it lets KS complete the frame.
    KsStreamPointerDelete(clone);
}

void AudioCapturePin::DrainScratchLocked() {
    // With 960 bytes waiting and 400 left in the first clone, the first pass copies 400 and
    // completes that frame, and the second puts the other 560 into the next one. Without a further
    // frame the remainder stays in scratchPending.
    while (scratchPending > 0) {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
        if (clone == nullptr)
            clone = CloneLeadingEdgeLocked();
        if (clone == nullptr)
            return;
        const ULONG n = std::min(scratchPending, clone->Offset->Remaining);
        std::memcpy(clone->Offset->Data, scratch + scratchRead, n);
        KsStreamPointerAdvanceOffsets(clone, 0, n, FALSE);
        scratchRead += n;
        scratchPending -= n;
        if (clone->Offset->Remaining == 0)
            CompleteCloneLocked(clone);
    }
}

void AudioCapturePin::TargetNextLocked() {
    if (client == nullptr || waveFormat == nullptr)
        return;
    // targetActive stays false on this path, which is how Process knows to try again once a frame
    // arrives.
    if (scratchPending > 0) {
        // Nowhere to put the last period yet: the client keeps what follows in its ring.
        timer.Start(kTimerMs);
        return;
    }
    const ULONG block = waveFormat->Format.nBlockAlign;
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
    if (clone == nullptr)
        clone = CloneLeadingEdgeLocked();
    // Room for one whole block is enough here: 1002 bytes at a block of 4 give 250 frames. With
    // less room the scratch buffer is used, and DrainScratchLocked later fills the rest of the
    // clone.
    const ULONG frames = clone != nullptr ? clone->Offset->Remaining / block : 0;
    targetActive = true;
    if (clone != nullptr && frames > 0) {
        target = clone;
        targetBytes = frames * block;
        targetIsScratch = false;
        targetBuffer = clone->Offset->Data;
        client->SetTransferBuffer(&targetBuffer, frames);
        return;
    }
    target = nullptr;
    targetBytes = 0;
    targetIsScratch = true;
    targetBuffer = scratch;
    client->SetTransferBuffer(&targetBuffer, periodFrames);
    timer.Start(kTimerMs);
}

void AudioCapturePin::TargetFirstLocked() {
    // What was captured before the client stopped goes first; what finds no frame is dropped.
    DrainScratchLocked();
    scratchPending = 0;
    scratchRead = 0;
    const ULONG block = waveFormat->Format.nBlockAlign;
    // The first transfer needs room for a full period. At 240 frames of 4 bytes, a clone with 800
    // bytes left holds 200 frames and sends the client to the scratch buffer, while one with 960
    // is filled directly.
    PKSSTREAM_POINTER first = KsPinGetFirstCloneStreamPointer(pin);
    if (first == nullptr)
        first = CloneLeadingEdgeLocked();
    if (first != nullptr && first->Offset->Remaining / block >= periodFrames) {
        target = first;
        targetBytes = first->Offset->Remaining / block * block;
        targetIsScratch = false;
        targetBuffer = first->Offset->Data;
        client->SetTransferBuffer(&targetBuffer, targetBytes / block);
    } else {
        target = nullptr;
        targetBytes = 0;
        targetIsScratch = true;
        targetBuffer = scratch;
        client->SetTransferBuffer(&targetBuffer, periodFrames);
    }
    targetActive = true;
}

NTSTATUS AudioCapturePin::Process() {
    if (!DeviceUsable(false))
        return STATUS_DEVICE_NOT_CONNECTED;
    if (State() != KSSTATE_RUN)
        return STATUS_PENDING;
    QueuedLock owner(clientLock);
    if (client == nullptr || waveFormat == nullptr || scratch == nullptr)
        return STATUS_PENDING;
    // The flag is consumed here and not acted on in StatusChanged, because stopping needs the
    // client lock. The start further down then happens in the same call if a frame is waiting or
    // held.
    if (restart.exchange(false) && client->IsRunning())
        Clients()->SetClientRunning(client, false);
    bool start = false;
    {
        QueuedLock guard(lock);
        const bool waiting =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_UNLOCKED) != nullptr;
        // A client stopped by a pause or a restart starts again on the frames it was given, even
        // when no new frame has come.
        const bool held = KsPinGetFirstCloneStreamPointer(pin) != nullptr;
        if (!waiting && (client->IsRunning() || !held)) {
            timer.Start(kTimerMs);
            return STATUS_SUCCESS;
        }
        timer.Stop();
        if (!client->IsRunning()) {
            TargetFirstLocked();
            start = true;
        }
    }
    // Not running, the client is not served: its target stays as set until it starts.
    if (start)
        Clients()->SetClientRunning(client, true);
    QueuedLock guard(lock);
    // The frames that wait become clones for the periods to come.
    while (KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_UNLOCKED) != nullptr) {
        if (CloneLeadingEdgeLocked() == nullptr)
            break;
    }
    // False means the client has nothing to fill. The clones just made take the waiting scratch
    // bytes first and only then become a target, which keeps the samples in order.
    if (!targetActive) {
        DrainScratchLocked();
        TargetNextLocked();
    }
    return STATUS_SUCCESS;
}

void AudioCapturePin::ProcessPeriod(StreamClient*) {
    QueuedLock guard(lock);
    if (client == nullptr || waveFormat == nullptr)
        return;
    targetActive = false;
    if (targetIsScratch) {
        // The whole period is counted as filled: 240 * 4 = 960 bytes for 16-bit stereo at 48000
        // Hz.
        scratchPending = periodFrames * waveFormat->Format.nBlockAlign;
        scratchRead = 0;
    } else if (target != nullptr) {
        KsStreamPointerAdvanceOffsets(target, 0, targetBytes, FALSE);
        // A rest smaller than one block cannot take another sample block, so the frame goes out
        // slightly short instead of being held.
        if (target->Offset->Remaining < waveFormat->Format.nBlockAlign)
            CompleteCloneLocked(target);
        target = nullptr;
    }
    // Draining goes first so that the scratch bytes keep their place ahead of whatever the client
    // writes next.
    DrainScratchLocked();
    TargetNextLocked();
    positionTime.store(PerfCounterNow100ns());
    // Has to be queued: the pin's lock is still held here, and Process takes it.
    KsPinAttemptProcessing(pin, TRUE);
}

void AudioCapturePin::FormatChanged(StreamClient*, LONG) {}

void AudioCapturePin::StatusChanged(StreamClient*, ULONG bits) {
    if ((bits & StreamClientListener::StatusRestart) != 0)
        restart.store(true);
}

bool AudioCapturePin::IsClientRunning() {
    QueuedLock guard(lock);
    return client != nullptr && client->IsRunning();
}

bool AudioCapturePin::HasClient() {
    QueuedLock guard(lock);
    return client != nullptr;
}
