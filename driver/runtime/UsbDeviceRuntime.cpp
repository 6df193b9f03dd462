// Construction, the interface slots, requests and their work items, configuration and stop.
#include "driver/runtime/UsbDeviceRuntime.h"

#include "driver/MutexLock.h"

#include "driver/KernelNew.h"
#include "driver/TimeHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG kWorkTag = PoolTag("Queu");
const UsbProductRecord kEmptyRecord = {};

bool Raised() {
    return KeGetCurrentIrql() != PASSIVE_LEVEL;
}

} // namespace

struct UsbDeviceRuntime::WorkContext {
    PIO_WORKITEM item;
    UsbDeviceRuntime* runtime;
    Work work;
    ULONG kind; // request kind, streaming state or MIDI start flag
    LONG generation;
    ULONG index;
};

UsbDeviceRuntime::UsbDeviceRuntime(IRuntimeDevice* device, ULONG transportMode,
                                   ULONG minStartIntervalMs)
    : engine(this), midiEngine(device, this), device(device), context(device->GetDeviceContext()),
      midiTimer(context, MidiTimerCallback, this), minStartIntervalMs(minStartIntervalMs),
      transportMode(transportMode), transport(context) {
    KeInitializeSpinLock(&gatherLock);
    KeInitializeMutex(&requestMutex, 0);
    KeInitializeMutex(&statusMutex, 0);
    KeInitializeEvent(&cycleIdle, NotificationEvent, TRUE);
}

UsbDeviceRuntime::~UsbDeviceRuntime() {
    FreeGather();
    if (pacing != nullptr)
        KernelDelete(pacing);
    midiTimer.Stop();
    if (!Raised())
        KeFlushQueuedDpcs();
    engine.Shutdown();
}

// Work items.

bool UsbDeviceRuntime::QueueWork(Work work, ULONG kind, LONG generation, ULONG index) {
    auto* work_ = static_cast<WorkContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), kWorkTag));
    if (work_ == nullptr)
        return false;
    if (!NT_SUCCESS(context->AcquireRemoveLock(work_))) {
        ExFreePoolWithTag(work_, kWorkTag);
        return false;
    }
    work_->item = IoAllocateWorkItem(context->GetFunctionalDeviceObject());
    if (work_->item == nullptr) {
        context->ReleaseRemoveLock(work_);
        ExFreePoolWithTag(work_, kWorkTag);
        return false;
    }
    work_->runtime = this;
    work_->work = work;
    work_->kind = kind;
    work_->generation = generation;
    work_->index = index;
    IoQueueWorkItem(work_->item, WorkRoutine, DelayedWorkQueue, work_);
    return true;
}

void UsbDeviceRuntime::WorkRoutine(PDEVICE_OBJECT, PVOID parameter) {
    auto* work = static_cast<WorkContext*>(parameter);
    UsbDeviceRuntime* self = work->runtime;
    const bool started = self->context->IsStarted() != FALSE;
    const bool live = started && self->configured.load();
    switch (work->work) {
    case Work::Request:
        if (work->kind == RequestStop) {
            self->RunPendingStop(live);
            break;
        }
        if (work->kind == RequestStart && live) {
            const ULONG64 since = self->TickMs() - self->lastRateTick;
            if (since < self->minStartIntervalMs)
                SleepMs(static_cast<ULONG>(self->minStartIntervalMs - since));
        }
        {
            // A pending request no longer pends once its work item has run, done or not; a
            // deferred stop waiting on this start sees the flag and the start together.
            MutexLock lock(self->requestMutex);
            self->ClearPendingOf(work->kind);
            if (live)
                self->Request(work->kind);
        }
        break;
    case Work::Streaming:
        if (started)
            self->RequestStreaming(work->kind);
        break;
    case Work::Rate:
        if (started)
            self->SetRateIndex(work->generation, work->index);
        break;
    case Work::Midi:
        if (live) {
            MutexLock lock(self->requestMutex);
            if (work->kind != 0 && self->midiState.load() == MidiStarting) {
                self->StartMidiTimer();
                self->midiState.store(MidiRunning);
            } else if (work->kind == 0 && self->midiState.load() == MidiStopping) {
                self->StopMidiTimer();
                self->midiState.store(MidiStopped);
            }
        }
        break;
    case Work::StatusReport:
        if (started)
            self->StatusReported();
        break;
    }
    IDeviceContext* owner = self->context;
    IoFreeWorkItem(work->item);
    ExFreePoolWithTag(work, kWorkTag);
    owner->ReleaseRemoveLock(work);
}

// A stop asked for at raised IRQL. One found too early is dropped after a 100-ms wait, during
// which further stops at raised IRQL find it pending: the stream runs on until a later stop (the
// engine asks again at every period that finds no client). One that finds a client running is
// stale (a cycle that found no client can ask for it after that client's start) and is dropped.
void UsbDeviceRuntime::RunPendingStop(bool live) {
    LONG result = RequestNothingToDo;
    {
        MutexLock lock(requestMutex);
        if (live && !engine.HasRunningClients())
            result = Request(RequestStop);
    }
    if (result == RequestTooEarly)
        SleepMs(TooEarlyStopHoldMs);
    stopPending.store(false);
}

void UsbDeviceRuntime::ClearPendingOf(ULONG kind) {
    (kind == RequestStop    ? stopPending
     : kind == RequestStart ? startPending
                            : restartPending)
        .store(false);
}

ULONG64 UsbDeviceRuntime::TickMs() const {
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<ULONG64>(ticks.QuadPart) * KeQueryTimeIncrement() / 10'000;
}

// Requests.

LONG UsbDeviceRuntime::Request(ULONG kind, bool keep) {
    if (!configured.load())
        return RequestFailed;
    const bool raised = Raised();
    if (kind == RequestRestart && restartPending.load())
        return RequestAlreadyPending;
    if (kind == RequestStop && raised && stopPending.load())
        return RequestAlreadyPending;
    if (startPending.load())
        return RequestFailed;
    const bool early =
        kind == RequestStart && !raised && TickMs() - lastRateTick < ULONG64{minStartIntervalMs};
    if (raised || early) {
        std::atomic<bool>& pending = kind == RequestStop    ? stopPending
                                     : kind == RequestStart ? startPending
                                                            : restartPending;
        pending.store(true);
        if (QueueWork(Work::Request, kind))
            return RequestDeferred;
        pending.store(false);
        return RequestFailed;
    }
    MutexLock lock(requestMutex);
    return RequestLocked(kind, keep);
}

LONG UsbDeviceRuntime::RequestLocked(ULONG kind, bool keep) {
    if (!configured.load())
        return RequestFailed;
    if (kind == RequestStart && streaming.load()) {
        lastStartTick = TickMs();
        return RequestNothingToDo;
    }
    if (kind == RequestRestart && transportStarting) {
        // The stream broke as it started: the restart follows once the start has returned.
        restartPending.store(true);
        if (QueueWork(Work::Request, kind))
            return RequestDeferred;
        restartPending.store(false);
        return RequestFailed;
    }
    if (kind != RequestStart && !streaming.load())
        return RequestNothingToDo;
    // The stream runs at least its minimum time: an earlier stop is refused.
    if (kind == RequestStop && !keep && TickMs() - lastStartTick < MinStopAfterStartMs)
        return RequestTooEarly;
    if (kind != RequestStart) {
        StopTransport(keep);
        if (!keep)
            streaming.store(false);
    }
    if (kind != RequestStop) {
        framesUntilNextEvent.store(1);
        LONG generation = 0;
        ULONG index = 0;
        const ULONG rate = engine.GetRateIndex(&generation, &index);
        transportStarting = true;
        const NTSTATUS status =
            StartTransport(device->GetProductTable(), rate, kind == RequestRestart);
        transportStarting = false;
        // A start that its own stream broke counts as started when that stream asked for its
        // restart (pending now): the restart then finds a stream to restart.
        if ((NT_SUCCESS(status) && status != StartDeferred) ||
            (!NT_SUCCESS(status) && restartPending.load())) {
            streaming.store(true);
            lastStartTick = TickMs();
        }
    }
    return RequestDone;
}

NTSTATUS UsbDeviceRuntime::RequestStreaming(ULONG state) {
    if (Raised())
        return QueueWork(Work::Streaming, state) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    MutexLock lock(requestMutex);
    if (state != 0) {
        if (streaming.load())
            return STATUS_SUCCESS;
    } else if (engine.HasRunningClients()) {
        // Stale: a client has started since the stop was asked for (the last client's stop can
        // come after another client's start, or from a work item after raised IRQL).
        return STATUS_SUCCESS;
    }
    return Request(state != 0 ? RequestStart : RequestStop) == RequestFailed ? STATUS_UNSUCCESSFUL
                                                                             : STATUS_SUCCESS;
}

// Slots.

BOOLEAN UsbDeviceRuntime::IsMidiActive() {
    const ULONG state = midiState.load();
    return state == MidiStarting || state == MidiRunning;
}

void UsbDeviceRuntime::FreeGather() {
    for (GatherSlot& slot : gather) {
        if (slot.buffers != nullptr)
            KernelDelete(slot.buffers);
        slot = {};
    }
    inputSubStreams = loopbackSubStreams = 0;
}

NTSTATUS UsbDeviceRuntime::SetStreamConfig(const StreamConfig& newConfig) {
    if (newConfig.generation == config.generation)
        return STATUS_SUCCESS;
    if (configured.load())
        Request(RequestStop);
    KLOCK_QUEUE_HANDLE handle;
    KeAcquireInStackQueuedSpinLock(&gatherLock, &handle);
    config = newConfig;
    FreeGather();
    NTSTATUS status = STATUS_SUCCESS;
    // Loopback sub-streams alone need an array too: the engine fills their entries.
    if (config.inputChannels != 0 || config.captureSubStreamCount != 0) {
        inputSubStreams = engine.InputSubStreams();
        loopbackSubStreams = engine.LoopbackSubStreams();
        const size_t bytes =
            sizeof(void*) * std::max<ULONG>(inputSubStreams + loopbackSubStreams, 1);
        for (GatherSlot& slot : gather) {
            slot.buffers = static_cast<void**>(KernelNew(bytes, NonPagedPool));
            if (slot.buffers == nullptr)
                status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    KeReleaseInStackQueuedSpinLock(&handle);
    return status;
}

ULONG UsbDeviceRuntime::GetTransferDelay() {
    // Before Start has loaded the setting there is none to read: the default stands in.
    if (!settingLoaded)
        return DefaultTransferDelay;
    return static_cast<ULONG>(transport.LatenessAllowance());
}

const USB_DEVICE_DESCRIPTOR* UsbDeviceRuntime::GetDeviceDescriptor() {
    if (transport.DeviceDescriptor() == nullptr && !Raised())
        transport.ReadDescriptors();
    return transport.DeviceDescriptor();
}

ULONG64 UsbDeviceRuntime::Identity() {
    const ULONG64 known = identity.load(std::memory_order_acquire);
    if (known != 0 || Raised())
        return known;
    const USB_DEVICE_DESCRIPTOR* d = GetDeviceDescriptor();
    if (d == nullptr)
        return 0;
    const ULONG64 value = ULONG64{d->idVendor} | ULONG64{d->idProduct} << 16 |
                          ULONG64{d->bcdDevice} << 32 | IdentityKnown;
    identity.store(value, std::memory_order_release);
    return value;
}

USHORT UsbDeviceRuntime::GetVendorId() {
    return static_cast<USHORT>(Identity());
}

USHORT UsbDeviceRuntime::GetProductId() {
    return static_cast<USHORT>(Identity() >> 16);
}

NTSTATUS UsbDeviceRuntime::PassClassRequest(void* request, void* buffer, ULONG flags) {
    if (request == nullptr || buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    const auto* property = static_cast<const UsbClassRequestProperty*>(request);
    if (property->marker != ClassRequestMarker)
        return STATUS_UNSUCCESSFUL;
    return transport.ClassRequest(flags, &property->block, buffer);
}

NTSTATUS UsbDeviceRuntime::ClassRequestIn(void* request, void* buffer) {
    return PassClassRequest(request, buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
}

NTSTATUS UsbDeviceRuntime::ClassRequestOut(void* request, void* buffer) {
    return PassClassRequest(request, buffer, USBD_TRANSFER_DIRECTION_OUT);
}

NTSTATUS UsbDeviceRuntime::GetFirmwareVersion(ULONG format, ULONG* major, ULONG* minor,
                                              ULONG* build, ULONG* fourth) {
    const ULONG b = static_cast<USHORT>(Identity() >> 32);
    if (format == 1) {
        *major = ((b & 0xF000) * 10 >> 12) + ((b >> 8) & 15);
        *minor = (b >> 4) & 15;
    } else {
        *major = b >> 12;
        *minor = ((b >> 4) & 15) + ((b & 0xF00) * 10 >> 8);
    }
    *build = b & 15;
    *fourth = 0;
    return STATUS_SUCCESS;
}

NTSTATUS UsbDeviceRuntime::SelectInterface(ULONG interfaceNumber, ULONG alternateSetting) {
    return transport.SelectInterface(interfaceNumber, alternateSetting);
}

// The device's operations.

NTSTATUS UsbDeviceRuntime::Start() {
    transport.SetLatenessAllowance(static_cast<LONG>(ReadSettings()));
    settingLoaded = true;
    return STATUS_SUCCESS;
}

NTSTATUS UsbDeviceRuntime::Configure() {
    if (configured.load())
        return STATUS_SUCCESS;
    forceRate = true;
    const NTSTATUS status = transport.Configure(device->GetProductTable());
    configured.store(NT_SUCCESS(status));
    if (!NT_SUCCESS(status))
        return status;
    Identity(); // kept from the descriptors read now, which Stop frees
    if (transportMode == 5) {
        StartStatusInterrupt();
        ULONG capture = 0;
        ULONG playback = 0;
        transport.SelectProductSettings(&kEmptyRecord, &capture, &playback);
    }
    if (streaming.load()) {
        restartAfterConfigure.store(true);
        Request(RequestRestart);
    }
    if (IsMidiActive()) {
        StartMidiTimer();
        midiState.store(MidiRunning);
    }
    return STATUS_SUCCESS;
}

void UsbDeviceRuntime::Stop(ULONG state) {
    if (!configured.load())
        return;
    MutexLock lock(requestMutex);
    Request(RequestStop, true);
    // A start still waiting for its work item is kept as a running stream is, for the next
    // Configure: its item finds the runtime unconfigured and does nothing.
    if (startPending.load() && state != 6)
        streaming.store(true);
    // After a surprise removal no Configure follows: MIDI is reported stopped.
    SetMidiRunning(false, state != 6);
    if (transportMode == 5) {
        MutexLock status(statusMutex);
        transport.StopStatusIn();
    }
    configured.store(false);
    transport.Unconfigure();
    if (state == 6)
        midiEngine.Reset();
    WriteSettings();
}

void UsbDeviceRuntime::GetEngineLatency(ULONG rate, ULONG* input, ULONG* output) {
    ULONG perMs = rate / 1000 + 2;
    if (config.rateCount > 0 && config.playbackLeads != nullptr) {
        LONG generation = 0;
        const ULONG index = device->FindNearestRate(rate, &generation);
        if (generation == config.generation && index < config.rateCount)
            perMs = config.playbackLeads[index];
    }
    // In 64 bits: an allowance set from outside can make the product too large for 32; the
    // result then saturates.
    const ULONG64 allowance =
        static_cast<ULONG64>(std::max<LONG>(transport.LatenessAllowance(), 1));
    const ULONG64 out = ULONG64{perMs} + perMs / 2;
    const ULONG64 in = ULONG64{perMs} * (allowance - 1) + out;
    *output = static_cast<ULONG>(std::min<ULONG64>(out, MAXULONG));
    *input = static_cast<ULONG>(std::min<ULONG64>(in, MAXULONG));
}

NTSTATUS UsbDeviceRuntime::SelectProductSettings(const UsbProductRecord* record) {
    ULONG capture = 0;
    ULONG playback = 0;
    const NTSTATUS status = transport.SelectProductSettings(record, &capture, &playback);
    if (!NT_SUCCESS(status))
        return status;
    if (capture != config.inputChannels || playback != config.outputChannels)
        return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}
