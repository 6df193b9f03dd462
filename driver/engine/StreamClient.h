// A stream client: one host stream that the audio client manager moves between the host's
// buffers and the streaming engine once per device cycle. The base holds what every kind has:
// generation, host buffers and format, the first channel and, on the render side, the playback
// ring position. Fields that the cycle and the owner both touch are read and written under the
// client's own spin lock, which is never held while calling out of the client.
#pragma once

#include "driver/KernelAllocated.h"
#include "platform/nt/SpinLock.h"

class StreamClient : public KernelAllocated {
public:
    // What the engine needs to write the client's frames, taken in one piece.
    struct PlaybackArgs {
        LONG generation;
        LONG position;
        const void* const* buffers;
        ULONG frames;
        ULONG format;
        ULONG interleavedChannels;
        ULONG firstChannel;
    };

    StreamClient();
    virtual ~StreamClient() = default;
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    bool IsRunning();
    ULONG GetFormat();
    ULONG GetBufferFrames();
    LONG GetPosition();
    void SetPosition(LONG position);
    // channels when interleaved, else 0 (one mono buffer per channel).
    ULONG GetInterleavedChannels();
    LONG GetGeneration();
    ULONG GetFirstChannel();
    void SetFirstChannel(ULONG first);
    PlaybackArgs Playback();

protected:
    ULONG InterleavedChannelsLocked() const { return interleaved ? channels : 0; }

    LONG generation = -1; // the configuration generation; -1 = never configured
    bool running = false;
    void* const* buffers = nullptr; // one host buffer per host sub-stream
    ULONG frames = 0;               // render: the buffer handed over; capture: the period
    ULONG format = 0;
    ULONG channels = 0;
    bool interleaved = false;
    ULONG firstChannel = 0; // render: host playback channel (matrix row); capture: capture channel
    LONG position = -1;     // render: playback-ring frame written next; -1 = not placed
    KSPIN_LOCK lock;
};
