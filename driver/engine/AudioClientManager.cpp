/*
 * Owns the playback and ring clients of one stream engine and serves them in its device cycle.
 * Clients sit in two lists under listLock; runningCount, changed under runLock, switches the
 * engine on with the first running client and off after the last. ProcessPeriod walks both lists,
 * refills or transfers, and returns the frames until it is next needed. Configuration changes
 * arrive through the engine's listener and unplace running clients of another generation. Locks
 * nest as listLock, then runLock, with configLock released before either is taken.
 */
#include "driver/engine/AudioClientManager.h"

#include "driver/QueuedLock.h"
#include "platform/base/Status.h"

#include <algorithm>

template <class Client>
void AudioClientManager::Unlink(Client*& head, Client* client) {
    // Walking the addresses of the links lets the head be removed like any other entry. A client
    // that is not in the list leaves it unchanged. Callers hold listLock.
    for (Client** link = &head; *link != nullptr; link = &(*link)->next) {
        if (*link == client) {
            *link = client->next;
            client->next = nullptr;
            return;
        }
    }
}

AudioClientManager::AudioClientManager(IsoStreamEngine* engine) : engine(engine) {
    KeInitializeSpinLock(&listLock);
    KeInitializeSpinLock(&runLock);
    KeInitializeSpinLock(&configLock);
    engine->SetListener(this);
    StreamConfig current;
    engine->GetStreamConfig(&current);
    QueuedLock guard(configLock);
    config = current;
}

AudioClientManager::~AudioClientManager() {
    engine->SetListener(nullptr);
    // Each removal unlinks the head it is given, so the loop ends on an empty list; it also stops
    // a client that still runs.
    while (pinClients != nullptr)
        RemovePinClient(pinClients);
    while (ringClients != nullptr)
        RemoveRing(ringClients);
}

void AudioClientManager::SetOwner(AudioClientOwner* newOwner) {
    owner = newOwner;
}

// Clients.

template <class Client, class List>
Client* AudioClientManager::Create(List*& head, StreamClientListener* listener) {
    // List may be a base of Client: an AsioStreamClient is linked into the ring list, where
    // IsDuplex later tells it apart. Construction stays outside the lock.
    auto* client = new Client(listener);
    if (client == nullptr)
        return nullptr;
    QueuedLock list(listLock);
    client->next = head;
    head = client;
    return client;
}

PinStreamClient* AudioClientManager::CreatePinClient(StreamClientListener* listener) {
    return Create<PinStreamClient>(pinClients, listener);
}

RingStreamClient* AudioClientManager::CreateRingClient(StreamClientListener* listener) {
    return Create<RingStreamClient>(ringClients, listener);
}

AsioStreamClient* AudioClientManager::CreateAsioClient(StreamClientListener* listener) {
    return Create<AsioStreamClient>(ringClients, listener);
}

void AudioClientManager::RemovePinClient(PinStreamClient* client) {
    if (client == nullptr)
        return;
    // The order matters: the run ends first, then the unlinking waits for a cycle holding
    // listLock, and only after that is the memory freed, when no list walk can reach the client
    // any more.
    StopPinClient(client);
    {
        QueuedLock list(listLock);
        Unlink(pinClients, client);
    }
    delete client;
}

void AudioClientManager::RemoveRing(RingStreamClient* client) {
    if (client == nullptr)
        return;
    SetClientRunning(client, false);
    {
        QueuedLock list(listLock);
        Unlink(ringClients, client);
    }
    delete client;
}

void AudioClientManager::RemoveRingClient(RingStreamClient* client) {
    RemoveRing(client);
}

void AudioClientManager::RemoveAsioClient(AsioStreamClient* client) {
    RemoveRing(client);
}

// Running.

HRESULT AudioClientManager::StopPinClient(PinStreamClient* client) {
    bool stopped = false;
    bool last = false;
    {
        QueuedLock run(runLock);
        if (client->IsRunning()) {
            client->SetRunning(false);
            stopped = true;
            last = --runningCount == 0;
        }
    }
    // A cycle may still be writing the buffer of the run just ended (or of one another thread
    // ended): the caller may complete its frames once this returns.
    client->WaitForRefill();
    if (last)
        engine->SetStreamingState(0);
    return stopped ? S_OK : S_FALSE;
}

HRESULT AudioClientManager::SetClientRunning(RingStreamClient* client, bool run) {
    if (client->IsRunning() == run)
        return S_FALSE;
    if (run && client->GetBufferFrames() < CurrentPeriodFrames())
        return E_FAIL;
    // -1 leaves the engine alone, 0 is sent after the last stop, 1 for the first start and 2 for a
    // further one: with one client running, a second start sends 2 and the next stop nothing.
    LONG request = -1;
    {
        QueuedLock guard(runLock);
        // Checked again because another thread may have switched the client since the test above,
        // and counting it twice would leave runningCount wrong.
        if (client->IsRunning() == run)
            return S_FALSE;
        // Done while the client still counts as running and under runLock, which the ring part of
        // the cycle also holds, so no half can be written between withdrawal and stop.
        if (!run)
            WithdrawOutput(client);
        client->SetRunning(run);
        if (run)
            request = runningCount++ == 0 ? 1 : 2;
        else if (--runningCount == 0)
            request = 0;
    }
    if (request >= 0)
        engine->SetStreamingState(request);
    return S_OK;
}

// An ASIO client's output halves written ahead of the device go when it stops: started over, it
// is placed at the device position again, and its new halves would add to them.
void AudioClientManager::WithdrawOutput(RingStreamClient* client) {
    if (client->IsDuplex())
        engine->WithdrawAhead(client->GetPosition());
}

bool AudioClientManager::IsStreaming() {
    return runningCount.load() > 0;
}

// Render buffers.

HRESULT AudioClientManager::RefillPinClient(PinStreamClient* client) {
    // A snapshot: the engine works on the local position, and EndRefill hands that back to the
    // client whatever the status was.
    const StreamClient::PlaybackArgs args = client->Playback();
    LONG position = args.position;
    const HRESULT status =
        engine->ProcessPlayback(args.generation, &position, args.buffers, args.frames, args.format,
                                args.interleavedChannels, args.firstChannel);
    client->EndRefill(status, position, args.frames);
    if (status == E_PENDING) // stale or not placed yet
        engine->SetStreamingState(2);
    else if (status == IsoStreamEngine::FellBehind)
        client->NotifyStatus(StreamClientListener::StatusDataLost);
    return status;
}

HRESULT AudioClientManager::QueueRenderBuffer(PinStreamClient* client) {
    PinStreamClient::QueueState state = client->GetQueueState();
    if (state.busy)
        return E_FAIL;
    if (!state.running) {
        const ULONG period = CurrentPeriodFrames();
        bool first = false;
        {
            QueuedLock run(runLock);
            // The state above was read without runLock, so another thread may have started the
            // client meanwhile; only the one that starts it counts it.
            if (!client->IsRunning()) {
                // One period of credit: the first buffer is written at once.
                client->Start(period);
                first = runningCount++ == 0;
            }
        }
        if (first)
            engine->SetStreamingState(1);
        state.queued = client->GetQueued();
    }
    // With nothing queued the buffer is written now and the result returned directly. Otherwise,
    // or when the engine answers E_PENDING, the client is marked busy and the buffer waits for a
    // device cycle; while it is busy a further one is refused with E_FAIL.
    if (state.queued < 1) {
        const HRESULT status = RefillPinClient(client);
        if (status != E_PENDING)
            return status;
    }
    client->SetBusy(true);
    return E_PENDING;
}

// Configuration and rates.

LONG AudioClientManager::ConfigGeneration() {
    QueuedLock guard(configLock);
    return config.generation;
}

HRESULT AudioClientManager::GetStreamConfig(StreamConfig* out) {
    QueuedLock guard(configLock);
    *out = config;
    return S_OK;
}

ULONG AudioClientManager::CurrentPeriodFrames() {
    ULONG index = 0;
    // Asked before configLock is taken, so the engine is not called under it. An index outside the
    // table gives 0: with a rateCount of 3, only 0 to 2 are valid.
    engine->GetRateIndex(nullptr, &index);
    QueuedLock guard(configLock);
    if (config.periodFrames == nullptr || index >= config.rateCount)
        return 0;
    return config.periodFrames[index];
}

ULONG AudioClientManager::SelectRate(LONG* generation, ULONG index) {
    // A running stream keeps its rate: the index is ignored and the current rate returned.
    if (IsStreaming())
        return engine->GetRateIndex(generation, nullptr);
    return engine->SetRateIndex(generation, index);
}

void AudioClientManager::ConfigChanged(const StreamConfig* newConfig) {
    LONG generation = 0;
    {
        QueuedLock guard(configLock);
        config = *newConfig;
        generation = config.generation;
    }
    QueuedLock list(listLock);
    for (PinStreamClient* client = pinClients; client != nullptr; client = client->next) {
        // Stopped clients are passed over; a running one loses its place and its listener is told
        // the new generation, with listLock held.
        if (client->IsRunning() && client->GetGeneration() != generation) {
            client->Unplace();
            if (StreamClientListener* l = client->Listener())
                l->FormatChanged(client, generation);
        }
    }
    for (RingStreamClient* client = ringClients; client != nullptr; client = client->next) {
        if (client->IsRunning() && client->GetGeneration() != generation) {
            client->SetPosition(-1);
            if (StreamClientListener* l = client->Listener())
                l->FormatChanged(client, generation);
        }
    }
}

void AudioClientManager::RateChanged(LONG generation, ULONG rate) {
    // Loaded once, so the test and the call use the same owner even if SetOwner changes it in
    // between.
    if (AudioClientOwner* o = owner.load())
        o->OnClientsRestarted(generation, rate);
}

void AudioClientManager::StreamEvent(ULONG code) {
    if (AudioClientOwner* o = owner.load())
        o->OnClientsChanged(code);
}

// The device cycle.

LONG AudioClientManager::ProcessPeriod(LONG generation, void* const* captureBuffers, ULONG frames,
                                       ULONG devicePosition, ULONG flags) {
    // -1 tells that nothing was served: no client runs, or the cycle belongs to another
    // configuration.
    if (runningCount.load() == 0 || generation != ConfigGeneration())
        return -1;
    // One second of frames: the bound when no client asks for sooner.
    LONG result = static_cast<LONG>(engine->GetRateIndex(nullptr, nullptr));
    // Held for the whole walk, listener calls included, so no client is deleted during it. A
    // listener must therefore not create or remove clients from these calls; those for ring
    // clients also run under runLock and must not start or stop one.
    QueuedLock list(listLock);
    for (PinStreamClient* client = pinClients; client != nullptr; client = client->next)
        ServePinClient(client, generation, frames, devicePosition, flags, result);
    for (RingStreamClient* client = ringClients; client != nullptr; client = client->next) {
        QueuedLock run(runLock);
        ServeRingClient(client, generation, captureBuffers, frames, devicePosition, flags, result);
    }
    return result;
}

void AudioClientManager::ServePinClient(PinStreamClient* client, LONG generation, ULONG frames,
                                        ULONG devicePosition, ULONG flags, LONG& result) {
    bool placed = false;
    LONG queued = 0;
    switch (client->BeginPeriod(generation, frames, flags, static_cast<LONG>(devicePosition),
                                placed, queued)) {
    case PinStreamClient::Step::Stale:
        if (StreamClientListener* l = client->Listener())
            l->FormatChanged(client, generation);
        break;
    case PinStreamClient::Step::Refill:
        RefillPinClient(client);
        if (StreamClientListener* l = client->Listener())
            l->ProcessPeriod(client);
        break;
    case PinStreamClient::Step::Wait:
        // The smallest wait wins: 96 queued frames lower a result of 48000 to 96.
        result = std::min(result, queued);
        break;
    default:
        break;
    }
    // A client placed in this period asks for the next call after one frame, whatever the switch
    // chose.
    if (placed)
        result = 1;
}

void AudioClientManager::WritePendingHalf(AsioStreamClient* client, LONG generation,
                                          ULONG devicePosition) {
    const StreamClient::PlaybackArgs args = client->PendingPlayback();
    const auto write = [&](LONG& position) {
        return engine->ProcessPlayback(generation, &position, args.buffers, args.frames,
                                       args.format, args.interleavedChannels, args.firstChannel);
    };
    LONG position = args.position;
    const HRESULT status = write(position);
    if (status == IsoStreamEngine::FellBehind) {
        // Skipped, the writer would stay as far behind the device as the device moves on, and
        // every half after it would be skipped too. The frames it was behind by are lost.
        position = static_cast<LONG>(devicePosition);
        write(position);
    }
    // Marked written even after a failure, so the same half is not tried again in the next cycle.
    client->FinishPending(position);
    if (status < 0)
        client->NotifyStatus(StreamClientListener::StatusDataLost);
}

void AudioClientManager::ServeRingClient(RingStreamClient* client, LONG generation,
                                         void* const* captureBuffers, ULONG frames,
                                         ULONG devicePosition, ULONG flags, LONG& result) {
    // Decisions before the transfer rest on this one snapshot; WriteOutputStep afterwards reads
    // the pending state afresh.
    const RingStreamClient::CycleState state = client->GetCycleState();
    if (!state.running)
        return;
    if (state.generation != generation) {
        client->SetPosition(-1);
        if (StreamClientListener* l = client->Listener())
            l->FormatChanged(client, generation);
        return;
    }
    AsioStreamClient* asio = client->IsDuplex() ? static_cast<AsioStreamClient*>(client) : nullptr;
    if (asio != nullptr && state.position < 0) {
        // Placed now; its first output half goes in at once.
        asio->SetPosition(static_cast<LONG>(devicePosition));
        if (StreamClientListener* l = client->Listener())
            l->Placed(client);
        WriteOutputStep(asio, generation, devicePosition, result);
        return;
    }
    if (flags != 0)
        client->NotifyStatus(flags);
    // With 128 frames left in the half, a period of 128 completes it; with 256 left it does not.
    // The write comes before Transfer, because the next half may be handed over during it and
    // replace the pending buffer.
    if (asio != nullptr && frames >= state.framesToEnd) {
        // This period completes the capture half: the output half goes in with it.
        if (state.pendingState == AsioStreamClient::PendingWaiting) {
            WritePendingHalf(asio, generation, devicePosition);
        } else if (state.pendingState == AsioStreamClient::PendingNone) {
            // No half was handed over: the position still moves on by one buffer, so the next half
            // keeps its place in time.
            asio->SetPosition(engine->AdvancePosition(state.position, asio->GetBufferFrames()));
            asio->NotifyStatus(StreamClientListener::StatusDataLost);
        }
    }
    client->Transfer(frames, captureBuffers, generation);
    result = std::min(result, static_cast<LONG>(client->FramesToNextEvent()));
    // A half handed over in this period (the transfer completed the capture half) goes in now.
    if (asio != nullptr)
        WriteOutputStep(asio, generation, devicePosition, result);
}

void AudioClientManager::WriteOutputStep(AsioStreamClient* client, LONG generation,
                                         ULONG devicePosition, LONG& result) {
    // With no half handed over the result drops to 1, to look again soon; one already written
    // needs nothing.
    const ULONG pending = client->PendingState();
    if (pending == AsioStreamClient::PendingWaiting)
        WritePendingHalf(client, generation, devicePosition);
    else if (pending == AsioStreamClient::PendingNone)
        result = 1;
}
