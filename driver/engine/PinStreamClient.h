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

    // Stopping also unplaces the client and forgets its queue and waiting buffer; a cycle that
    // is writing the buffer meanwhile ends without effect (WaitForRefill waits for it).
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
    // Whether a cycle has written a buffer whose period report the owner has not taken yet;
    // takes it. A report for a buffer of an earlier run (the client was stopped while the cycle
    // wrote it) finds none: the owner may already have handed over the next buffer.
    bool TakeWrittenBuffer();
    // Returns once no cycle is writing the client's buffer: after a stop, the buffer and the
    // frames it points at are the owner's again.
    void WaitForRefill();
    bool IsRestartPending();
    void SetRestartPending(bool pending);
    void NotifyStatus(ULONG bits);
    StreamClientListener* Listener() const { return listener; }

private:
    friend class AudioClientManager;

    // What the cycle does with the client after its bookkeeping for one period.
    enum class Step { Idle, Stale, Restart, Wait, Refill };
    struct QueueState {
        bool busy;
        bool running;
        LONG queued;
    };

    // Started: unplaced, with one period of credit.
    void Start(ULONG periodFrames);
    // Stale: unplaced, nothing queued.
    void Unplace();
    QueueState GetQueueState();
    // One period, in one hold of the lock: the period's frames leave the queue; a stale client
    // is unplaced, a restart is marked; a waiting buffer not yet placed is placed at the device
    // position (placed is set), and is due (Refill) once the queue has drained, else Wait with
    // queued the frames still ahead.
    Step BeginPeriod(LONG cycleGeneration, ULONG periodFrames, ULONG flags, LONG devicePosition,
                     bool& placed, LONG& queuedAhead);
    // After a write attempt: the new position and, unless the write waits (0x8000000A), the
    // written frames counted and the buffer given back. Nothing changes for a cycle's write
    // begun before a stop.
    void EndRefill(HRESULT status, LONG newPosition, ULONG writtenFrames);

    StreamClientListener* listener;
    LONG queued = 0;
    PinStreamClient* next = nullptr;
    bool busy = false;
    bool restartPending = false;
    bool refilling = false;   // a cycle is writing the waiting buffer
    ULONG stops = 0;          // a cycle's write begun before a stop ends without effect
    ULONG refillStops = 0;    // stops when the cycle's write began
    ULONG writtenReports = 0; // buffers a cycle gave back whose report is not taken
};
