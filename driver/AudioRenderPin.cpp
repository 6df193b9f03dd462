/*
 * Feeds the audio frames queued on a render pin to its stream client, one transfer at a time, and
 * tracks how far they have been written and played. Process cuts a transfer from the leading frame
 * and queues it; the client's report comes back through ProcessPeriod, which books the bytes as
 * played and asks for processing again, so the two drive each other while the pin runs.
 * SetDeviceState creates the client on the way up from STOP and removes it on the way back. The
 * client pointer and the transfer counters are shared by these paths and change under the pin's
 * lock once the client is published.
 */
#include "driver/AudioRenderPin.h"

#include "driver/AudioFilterFactory.h"
#include "driver/KsDeviceContext.h"
#include "driver/QueuedLock.h"

#include <algorithm>

namespace {

// Frame count handed to the client's Configure, and the transfer limit while the configuration
// gives no lead limit.
constexpr ULONG kClientFrames = 64;
// Reads of the configuration before a rate selection gives up.
constexpr int kRateAttempts = 64;

} // namespace

// The four null slots are connect, disconnect, clock and allocator, for which the pin has no
// routines of its own.
const KSPIN_DISPATCH AudioRenderPin::Dispatch = {
    AudioRenderPin::DispatchCreate,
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

// Dispatch.

NTSTATUS AudioRenderPin::DispatchCreate(PKSPIN pin, PIRP) {
    return DispatchCreateOf<AudioRenderPin>(pin);
}

// Attachment.

NTSTATUS AudioRenderPin::Attach() {
    KsFilterBase* filter = FilterContext();
    if (filter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = filter->AddRenderPin(pin);
    if (!NT_SUCCESS(status))
        return status;
    // Set only once the filter has accepted the pin, so a failed attachment leaves it false.
    attached = true;
    RefreshConfig();
    AudioFilterFactory* factory = Factory();
    // Without an audio factory the pin counts as an ordinary one.
    passThrough =
        factory != nullptr && AudioFilterFactory::IsPassThroughPin(factory->Kind(), pin->Id);
    return STATUS_SUCCESS;
}

// Takes the client out of reach under the lock, then removes it with the lock free, for the reason
// given in SetDeviceState. The swap leaves null behind, so a client already removed by STOP is not
// removed twice.
void AudioRenderPin::Detach() {
    PinStreamClient* gone = nullptr;
    {
        QueuedLock guard(lock);
        std::swap(gone, client);
    }
    if (gone != nullptr)
        Clients()->RemovePinClient(gone);
    FilterContext()->RemoveRenderPin(pin);
    attached = false;
    // Done only when the digital output's index names an existing playback substream: with a count
    // of 2, index 1 passes and index 2 does not.
    if (config.digitalOutputSubStream < config.playbackSubStreamCount && context->Device())
        context->Device()->PrepareRateChange(0);
}

// Configuration and state.

HRESULT AudioRenderPin::FormatChanged() {
    // Makes up for a format copy that is not there yet; the null test that follows decides, not
    // the status returned.
    if (waveFormat == nullptr)
        CopyWaveFormat();
    if (client == nullptr || waveFormat == nullptr || context == nullptr)
        return E_FAIL;
    RefreshConfig();
    if (passThrough) {
        if (AudioPin::StreamingBlocksPassThrough(context))
            return E_FAIL;
        // Preparing the device for pass-through may change the configuration, so it is read again
        // before the client is configured from it.
        if (NT_SUCCESS(context->Device()->PrepareRateChange(1)))
            RefreshConfig();
    }
    const WAVEFORMATEX& w = waveFormat->Format;
    // Bits are rounded up to whole bytes per sample: 16 gives 2, and both 20 and 24 give 3.
    return client->Configure(config, kClientFrames, (w.wBitsPerSample + 7u) / 8u, w.nChannels,
                             firstChannel);
}

// Picks the device rate nearest to the wave format and asks the manager for it. Nothing is locked
// across the calls; instead both loops compare configuration generations and try again when the
// configuration changed in between, with a bounded number of attempts.
NTSTATUS AudioRenderPin::SelectRate() {
    UsbAudioDevice* device = context->Device();
    AudioClientManager* clients = Clients();
    if (device == nullptr || clients == nullptr || waveFormat == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig current;
    ULONG index = 0;
    for (int attempt = 0;; ++attempt) {
        clients->GetStreamConfig(&current);
        LONG generation = -1;
        index = device->FindNearestRate(waveFormat->Format.nSamplesPerSec, &generation);
        // The index has a meaning only in the rate table it was looked up in, so the device's
        // generation must match that of the copy just read.
        if (generation == current.generation)
            break;
        if (attempt == kRateAttempts)
            return STATUS_UNSUCCESSFUL;
    }
    // Keeps the later access to the rate table within its valid entries.
    if (index >= current.rateCount)
        return STATUS_UNSUCCESSFUL;
    ULONG selected = 0;
    for (int attempt = 0;; ++attempt) {
        // The manager gets a local copy to work on, so the generation the request started from
        // stays available for the comparison below.
        LONG generation = current.generation;
        selected = clients->SelectRate(&generation, index);
        StreamConfig after;
        clients->GetStreamConfig(&after);
        if (after.generation == current.generation)
            break;
        current = after;
        if (attempt == kRateAttempts || index >= current.rateCount)
            return STATUS_UNSUCCESSFUL;
    }
    // The manager may settle on another rate than the one asked for. If the entry is 48000 and
    // 44100 comes back, the transition to RUN reports failure.
    return selected == current.rates[index] ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS AudioRenderPin::SetDeviceState(KSSTATE to, KSSTATE from) {
    // Stored before any work: Process does nothing unless it reads RUN, and a transfer report
    // arriving during a pause no longer asks for processing.
    state.store(to);
    switch (to) {
    case KSSTATE_ACQUIRE:
        // Only the way up from STOP creates a client; coming down from PAUSE keeps the existing
        // one and drops the frames in hand.
        if (from == KSSTATE_STOP) {
            TakeReferenceClock();
            PinStreamClient* created = Clients()->CreatePinClient(this);
            if (created == nullptr) {
                ReleaseReferenceClock();
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            {
                QueuedLock guard(lock);
                client = created;
            }
            // Must follow the publication of the client, since FormatChanged fails while the
            // pointer is null.
            FormatChanged();
            return STATUS_SUCCESS;
        }
        FlushClones();
        return STATUS_SUCCESS;
    case KSSTATE_RUN: {
        const NTSTATUS status = SelectRate();
        KsPinAttemptProcessing(pin, TRUE);
        return status;
    }
    case KSSTATE_PAUSE:
        // On the way up from ACQUIRE the client is not running yet, so only the flush below
        // applies.
        if (from == KSSTATE_RUN) {
            QueuedLock guard(lock);
            if (client != nullptr)
                Clients()->StopPinClient(client);
        }
        FlushClones();
        return STATUS_SUCCESS;
    case KSSTATE_STOP:
    default: {
        // Comes before the swap because Reset stops a running client through the pointer the swap
        // clears.
        Reset();
        FlushClones();
        PinStreamClient* gone = nullptr;
        {
            QueuedLock guard(lock);
            std::swap(gone, client);
        }
        // The clock was taken together with the client, so it is released only if there was one; a
        // repeated STOP skips both.
        if (gone != nullptr) {
            ReleaseReferenceClock();
            // Outside the pin's lock: removal waits for the manager's walk, which calls the
            // pin's slots under its list lock.
            Clients()->RemovePinClient(gone);
        }
        return STATUS_SUCCESS;
    }
    }
}

// Streaming.

void AudioRenderPin::FinishTransfer(ULONG bytes) {
    // fetch_sub returns the old value, hence the second subtraction. With a 1000-byte frame,
    // 4-byte blocks and a limit of 64 frames, the count goes 1000, 744, 488, 232, 0, and the clone
    // is deleted at the last step.
    if (cloneRemaining.fetch_sub(static_cast<LONG>(bytes)) - static_cast<LONG>(bytes) <= 0) {
        if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin))
            KsStreamPointerDelete(clone);
        cloneRemaining.store(0);
    }
    playOffset.fetch_add(bytes);
}

NTSTATUS AudioRenderPin::Process() {
    // A pass-through pin keeps processing through a pending topology rebuild; other pins wait for
    // it to end.
    if (!DeviceUsable(passThrough) || State() != KSSTATE_RUN)
        return STATUS_PENDING;
    QueuedLock guard(lock);
    if (client == nullptr || waveFormat == nullptr || waveFormat->Format.nBlockAlign == 0)
        return STATUS_PENDING;
    // A restart gives up the transfer in flight, so the counter is cleared to let the loop below
    // queue a new one.
    if (client->IsRestartPending()) {
        client->SetRestartPending(false);
        Clients()->StopPinClient(client);
        outstanding.store(0);
    }
    PKSSTREAM_POINTER leading =
        KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr)
        return STATUS_SUCCESS;
    const ULONG block = waveFormat->Format.nBlockAlign;
    // The engine's largest transfer, which is also the lead limit of the configuration.
    const ULONG largest = config.minLeadFrames != 0 ? config.minLeadFrames : kClientFrames;
    NTSTATUS status = STATUS_SUCCESS;
    bool locked = true;
    while (outstanding.load() == 0) {
        // Bytes still owed on a clone mean its frame is only partly written, so that clone is
        // reused; otherwise the leading frame gets a new one.
        PKSSTREAM_POINTER clone =
            cloneRemaining.load() > 0 ? KsPinGetFirstCloneStreamPointer(pin) : nullptr;
        if (clone == nullptr) {
            status = KsStreamPointerClone(leading, nullptr, 0, &clone);
            if (!NT_SUCCESS(status))
                break;
            cloneRemaining.store(static_cast<LONG>(leading->Offset->Remaining));
        }
        const ULONG remaining = leading->Offset->Remaining;
        // Whole blocks only: with 4-byte blocks and a limit of 64, 1000 bytes left give 64 frames
        // or 256 bytes, while 3 bytes left give none.
        const ULONG frames = std::min(remaining / block, largest);
        ULONG bytes = frames * block;
        if (frames == 0) {
            // Less than one block is left: it counts as consumed.
            bytes = remaining;
            writeOffset.fetch_add(bytes);
            FinishTransfer(bytes);
        } else {
            writeOffset.fetch_add(bytes);
            transferBuffer = leading->Offset->Data;
            client->SetBuffer(&transferBuffer, frames);
            outstanding.fetch_add(1);
            // E_PENDING means ProcessPeriod will finish the transfer. Any other result ends it
            // here, and the loop goes on with the next piece.
            if (Clients()->QueueRenderBuffer(client) != E_PENDING) {
                outstanding.fetch_sub(1);
                FinishTransfer(bytes);
            }
        }
        // An empty frame has no bytes to advance by, so it is stepped over as a whole.
        status = bytes != 0 ? KsStreamPointerAdvanceOffsets(leading, bytes, 0, FALSE)
                            : KsStreamPointerAdvance(leading);
        if (!NT_SUCCESS(status)) {
            locked = false; // the leading edge waits for the next frame, unlocked
            break;
        }
    }
    if (locked)
        KsStreamPointerUnlock(leading, FALSE);
    if (outstanding.load() > 0)
        return STATUS_PENDING;
    // STATUS_DEVICE_NOT_READY only says that the queue ran out of frames, which is no failure.
    return status == STATUS_DEVICE_NOT_READY ? STATUS_SUCCESS : status;
}

void AudioRenderPin::ProcessPeriod(StreamClient*) {
    QueuedLock guard(lock);
    // The report of a transfer that a restart or flush has already given up finds none written.
    const bool written = client != nullptr && client->TakeWrittenBuffer();
    if (!written || outstanding.load() <= 0 || waveFormat == nullptr)
        return;
    // The same product Process added to the write offset: 64 frames of 4 bytes move the play
    // offset by 256.
    FinishTransfer(waveFormat->Format.nBlockAlign * client->GetBufferFrames());
    outstanding.fetch_sub(1);
    // Asynchronous processing is requested because Process takes the lock held here.
    if (State() == KSSTATE_RUN)
        KsPinAttemptProcessing(pin, TRUE);
}

void AudioRenderPin::FormatChanged(StreamClient*, LONG) {
    // From the engine's cycle: only the configuration is taken again.
    QueuedLock guard(lock);
    if (client == nullptr || waveFormat == nullptr)
        return;
    if (Clients() != nullptr)
        Clients()->GetStreamConfig(&config);
    const WAVEFORMATEX& w = waveFormat->Format;
    client->Configure(config, kClientFrames, (w.wBitsPerSample + 7u) / 8u, w.nChannels,
                      firstChannel);
}

void AudioRenderPin::StatusChanged(StreamClient*, ULONG) {
    // A restart request arrives as the client's restart flag, which Process reads.
}

void AudioRenderPin::Reset() {
    QueuedLock guard(lock);
    if (client != nullptr && client->IsRunning())
        Clients()->StopPinClient(client);
    // The lock is already held and a spin lock cannot be taken twice, hence the locked variant. It
    // sets the play offset to the write offset, so both are zeroed afterwards.
    FlushClonesLocked();
    playOffset.store(0);
    writeOffset.store(0);
}

void AudioRenderPin::FlushClones() {
    QueuedLock guard(lock);
    FlushClonesLocked();
}

void AudioRenderPin::FlushClonesLocked() {
    // In a state past Started, frames are completed with an error instead of being dropped
    // silently.
    const bool gone = context != nullptr && context->State() > KsDeviceContext::Started;
    for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin); clone != nullptr;) {
        // Fetched first, because the clone is no longer valid once deleted.
        PKSSTREAM_POINTER next = KsStreamPointerGetNextClone(clone);
        if (gone)
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
        clone = next;
    }
    if (gone) {
        // Frames still waiting will not be played either.
        PKSSTREAM_POINTER leading =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
        while (leading != nullptr) {
            KsStreamPointerSetStatusCode(leading, STATUS_DEVICE_NOT_CONNECTED);
            if (KsStreamPointerAdvance(leading) != STATUS_SUCCESS)
                leading = nullptr; // no frame left; the leading edge waits unlocked
        }
    }
    outstanding.store(0);
    cloneRemaining.store(0);
    // Discarded bytes count as played: with 1024 written and 768 played, the play offset jumps to
    // 1024.
    playOffset.store(writeOffset.load());
}

bool AudioRenderPin::IsClientRunning() {
    QueuedLock guard(lock);
    return client != nullptr && client->IsRunning();
}

bool AudioRenderPin::HasClient() {
    QueuedLock guard(lock);
    return client != nullptr;
}

void AudioRenderPin::SetChannelOffset(ULONG first) {
    AudioPinBase::SetChannelOffset(first);
    QueuedLock guard(lock);
    // Without a client there is nothing to tell; the next Configure passes the pin's first
    // channel.
    if (client != nullptr)
        client->SetFirstChannel(first);
}
