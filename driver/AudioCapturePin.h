// The capture streaming pin of an audio endpoint. The ring client writes each period straight
// into the frame at hand (a clone of it), so only a first period that does not fit a frame is
// copied, through the scratch buffer. While no frame waits, a 1-ms timer keeps asking for
// processing so that the client is fed as soon as one arrives.
//
// Locks: the engine's cycle serves the client under the client manager's run lock and takes the
// pin's lock inside it, so nothing calls the manager under the pin's lock. Starting and stopping
// the client hold the client lock instead, taken before the run lock: the client stays while
// they call out, and the pin's lock is taken only around the clones and the target.
#pragma once

#include "driver/AudioPinBase.h"
#include "driver/runtime/PeriodicTimer.h"

class RingStreamClient;

class AudioCapturePin final : public AudioPinBase {
public:
    static const KSPIN_DISPATCH Dispatch;

    AudioCapturePin(PKSPIN pin, KsDeviceContext* context);
    ~AudioCapturePin() override;

    static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);

    NTSTATUS Process() override;
    void Reset() override;
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    HRESULT FormatChanged();

    bool IsClientRunning() override;
    bool IsCapture() override { return true; }
    bool HasClient() override;

    void ProcessPeriod(StreamClient* client) override;
    void FormatChanged(StreamClient* client, LONG generation) override;
    void StatusChanged(StreamClient* client, ULONG bits) override;

    ULONG ScratchBytes() const { return scratchBytes; }
    ULONG PeriodFrames() const { return periodFrames; }

private:
    NTSTATUS Attach() override;
    void Detach() override;
    static void TimerCallback(PVOID context);
    // Lock held: the clones and the scratch buffer.
    void CancelClonesLocked();
    // Hands the client its next target: the first clone when there is one, else the scratch
    // buffer for one period (and the timer runs); none while scratch data still waits.
    void TargetNextLocked();
    // A starting client's first target: the first frame held when what is left of it holds a
    // period, else the scratch buffer for one period. Scratch data still waiting goes first.
    void TargetFirstLocked();
    // Moves waiting scratch bytes into the clones, completing those that fill.
    void DrainScratchLocked();
    void CompleteCloneLocked(PKSSTREAM_POINTER clone);
    // The leading edge's frame as a new clone; the leading edge moves on.
    PKSSTREAM_POINTER CloneLeadingEdgeLocked();
    bool ReallocateScratch(ULONG bytes);

    ULONG osVersion = 0;
    PeriodicTimer timer;
    BYTE* scratch = nullptr;
    ULONG scratchBytes = 0;
    ULONG scratchPending = 0; // bytes of the last scratch period not yet in a frame
    ULONG scratchRead = 0;
    bool targetIsScratch = false;
    bool targetActive = false;          // the client has a buffer to fill
    PKSSTREAM_POINTER target = nullptr; // the clone the client fills
    ULONG targetBytes = 0;
    void* targetBuffer = nullptr; // the client's one buffer pointer
    ULONG periodFrames = 0;
    std::atomic<bool> restart{false};
    KSPIN_LOCK clientLock;
    // Set under the client lock and the pin's lock; read under either.
    RingStreamClient* client = nullptr;
};
