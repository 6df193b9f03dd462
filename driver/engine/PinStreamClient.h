// The stream client of an audio render pin: the pin hands over one buffer at a time; the client
// keeps count of the frames it has written ahead of the device (queued) and holds a buffer back
// (busy) until one period of them has drained.
#pragma once

#include "driver/engine/StreamClient.h"
#include "driver/engine/StreamClientListener.h"

struct StreamConfig;

class PinStreamClient : public StreamClient {
public:
    explicit PinStreamClient(StreamClientListener* listener) : listener(listener) {}

    // Stopping also unplaces the client and forgets its queue and waiting buffer.
    void SetRunning(bool run);
    // 0x80004005 while running, or (after taking the generation) for a period above the
    // configuration's largest. channels 0: one mono buffer per host playback channel.
    HRESULT Configure(const StreamConfig& config, ULONG frames, ULONG bytesPerSample,
                      ULONG channels, ULONG firstChannel);
    // The next buffer; 0x80004005 while the previous one still waits. frames 0 keeps the count.
    HRESULT SetBuffer(void* const* buffers, ULONG frames);
    bool IsBusy();
    void SetBusy(bool busy);
    LONG GetQueued();
    void SetQueued(LONG queued);
    LONG AddQueued(LONG n);
    LONG SubtractQueued(LONG n);
    bool IsRestartPending();
    void SetRestartPending(bool pending);
    void NotifyStatus(ULONG bits);
    StreamClientListener* Listener() const { return listener; }

private:
    friend class AudioClientManager;
    // Started: unplaced, with one period of credit.
    void Start(ULONG periodFrames);
    // Stale: unplaced, nothing queued.
    void Unplace();

    StreamClientListener* listener;
    LONG queued = 0;
    PinStreamClient* next = nullptr;
    bool busy = false;
    bool restartPending = false;
};
