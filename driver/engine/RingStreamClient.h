// The stream client of an audio capture pin, and the base of the ASIO client: every cycle it
// moves the captured frames of its channels into the current host buffer and, once that is full,
// into a ring of its own, from which the next host buffer starts. A client without channels
// (a device without capture, for the ASIO client) only counts the frames, so that its periods
// still complete.
#pragma once

#include "driver/engine/StreamClient.h"
#include "driver/engine/StreamClientListener.h"
#include "driver/ring/MultiRingBuffer.h"
#include "driver/ring/PoolAllocator.h"

struct StreamConfig;

constexpr ULONG ClientRingTag = PoolTag("ASCC");

class RingStreamClient : public StreamClient {
public:
    explicit RingStreamClient(StreamClientListener* listener, bool duplex = false)
        : listener(listener), duplex(duplex) {}

    // Stopping also empties the ring and the current buffer, unplaces the client and drops a
    // pending output half.
    void SetRunning(bool run);
    // 0x80004005 while running; otherwise takes the configuration's capture layout and sizes the
    // ring for `frames` frames in the host layout (its failure is returned). channels 0: one mono
    // buffer per host capture channel. The last two values are not used.
    HRESULT Configure(const StreamConfig& config, ULONG frames, ULONG bytesPerSample,
                      ULONG channels, ULONG firstChannel, ULONG, ULONG);
    // As Configure, refusing (0x80004005) a period above the configuration's largest.
    HRESULT ConfigureChecked(const StreamConfig& config, ULONG frames, ULONG bytesPerSample,
                             ULONG channels, ULONG firstChannel, ULONG, ULONG);
    // Frames still missing from the current host buffer.
    ULONG FramesToEnd();
    bool HasRoom();
    // Frames waiting in the ring.
    ULONG RingFill();
    // The next host buffer, which starts with the frames waiting in the ring; 0x80004005 while
    // the client runs and the current one is not full. frames 0 keeps the period.
    HRESULT SetTransferBuffer(void* const* buffers, ULONG frames);
    // Moves one cycle's captured frames. 0x80004005 for a stale generation, or missing capture
    // buffers while the client has channels; 1 when the capture layout has no channel to give.
    // A full ring drops the excess and reports status 2; a full host buffer is reported through
    // the listener's ProcessPeriod. Returns frames.
    LONG Transfer(ULONG frames, void* const* captureBuffers, LONG generation);
    void NotifyStatus(ULONG bits);
    bool IsDuplex() const { return duplex; }
    StreamClientListener* Listener() const { return listener; }

protected:
    friend class AudioClientManager;

    // What the cycle reads of the client, in one hold of its lock.
    struct CycleState {
        bool running;
        LONG generation;
        LONG position;
        ULONG pendingState;
        ULONG framesToEnd;
    };
    CycleState GetCycleState();
    // Frames until the client needs the next cycle: to the end of its host buffer, or, with the
    // buffer full, until its ring is.
    ULONG FramesToNextEvent();

    ULONG FramesToEndLocked() const { return transferred < frames ? frames - transferred : 0; }
    ULONG RingFillLocked();
    ULONG RingSpaceLocked();
    // Works out the capture transfer's plan for the configured layouts and first channel.
    void PlanCapture();
    // n captured frames into the current host buffer from its first unfilled frame on, through
    // the plan (worked out again when the first channel has moved since; without one where the
    // transfer takes more steps than a plan holds).
    void CaptureToHost(ULONG n, void* const* captureBuffers);

    ULONG transferred = 0; // frames of the current host buffer already filled
    TypedPoolAllocator allocator{NonPagedPool, ClientRingTag};
    MultiRingBuffer ring{&allocator, 1};
    StreamClientListener* listener;
    RingStreamClient* next = nullptr;
    SubStreamList deviceLayout{0, nullptr};
    SubStreamLayout hostLayouts[BufferPool::MaxSubStreams] = {};
    SubStreamList hostLayout{0, hostLayouts};
    // The capture transfer's steps and kernels for the configured layouts.
    TransferPlan capturePlan;
    bool capturePlanned = false;
    ULONG capturePlanChannel = 0; // the first channel it was worked out for
    bool duplex;
    void* const* pendingBuffer = nullptr; // the next output half (ASIO)
    ULONG pendingState = 0;               // 0 none, 1 pending, 2 written
    ULONG ringFill = 0;
};
