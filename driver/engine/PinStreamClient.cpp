/*
 * Tracks the buffer a render pin has handed over and how far its writes run ahead of the device,
 * with the changing state under the client's lock. BeginPeriod drains the queue by one period and
 * decides the step; for Refill the write happens outside this lock, and EndRefill books its
 * result. A stop can fall between those two, which the stops counter detects. Buffers may be
 * reused only after SetRunning(false) followed by WaitForRefill.
 */
#include "driver/engine/PinStreamClient.h"

#include "driver/QueuedLock.h"
#include "driver/engine/HostLayout.h"
#include "driver/engine/StreamConfig.h"
#include "platform/base/Status.h"

#include <thread>
#include <utility>

void PinStreamClient::SetRunning(bool run) {
    QueuedLock guard(lock);
    running = run;
    if (!run) {
        position = -1;
        queued = 0;
        busy = false;
        // refilling is left as it is, since WaitForRefill must still see a write under way; the
        // new count makes EndRefill discard that write's result.
        ++stops;
        writtenReports = 0;
    }
}

void PinStreamClient::Start(ULONG periodFrames) {
    QueuedLock guard(lock);
    position = -1;
    // With a period of 480 the first BeginPeriod takes this to -960, so a waiting buffer is due at
    // once.
    queued = -static_cast<LONG>(periodFrames);
    running = true;
}

void PinStreamClient::Unplace() {
    QueuedLock guard(lock);
    position = -1;
    queued = 0;
}

PinStreamClient::QueueState PinStreamClient::GetQueueState() {
    QueuedLock guard(lock);
    return {busy, running, queued};
}

PinStreamClient::Step PinStreamClient::BeginPeriod(LONG cycleGeneration, ULONG periodFrames,
                                                   ULONG flags, LONG devicePosition, bool& placed,
                                                   LONG& queuedAhead) {
    QueuedLock guard(lock);
    if (!running)
        return Step::Idle;
    queued -= static_cast<LONG>(periodFrames);
    // Handed out before a stale client's queue is reset, so the caller sees the drained count.
    queuedAhead = queued;
    if (generation != cycleGeneration) {
        position = -1;
        queued = 0;
        return Step::Stale;
    }
    // Tested before placing, so a restart cycle neither places nor writes the buffer.
    if ((flags & StreamClientListener::StatusRestart) != 0) {
        restartPending = true;
        return Step::Restart;
    }
    if (!busy)
        return Step::Idle;
    if (position < 0) {
        position = devicePosition;
        placed = true;
    }
    if (queuedAhead > 0)
        return Step::Wait;
    refilling = true;
    refillStops = stops;
    return Step::Refill;
}

void PinStreamClient::EndRefill(HRESULT status, LONG newPosition, ULONG writtenFrames) {
    QueuedLock guard(lock);
    // Cleared whatever the outcome, or WaitForRefill would never return. It was false for a write
    // not begun by BeginPeriod, which then leaves no report.
    const bool cycle = std::exchange(refilling, false);
    if (cycle && refillStops != stops)
        return;
    if (status != E_PENDING) {
        queued += static_cast<LONG>(writtenFrames);
        busy = false;
        if (cycle)
            ++writtenReports;
    }
    position = newPosition;
}

bool PinStreamClient::TakeWrittenBuffer() {
    QueuedLock guard(lock);
    if (writtenReports == 0)
        return false;
    --writtenReports;
    return true;
}

void PinStreamClient::WaitForRefill() {
    for (;;) {
        {
            QueuedLock guard(lock);
            if (!refilling)
                return;
        }
        // Yields with the lock released, because EndRefill needs it to clear refilling.
        std::this_thread::yield();
    }
}

HRESULT PinStreamClient::Configure(const StreamConfig& config, ULONG newFrames,
                                   ULONG bytesPerSample, ULONG newChannels, ULONG first) {
    QueuedLock guard(lock);
    if (running)
        return E_FAIL;
    generation = config.generation;
    if (newFrames > config.maxPeriodFrames)
        return E_FAIL;
    format = HostFormat(bytesPerSample);
    frames = newFrames;
    interleaved = newChannels > 0;
    channels = newChannels > 0 ? newChannels : config.hostPlaybackChannels;
    firstChannel = first;
    return S_OK;
}

HRESULT PinStreamClient::SetBuffer(void* const* newBuffers, ULONG newFrames) {
    QueuedLock guard(lock);
    if (busy)
        return E_FAIL;
    buffers = newBuffers;
    if (newFrames > 0)
        frames = newFrames;
    return S_OK;
}

bool PinStreamClient::IsBusy() {
    QueuedLock guard(lock);
    return busy;
}

void PinStreamClient::SetBusy(bool value) {
    QueuedLock guard(lock);
    busy = value;
}

LONG PinStreamClient::GetQueued() {
    QueuedLock guard(lock);
    return queued;
}

void PinStreamClient::SetQueued(LONG value) {
    QueuedLock guard(lock);
    queued = value;
}

LONG PinStreamClient::AddQueued(LONG n) {
    QueuedLock guard(lock);
    return queued += n;
}

LONG PinStreamClient::SubtractQueued(LONG n) {
    QueuedLock guard(lock);
    return queued -= n;
}

bool PinStreamClient::IsRestartPending() {
    QueuedLock guard(lock);
    return restartPending;
}

void PinStreamClient::SetRestartPending(bool pending) {
    QueuedLock guard(lock);
    restartPending = pending;
}

void PinStreamClient::NotifyStatus(ULONG bits) {
    if (listener != nullptr)
        listener->StatusChanged(this, bits);
}
