// The ASIO channel's client: a ring client that also renders. The channel hands over the next
// output half; the client manager writes it into the playback ring in the period that completes
// the current capture half.
#pragma once

#include "driver/engine/RingStreamClient.h"

class AsioStreamClient : public RingStreamClient {
public:
    static constexpr ULONG PendingNone = 0;
    static constexpr ULONG PendingWaiting = 1;
    static constexpr ULONG PendingWritten = 2;

    explicit AsioStreamClient(StreamClientListener* listener) : RingStreamClient(listener, true) {}

    HRESULT SetPendingBuffer(void* const* buffers);
    void MarkDone();
    void ClearPending();
    ULONG PendingState();
    void* const* PendingBuffer();

private:
    friend class AudioClientManager;
    // The pending half as the engine writes it, and afterwards its position, marked written.
    PlaybackArgs PendingPlayback();
    void FinishPending(LONG newPosition);
};
