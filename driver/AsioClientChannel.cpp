/*
 * Connects one host's audio buffers to an engine stream client and keeps the two in step, half by
 * half. Mapping the second direction creates the client; a start then configures it and makes the
 * first move, and each completed transfer runs MoveOn, which passes on the next addresses and sets
 * the host's event. OutputReady comes back from the host and marks a half as filled for a later
 * move, or hands it over at once when it is late. The mutex orders the requests and may be taken
 * again by its holder, while the spin lock guards what MoveOn reads. Both directions have to be
 * mapped before a start can succeed; events are optional.
 */
#include "driver/AsioClientChannel.h"

#include "driver/KsDeviceContext.h"
#include "driver/MutexLock.h"
#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"
#include "platform/ks/KsQueue.h"
#include "platform/nt/Mdl.h"
#include "platform/nt/ObjectRef.h"

#include <algorithm>

std::atomic<ULONG> AsioClientChannel::globalBufferSize{DefaultBufferSize};
std::atomic<ULONG> AsioClientChannel::globalSampleRate{DefaultSampleRate};

void AsioClientChannel::ResetGlobals() {
    globalBufferSize.store(DefaultBufferSize, std::memory_order_relaxed);
    globalSampleRate.store(DefaultSampleRate, std::memory_order_relaxed);
}

// Without a functional device object there is no work item; FormatChanged then only leaves its
// flag set, and OutputReady carries the change out. formatIdle starts signalled so that the
// destructor does not wait for work that was never queued.
AsioClientChannel::AsioClientChannel(KsDeviceContext* context) : context(context) {
    waitQueue.Flink = waitQueue.Blink = &waitQueue;
    KeInitializeSpinLock(&waitLock);
    KeInitializeSpinLock(&lock);
    KeInitializeMutex(&mutex, 0);
    KeInitializeEvent(&formatIdle, NotificationEvent, TRUE);
    if (context != nullptr && context->KsDevice() != nullptr)
        formatItem = IoAllocateWorkItem(context->KsDevice()->FunctionalDeviceObject);
}

AsioClientChannel::~AsioClientChannel() {
    // The order matters: the client has to be stopped and removed before the buffers and events it
    // uses go away. Unmapping the first direction already removes the client, because it exists
    // only while both are mapped.
    CompleteWaits();
    {
        MutexLock guard(mutex);
        AsioStreamClient* running = client.load();
        if (running != nullptr && running->IsRunning() && context != nullptr &&
            context->AudioClients() != nullptr)
            context->AudioClients()->SetClientRunning(running, false);
    }
    RaiseDeviceEvent();
    UnmapInputBuffers();
    UnmapOutputBuffers();
    // No client is left to report a configuration change; one already queued runs to its end.
    KeWaitForSingleObject(&formatIdle, Executive, KernelMode, FALSE, nullptr);
    // Freed only after the wait above, as a queued work item must not be freed. That wait is made
    // without the mutex, which FormatWork needs to finish.
    if (formatItem != nullptr)
        IoFreeWorkItem(formatItem);
    ClearEvents();
    owner.store(nullptr);
}

void AsioClientChannel::RaiseDeviceEvent() {
    if (context != nullptr)
        context->RaiseDeviceEvent();
}

bool AsioClientChannel::IsRunning() {
    // RemoveState detaches the client under this same lock before removing it, so a pointer read
    // here stays valid while the lock is held. A caller must not hold the spin lock already.
    QueuedLock guard(lock);
    AsioStreamClient* current = client.load();
    return current != nullptr && current->IsRunning();
}

// True also means that the context and its client manager are not null, so callers use both
// without a further check.
bool AsioClientChannel::CanStream() {
    return context != nullptr && context->State() == KsDeviceContext::Started &&
           context->IsDeviceStarted() && context->AudioClients() != nullptr;
}

// Buffer sizes.

ULONG AsioClientChannel::GetBufferSize() {
    const ULONG own = bufferSize.load();
    return owner.load() == nullptr || own == 0 ? GlobalBufferSize() : own;
}

ULONG AsioClientChannel::NearestBufferSize(ULONG frames) {
    if (context == nullptr || !context->IsDeviceStarted())
        return 0;
    // While the client runs, only the present size maps to itself, so IsLegalBufferSize refuses
    // every other one.
    if (IsRunning())
        return bufferSize.load();
    StreamConfig snapshot;
    ULONG rateIndex = 0;
    if (!context->ConfigSnapshot(&snapshot, &rateIndex) || snapshot.periodFrames == nullptr ||
        rateIndex >= snapshot.rateCount)
        return 0;
    const ULONG minimum = snapshot.periodFrames[rateIndex];
    ULONG maximum = snapshot.maxPeriodFrames;
    // Once a client exists, the mapped buffers are the ceiling: with 512 frames mapped and an
    // engine maximum of 2048, a request for 1024 gives 512.
    if (client.load() != nullptr && mappedFrames.load() < maximum)
        maximum = mappedFrames.load();
    return NearestLegalSize(frames, minimum, maximum,
                            context->Device()->GetBufferGranularity(rateIndex));
}

// With minimum 64, maximum 1024 and no granularity, 200 lies between 128 and 256 and gives 256 (56
// away against 72). With minimum 96, maximum 480 and granularity 48, 200 lies between 192 and 240
// and gives 192.
ULONG AsioClientChannel::NearestLegalSize(ULONG frames, ULONG minimum, ULONG maximum,
                                          ULONG granularity) {
    if (minimum > maximum)
        return 0;
    if (frames <= minimum)
        return minimum;
    // The maximum is legal even when no step lands on it, so it is tested before the steps begin.
    if (frames >= maximum)
        return maximum;
    // The candidates: the minimum, then steps of the granularity (or doublings without one), up
    // to the maximum; a tie goes to the larger.
    ULONG64 previous = minimum;
    // At the top of each pass previous is below frames, so the subtraction in the tie test cannot
    // wrap. The 64-bit arithmetic keeps a step past the ULONG range from wrapping too.
    for (;;) {
        const ULONG64 candidate = granularity >= 1 ? previous + granularity : previous * 2;
        // With minimum 64, maximum 1000 and doubling, 900 ends here: 512 is too small and 1024 is
        // past the maximum, so the result is 0. The second test ends the loop for a minimum of 0,
        // which doubling never raises.
        if (candidate > maximum || candidate <= previous)
            return 0;
        if (candidate == frames)
            return frames;
        if (candidate > frames)
            return static_cast<ULONG>(candidate - frames <= frames - previous ? candidate
                                                                              : previous);
        previous = candidate;
    }
}

bool AsioClientChannel::IsLegalBufferSize(ULONG frames) {
    return NearestBufferSize(frames) == frames;
}

NTSTATUS AsioClientChannel::SetBufferSize(ULONG frames) {
    MutexLock guard(mutex);
    if (!IsLegalBufferSize(frames))
        return STATUS_UNSUCCESSFUL;
    if (owner.load() == nullptr) {
        // An unchanged global size returns here, with no status bit and no device event.
        if (globalBufferSize.exchange(frames) == frames)
            return STATUS_SUCCESS;
        context->SetAsioStatusBits(StatusBufferSizeChanged);
    } else if (bufferSize.load() == frames) {
        return STATUS_SUCCESS;
    }
    // Stored without an owner as well, so the size is there once the channel gets one. It has to
    // precede ComputeSubPeriods, which reads it through GetBufferSize.
    bufferSize.store(frames);
    ComputeSubPeriods();
    RaiseDeviceEvent();
    return STATUS_SUCCESS;
}

void AsioClientChannel::OnSampleRateChanged(ULONG rate) {
    // SetBufferSize below takes the mutex again; a kernel mutex allows that to the thread that
    // holds it.
    MutexLock guard(mutex);
    globalSampleRate.store(rate, std::memory_order_relaxed);
    // A running client keeps its size whatever the new rate.
    if (IsRunning() || IsLegalBufferSize(bufferSize.load()))
        return;
    const ULONG global = GlobalBufferSize();
    SetBufferSize(IsLegalBufferSize(global) ? global : NearestBufferSize(bufferSize.load()));
}

// Sub-periods.

void AsioClientChannel::ComputeSubPeriods() {
    QueuedLock guard(lock);
    ComputeSubPeriodsLocked();
}

// Halves the transfer until it is no longer than minLeadFrames. For 1024 frames and a limit of 256
// the rest goes 1024, 512, 256, which gives factor 4 and 256 frames per sub-period. A limit of 0
// leaves the transfer whole.
void AsioClientChannel::ComputeSubPeriodsLocked() {
    // A transfer never runs past the mapped buffers, whatever the buffer size says.
    ULONG frames = GetBufferSize();
    const ULONG mapped = mappedFrames.load();
    if (mapped != 0)
        frames = std::min(frames, mapped);
    const ULONG limit = config.minLeadFrames;
    ULONG factor = 1;
    if (limit != 0) {
        for (ULONG rest = frames; rest > limit; rest /= 2)
            factor *= 2;
    }
    subFactor = factor;
    subFrames = frames / factor;
    // A smaller factor can leave the counter out of range; it is pulled back to the last
    // sub-period, so that the next move starts a new half.
    if (subCounter >= subFactor)
        subCounter = subFactor - 1;
}

void AsioClientChannel::ComputeSubBuffersLocked() {
    // The byte offset of the sub-period within a half: 256 frames, counter 3 and 4 bytes per
    // sample give 3072.
    const ULONG64 offset = static_cast<ULONG64>(subFrames) * subCounter * BytesPerSample;
    const ULONG half = currentHalf.load();
    for (Direction* direction : {&input, &output}) {
        for (ULONG c = 0; c < MaxChannels; ++c) {
            BYTE* start = static_cast<BYTE*>(direction->kernel[half][c]);
            // An unmapped channel stays null; adding the offset to null would make a false
            // address.
            direction->sub[c] = start != nullptr ? start + offset : nullptr;
        }
    }
}

void* const* AsioClientChannel::TransferAddresses(Direction& direction) {
    // The result points into the channel's own arrays, and ComputeSubBuffersLocked rewrites the
    // sub array at each move.
    return subFactor > 1 ? direction.sub : direction.kernel[currentHalf.load()];
}

// Mapping.

NTSTATUS AsioClientChannel::MapInputBuffers(const AsioBufferRequest& list) {
    return MapBuffers(input, list);
}

NTSTATUS AsioClientChannel::MapOutputBuffers(const AsioBufferRequest& list) {
    return MapBuffers(output, list);
}

NTSTATUS AsioClientChannel::UnmapInputBuffers() {
    return UnmapBuffers(input);
}

NTSTATUS AsioClientChannel::UnmapOutputBuffers() {
    return UnmapBuffers(output);
}

NTSTATUS AsioClientChannel::MapBuffers(Direction& direction, const AsioBufferRequest& list) {
    MutexLock guard(mutex);
    // The state bit is tested as well because a direction may count as mapped without a single
    // MDL, when its list held no usable address.
    if (std::any_of(std::begin(direction.mdls), std::end(direction.mdls),
                    [](PMDL mdl) { return mdl != nullptr; }) ||
        (state.load() & direction.stateBit) != 0)
        return STATUS_UNSUCCESSFUL;
    const ULONG bytes = list.bytesPerHalf;
    for (ULONG c = 0; c < MaxChannels; ++c) {
        for (ULONG half = 0; half < 2; ++half) {
            // Channel 3, half 1 is entry 7 of the list; mdls uses the same index.
            const ULONG64 address = list.addresses[c * 2 + half];
            if (address == 0 || bytes == 0)
                continue;
            PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(address)),
                                     bytes, FALSE, FALSE, nullptr);
            if (mdl == nullptr) {
                // The state bit is not set yet, so after this clean-up the host can make the same
                // request again.
                ReleaseMdls(direction);
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            try {
                // Has to run in the host's process, since the addresses are user addresses of the
                // current one. It reports failure by raising an exception, and then no page is
                // locked, so only the MDL is freed.
                MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
            } catch (const NtException&) {
                // Not the caller's memory: that half stays silent and receives nothing.
                IoFreeMdl(mdl);
                continue;
            }
            // The system address is valid in whatever process a transfer completes, which the
            // host's own address is not. It can be null when system address space is short; the
            // pages are locked by then and have to be unlocked before the MDL is freed.
            PVOID system = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
            if (system == nullptr) {
                MmUnlockPages(mdl);
                IoFreeMdl(mdl);
                continue;
            }
            direction.mdls[c * 2 + half] = mdl;
            // The MDL array is touched only under the mutex, but MoveOn reads the kernel addresses
            // under the spin lock.
            QueuedLock hold(lock);
            direction.kernel[half][c] = system;
        }
    }
    const ULONG frames = bytes / BytesPerSample;
    const ULONG mapped = mappedFrames.load();
    // The smaller direction counts: 4096 bytes per half on one side and 2048 on the other give 512
    // frames.
    if (mapped == 0 || mapped > frames)
        mappedFrames.store(frames);
    AddState(direction.stateBit);
    // AddState reports no failure itself; a missing client with both bits set is how it shows.
    // UnmapBuffers takes the mutex a second time, which its holder may do.
    if ((state.load() & (StateInputMapped | StateOutputMapped)) ==
            (StateInputMapped | StateOutputMapped) &&
        client.load() == nullptr) {
        // No stream client: this direction is given back, so that the host can try again.
        UnmapBuffers(direction);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ComputeSubPeriods();
    return STATUS_SUCCESS;
}

void AsioClientChannel::ReleaseMdls(Direction& direction) {
    {
        // The addresses disappear under the lock before a page is unlocked, so a move cannot hand
        // out memory that is being released. Unlocking also ends the system mapping.
        QueuedLock hold(lock);
        for (auto& half : direction.kernel)
            std::fill(std::begin(half), std::end(half), nullptr);
        std::fill(std::begin(direction.sub), std::end(direction.sub), nullptr);
    }
    for (PMDL& mdl : direction.mdls) {
        if (mdl == nullptr)
            continue;
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        mdl = nullptr;
    }
}

NTSTATUS AsioClientChannel::UnmapBuffers(Direction& direction) {
    MutexLock guard(mutex);
    // The client may still write into the buffers in a period: it goes first.
    RemoveState(direction.stateBit);
    ReleaseMdls(direction);
    return STATUS_SUCCESS;
}

void AsioClientChannel::AddState(ULONG bits) {
    const ULONG before = state.fetch_or(bits);
    const ULONG after = before | bits;
    constexpr ULONG both = StateInputMapped | StateOutputMapped;
    if ((after & both) != both || client.load() != nullptr || context == nullptr ||
        context->AudioClients() == nullptr)
        return;
    // Called without the spin lock, because the manager's run lock ranks before it. On failure the
    // client stays null and MapBuffers sees that.
    AsioStreamClient* created = context->AudioClients()->CreateAsioClient(this);
    if (created == nullptr)
        return;
    {
        QueuedLock hold(lock);
        client.store(created);
    }
    // The result is not needed here: StartStream configures the client again and fails then if it
    // cannot take the size.
    Reconfigure(created, config.generation + 1);
}

void AsioClientChannel::RemoveState(ULONG bits) {
    const ULONG before = state.fetch_and(~bits);
    const ULONG after = before & ~bits;
    // mappedFrames returns to 0 only when both directions are gone; until then it keeps the
    // smaller size, even if that direction was the one unmapped.
    constexpr ULONG both = StateInputMapped | StateOutputMapped;
    if ((after & both) == 0)
        mappedFrames.store(0);
    // Only the step from both mapped to fewer removes the client, so unmapping the second
    // direction, or an unmapped one, passes by.
    if ((before & both) != both || (after & both) == both)
        return;
    AsioStreamClient* removed = nullptr;
    {
        QueuedLock hold(lock);
        // Detached under the lock, removed after it: IsRunning no longer finds the pointer, and
        // the manager is called without the channel's spin lock.
        removed = client.exchange(nullptr);
    }
    if (removed != nullptr)
        context->AudioClients()->RemoveAsioClient(removed);
}

// The client must be stopped. The generation argument is not read; config.generation afterwards is
// the one the copied configuration brought, and ApplyPendingFormat compares against it.
HRESULT AsioClientChannel::Reconfigure(AsioStreamClient* target, LONG) {
    StreamConfig copy;
    context->AudioClients()->GetStreamConfig(&copy);
    ULONG frames = 0;
    {
        QueuedLock hold(lock);
        config = copy;
        ComputeSubPeriodsLocked();
        // Taken to a local so that the client is configured after the lock is released.
        frames = subFrames;
    }
    return target->ConfigureChecked(copy, frames, BytesPerSample, 0, 0, 0, 0);
}

// Events.

NTSTATUS AsioClientChannel::SetEvents(HANDLE half0, HANDLE half1) {
    MutexLock guard(mutex);
    // While events are set, new handles are not even looked at; ClearEvents has to come first to
    // replace them.
    if ((state.load() & StateEventsSet) != 0)
        return STATUS_SUCCESS;
    const HANDLE handles[2] = {half0, half1};
    PKEVENT objects[2] = {};
    for (ULONG i = 0; i < 2; ++i) {
        if (handles[i] == nullptr)
            continue;
        PVOID object = nullptr;
        // Has to run in the host's process, where the handles are valid. The reference keeps the
        // event object alive even if the host closes its handle.
        const NTSTATUS referenced = ObReferenceObjectByHandle(
            handles[i], EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
        if (!NT_SUCCESS(referenced)) {
            // Nothing is kept: a period must never set an event that is not there.
            if (objects[0] != nullptr)
                ObDereferenceObject(objects[0]);
            return referenced;
        }
        objects[i] = static_cast<PKEVENT>(object);
    }
    {
        QueuedLock hold(lock);
        eventHandles[0] = half0;
        eventHandles[1] = half1;
        events[0] = objects[0];
        events[1] = objects[1];
    }
    // Set even when both handles were null, so such a request also counts as done.
    state.fetch_or(StateEventsSet);
    return STATUS_SUCCESS;
}

void AsioClientChannel::ClearEvents() {
    MutexLock guard(mutex);
    PKEVENT objects[2] = {};
    {
        // Once the pointers are cleared under the lock no move can set these events, so the
        // references can be dropped outside it.
        QueuedLock hold(lock);
        for (ULONG i = 0; i < 2; ++i) {
            objects[i] = events[i];
            events[i] = nullptr;
            eventHandles[i] = nullptr;
        }
    }
    for (PKEVENT object : objects) {
        if (object != nullptr)
            ObDereferenceObject(object);
    }
    state.fetch_and(~StateEventsSet);
}

// Streaming.

NTSTATUS AsioClientChannel::Start() {
    return StartStream(false);
}

NTSTATUS AsioClientChannel::StartStream(bool atPlacement) {
    MutexLock guard(mutex);
    AsioStreamClient* current = client.load();
    if (!CanStream() || current == nullptr)
        return STATUS_UNSUCCESSFUL;
    AudioClientManager* clients = context->AudioClients();
    // A start while running starts over.
    if (current->IsRunning())
        clients->SetClientRunning(current, false);
    // The pending change is dropped because Reconfigure below fetches the current configuration
    // anyway.
    formatPending.store(false);
    restartPending.store(false);
    status.store(0);
    // A client that cannot take the transfer size fails the start before any half is set up.
    if (Reconfigure(current, config.generation + 1) < 0)
        return STATUS_UNSUCCESSFUL;
    {
        QueuedLock hold(lock);
        ClearHalfEventsLocked();
        // Prepares the state so that the next move enters half 1: with factor 4 the counter goes
        // from 3 to 4, wraps to 0 and flips the half. Half 1 is marked ready in advance, since the
        // host has had no event to answer yet.
        currentHalf.store(0);
        outputReady[0] = 0;
        outputReady[1] = 1;
        subCounter = subFactor - 1;
        if (subFactor > 1)
            ComputeSubBuffersLocked();
        moveAtPlacement.store(atPlacement);
    }
    // Moves into half 1 (now, or as the engine places the client): its output and capture
    // addresses go to the client, its event is set.
    if (!atPlacement)
        MoveOn(current, false);
    position.store(0);
    // MoveOn has to come before this, so that the client has its addresses when the first transfer
    // runs.
    if (clients->SetClientRunning(current, true) < 0) {
        // Half 1 never runs: its event does not stay set.
        QueuedLock hold(lock);
        moveAtPlacement.store(false);
        ClearHalfEventsLocked();
        return STATUS_UNSUCCESSFUL;
    }
    RaiseDeviceEvent();
    return STATUS_SUCCESS;
}

void AsioClientChannel::ClearHalfEventsLocked() {
    for (PKEVENT event : events) {
        if (event != nullptr)
            KeClearEvent(event);
    }
}

NTSTATUS AsioClientChannel::Stop() {
    MutexLock guard(mutex);
    AsioStreamClient* current = client.load();
    if (!CanStream() || current == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The half, flags and events stay as they are; the next start resets them.
    context->AudioClients()->SetClientRunning(current, false);
    RaiseDeviceEvent();
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::OutputReady(ULONG half) {
    MutexLock guard(mutex);
    // Comes before the running test: a change that stops the client makes this call fail, and the
    // host has to start again.
    ApplyPendingFormat();
    AsioStreamClient* current = client.load();
    if (!CanStream() || half > 1 || current == nullptr || !current->IsRunning())
        return STATUS_UNSUCCESSFUL;
    const ULONG sync = context->Device()->GetSyncState();
    if (sync == 0)
        AddStatus(StatusSyncNotLocked);
    else if (sync == 2)
        AddStatus(StatusSyncOtherRate);
    // The half is taken even when the host must read the status first.
    const NTSTATUS result = status.load() != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    {
        QueuedLock hold(lock);
        // A second report of a half that is still marked changes nothing.
        if (outputReady[half] == 0) {
            if (half != currentHalf.load()) {
                // The half is not playing yet; MoveOn hands it over when it gets there.
                outputReady[half] = 1;
            } else if (current->PendingState() != AsioStreamClient::PendingWaiting) {
                // Late: the current half's output goes to the client at once.
                current->SetPendingBuffer(TransferAddresses(output));
                // Only the present sub-period was handed over, so the flag stays for the others.
                // With factor 4, counter 1 leaves two to come and sets it; counter 3 is the last
                // and does not.
                if (subFactor > 1 && subCounter + 1 < subFactor)
                    outputReady[half] = 1;
            }
        }
    }
    // The exchange makes one request cause one restart. The spin lock is already released here, as
    // Stop and StartStream need it to be.
    if (half == 1 && restartPending.exchange(false)) {
        Stop();
        StartStream(true);
    }
    return result;
}

UaAsioPosition AsioClientChannel::GetPosition() {
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    // Stop leaves the last position in place; it is cleared here on the first query while stopped.
    if (!IsRunning())
        position.store(0);
    return {position.load(), PerfCounterToNs(frequency.QuadPart, counter.QuadPart)};
}

void AsioClientChannel::ProcessPeriod(StreamClient* period) {
    MoveOn(static_cast<AsioStreamClient*>(period), true);
}

void AsioClientChannel::Placed(StreamClient* placed) {
    // The engine's placement makes the move only if a restart asked for it, and only once; other
    // placements pass by.
    if (moveAtPlacement.exchange(false))
        MoveOn(static_cast<AsioStreamClient*>(placed), false);
}

// Runs for each completed transfer and once per start. With factor 2, every second call flips the
// half and sets an event; the calls between only advance the addresses by one sub-period.
void AsioClientChannel::MoveOn(AsioStreamClient* current, bool count) {
    QueuedLock hold(lock);
    if (count)
        position.fetch_add(current->GetBufferFrames());
    bool complete = false;
    if (subFactor <= 1) {
        currentHalf.store(currentHalf.load() ^ 1);
        complete = true;
    } else {
        // The counter wraps exactly when a half has been served, so the flip and the event belong
        // to the same call.
        if (++subCounter >= subFactor) {
            subCounter = 0;
            currentHalf.store(currentHalf.load() ^ 1);
            complete = true;
        }
        ComputeSubBuffersLocked();
    }
    const ULONG half = currentHalf.load();
    if (outputReady[half] != 0) {
        current->SetPendingBuffer(TransferAddresses(output));
        // The flag lasts through all sub-periods of the half and is dropped with the last one, so
        // the host has to report the half anew before its next turn.
        if (subFactor <= 1 || subCounter + 1 == subFactor)
            outputReady[half] = 0;
    } else {
        // The host has not reported this half yet; OutputReady can still hand it over late.
        current->ClearPending();
    }
    current->SetTransferBuffer(TransferAddresses(input), 0);
    // The event is that of the half just entered. A report of the other half is kept until the
    // next switch.
    if (complete && events[half] != nullptr)
        KeSetEvent(events[half], IO_SOUND_INCREMENT, FALSE);
}

void AsioClientChannel::FormatChanged(StreamClient*, LONG generation) {
    // Stored before the flag is raised, so whoever takes the flag finds this generation or a newer
    // one.
    formatGeneration.store(generation);
    // A flag that is still up means an earlier report has not been taken, and that one will pick
    // up the new generation.
    if (formatPending.exchange(true) || formatItem == nullptr)
        return;
    // The work item holds the device's remove lock until it has run; without it the change
    // waits for the next OUTPUT_READY or START.
    if (!NT_SUCCESS(context->AcquireRemoveLock(this)))
        return;
    {
        QueuedLock hold(lock);
        // Cleared before queuing; otherwise the work could finish and set the event first, and the
        // clear would leave the destructor waiting for good.
        KeClearEvent(&formatIdle);
    }
    IoQueueWorkItem(formatItem, FormatWork, DelayedWorkQueue, this);
}

void AsioClientChannel::FormatWork(PDEVICE_OBJECT, PVOID context) {
    auto* channel = static_cast<AsioClientChannel*>(context);
    // Kept in a local because the channel may be gone by the last line, where its pointer serves
    // only as the lock's tag.
    KsDeviceContext* device = channel->context;
    {
        MutexLock guard(channel->mutex);
        channel->ApplyPendingFormat();
    }
    {
        // Once the event is set the channel may go; the device stays while the lock is held.
        QueuedLock hold(channel->lock);
        // A change reported after ApplyPendingFormat raises the flag again and may queue the item
        // again; the event is then left to that run. The destructor takes this lock in ClearEvents
        // after its wait, so it cannot finish while this block holds it.
        if (!channel->formatPending.load())
            KeSetEvent(&channel->formatIdle, IO_NO_INCREMENT, FALSE);
    }
    device->ReleaseRemoveLock(channel);
}

void AsioClientChannel::ApplyPendingFormat() {
    // OutputReady and the work item both come here; the exchange lets just one of them carry out a
    // change.
    if (!formatPending.exchange(false))
        return;
    AsioStreamClient* current = client.load();
    // A start since the report may already have fetched this generation, and then the stream is
    // not disturbed.
    if (current == nullptr || formatGeneration.load() == config.generation)
        return;
    if (current->IsRunning()) {
        // The client has to be stopped to be configured. It is not started again here; the device
        // event gives the host its cue.
        context->AudioClients()->SetClientRunning(current, false);
        RaiseDeviceEvent();
    }
    Reconfigure(current, formatGeneration.load());
}

void AsioClientChannel::StatusChanged(StreamClient*, ULONG bits) {
    if ((bits & StreamClientListener::StatusRestart) != 0) {
        restartPending.store(true);
        // The restart request is for OutputReady alone; left in, it would show up among the status
        // bits the host reads.
        bits &= ~StreamClientListener::StatusRestart;
    }
    if (bits != 0)
        AddStatus(bits);
}

// WAIT.

NTSTATUS AsioClientChannel::Wait(PIRP irp) {
    if (context == nullptr || context->State() != KsDeviceContext::Started)
        return STATUS_UNSUCCESSFUL;
    // Marked before queuing, because once in the queue the request can be completed or cancelled
    // at any moment and must not be touched.
    IoMarkIrpPending(irp);
    KsAddIrpToCancelableQueue(&waitQueue, &waitLock, irp, KsListEntryTail, nullptr);
    return STATUS_PENDING;
}

void AsioClientChannel::WaitRelease() {
    PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue, &waitLock, KsListEntryHead,
                                              KsAcquireAndRemoveOnlySingleItem);
    // A release that finds no parked request is not remembered; the next WAIT parks as usual.
    if (irp == nullptr)
        return;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void AsioClientChannel::CompleteWaits() {
    // Empties the queue completely, since its list head is part of the channel and goes away with
    // it.
    while (PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue, &waitLock, KsListEntryHead,
                                                     KsAcquireAndRemove)) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

// Channel names, sizes and latencies.

NTSTATUS AsioClientChannel::GetChannelName(bool inputs, ULONG index, UaAsioChannelName* name) {
    UsbAudioDevice* device = context != nullptr ? context->Device() : nullptr;
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig layout;
    device->GetStreamConfig(&layout);
    const ULONG count = inputs ? layout.hostCaptureChannels : layout.hostPlaybackChannels;
    if (index >= count)
        return STATUS_UNSUCCESSFUL;
    // The tables cover the device's channels; host channels beyond them have no name.
    const ULONG described = std::min(count, inputs ? layout.inputChannels : layout.outputChannels);
    const ULONG* codes = inputs ? layout.inputJackCodes : layout.outputJackCodes;
    const WCHAR* const* names = inputs ? layout.inputChannelNames : layout.outputChannelNames;
    ULONG group = 0;
    if (codes != nullptr) {
        // The group is the number of code changes up to the channel: codes 1, 1, 2, 2 give channel
        // 3 group 1. A code that returns later counts as a new group. Channels past the table take
        // the group of the last one in it.
        for (ULONG c = 1; c <= index && c < described; ++c) {
            if (codes[c] != codes[c - 1])
                ++group;
        }
    }
    *name = {};
    if (names != nullptr && index < described && names[index] != nullptr) {
        constexpr ULONG maxCharacters = UaAsioChannelNameLength / 2;
        // The structure was zeroed first, so a name shorter than the limit ends in a zero; a
        // longer one is cut.
        for (ULONG i = 0; i < maxCharacters && names[index][i] != 0; ++i)
            name->Name[i] = names[index][i];
    }
    name->Group = group;
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::GetBufferSizeRange(UaAsioBufferSizeRange* range) {
    StreamConfig snapshot;
    ULONG rateIndex = 0;
    // Unlike in NearestBufferSize, the maximum reported here is not cut to the mapped frames, and
    // the global size is given even if the channel has its own.
    if (context == nullptr || context->Device() == nullptr ||
        !context->ConfigSnapshot(&snapshot, &rateIndex) || snapshot.periodFrames == nullptr ||
        rateIndex >= snapshot.rateCount)
        return STATUS_UNSUCCESSFUL;
    *range = {snapshot.periodFrames[rateIndex], snapshot.maxPeriodFrames, GlobalBufferSize(),
              context->Device()->GetBufferGranularity(rateIndex)};
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::GetLatencies(UaAsioLatencies* latencies) {
    UsbAudioDevice* device = context != nullptr ? context->Device() : nullptr;
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig layout;
    device->GetStreamConfig(&layout);
    // The global rate may be one this device does not have (44100 from load on a 48 kHz device):
    // then the device's own rate is the one that runs.
    ULONG rate = GlobalSampleRate();
    // Without a rate table the device's own rate is used as well.
    if (layout.rates == nullptr || std::find(layout.rates, layout.rates + layout.rateCount, rate) ==
                                       layout.rates + layout.rateCount)
        rate = device->GetSampleRate();
    return device->GetLatencies(rate, GetBufferSize(), &latencies->Input, &latencies->Output);
}
