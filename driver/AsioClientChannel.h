// The kernel side of the ASIO protocol, one per open handle of the control filter: the host's
// buffers locked and mapped, its two half events, the status bits it reads, its parked WAIT
// requests and (once both buffer sets are mapped) the ASIO stream client that the engine drives
// once per transfer.
//
// Model. The host hands over one buffer per channel and half (at most 20 channels a direction) and
// an event per half. START runs one period at once (the channel moves into half 1 and sets its
// event); from then on every transfer the engine completes calls ProcessPeriod, which hands the
// client the next output and capture addresses and, when a half is complete, sets that half's
// event. A restart the engine asked for starts over at the host's report of half 1, but moves into
// half 1 only as the engine places the client in the device's stream: the host's report returns
// before the kernel reads a half, and the host has a whole half for the next one. A buffer larger
// than the engine's largest transfer is served in sub-periods. A transfer is never larger than the
// mapped buffers, whatever the buffer size says.
//
// The global buffer size and sample rate are driver-wide: every channel of every device shares
// them. A channel without an owner (no buffers or events request yet through its handle) follows
// the global size; one with an owner keeps a size of its own.
//
// Locks. Property requests run at PASSIVE_LEVEL under the channel's mutex. The current half, the
// output-ready flags, the sub-period state and the output hand-over change under the channel's
// spin lock, which ranks after the client manager's run lock (ProcessPeriod runs under it) and
// before a client's own lock; neither SetClientRunning nor any event is called with it held.
// Status bits change by atomic OR and are read by atomic exchange. A configuration change that
// the engine reports mid-cycle is carried out by a work item at PASSIVE_LEVEL.
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "driver/engine/AsioStreamClient.h"
#include "driver/engine/StreamConfig.h"
#include "driver/ring/BufferPool.h"
#include "platform/nt/Kernel.h"
#include "platform/nt/WorkItem.h"

#include <atomic>

class KsDeviceContext;

// A buffer list as the channel takes it, whatever the client's pointer width.
struct AsioBufferRequest {
    ULONG64 addresses[2 * UaAsioMaxChannels]; // channel x 2 + half; 0: none
    ULONG bytesPerHalf;
};

class AsioClientChannel final : public StreamClientListener {
public:
    static constexpr ULONG DefaultBufferSize = 512;
    static constexpr ULONG DefaultSampleRate = 44100;
    static constexpr ULONG MaxChannels = UaAsioMaxChannels;
    // Status bits.
    static constexpr ULONG StatusBufferSizeChanged = UaAsioStatusBufferSizeChanged;
    static constexpr ULONG StatusResetNeeded = UaAsioStatusResetNeeded;
    static constexpr ULONG StatusSyncOtherRate = UaAsioStatusSyncState2;
    static constexpr ULONG StatusSyncNotLocked = UaAsioStatusSyncState0;
    static constexpr ULONG BytesPerSample = 4;
    // State bits.
    static constexpr ULONG StateInputMapped = 1;
    static constexpr ULONG StateOutputMapped = 2;
    static constexpr ULONG StateEventsSet = 4;

    explicit AsioClientChannel(KsDeviceContext* context);
    // Completes every parked WAIT, stops, raises the device event, unmaps both buffer sets,
    // clears the events and the owner.
    ~AsioClientChannel();
    AsioClientChannel(const AsioClientChannel&) = delete;
    AsioClientChannel& operator=(const AsioClientChannel&) = delete;

    // The driver-wide values, and their values at load.
    static ULONG GlobalBufferSize() { return globalBufferSize.load(std::memory_order_relaxed); }
    static ULONG GlobalSampleRate() { return globalSampleRate.load(std::memory_order_relaxed); }
    static void ResetGlobals();

    // The global size while the channel has no owner, else its own (or the global one while its
    // own is 0).
    ULONG GetBufferSize();
    // STATUS_UNSUCCESSFUL for a size that is not legal. Without an owner a new size becomes the
    // global one and every channel of the device gets StatusBufferSizeChanged; with an owner only
    // this channel's size changes. A change raises the device event.
    NTSTATUS SetBufferSize(ULONG frames);
    // The global rate becomes `rate`; a channel whose size is not legal any more takes the global
    // size, or the legal size nearest to its own.
    void OnSampleRateChanged(ULONG rate);
    // The legal buffer size nearest to `frames` (0 while the device is not started, or when none
    // is near); the channel's own size while its client runs.
    ULONG NearestBufferSize(ULONG frames);
    bool IsLegalBufferSize(ULONG frames);
    // The candidate nearest to `frames` of minimum, minimum + granularity, ... (minimum x 2, x 4,
    // ... without a granularity) up to maximum; 0 when the candidates end before passing it.
    static ULONG NearestLegalSize(ULONG frames, ULONG minimum, ULONG maximum, ULONG granularity);

    // The channel's client exists and runs.
    bool IsRunning();
    void AddStatus(ULONG bits) { status.fetch_or(bits); }
    // The status bits, cleared.
    ULONG TakeStatus() { return status.exchange(0); }

    // The file object of the last buffers or events request.
    void SetOwner(PFILE_OBJECT file) { owner.store(file); }

    // Locks and maps every non-null buffer of the list. STATUS_UNSUCCESSFUL while that direction
    // is mapped; a buffer that cannot be probed stays unmapped and the request still succeeds.
    // With both directions mapped the stream client is created and configured.
    NTSTATUS MapInputBuffers(const AsioBufferRequest& list);
    NTSTATUS MapOutputBuffers(const AsioBufferRequest& list);
    // Removes the stream client when it existed, then unlocks and frees that direction's buffers.
    NTSTATUS UnmapInputBuffers();
    NTSTATUS UnmapOutputBuffers();
    // Nothing (success) while events are set; otherwise references both handles (a null one is
    // left out). A failed reference releases what was taken and returns its status.
    NTSTATUS SetEvents(HANDLE half0, HANDLE half1);
    void ClearEvents();

    NTSTATUS Start();
    NTSTATUS Stop();
    // The host has filled `half`.
    NTSTATUS OutputReady(ULONG half);
    // {sample position (0 while not running), performance-counter time in ns}.
    UaAsioPosition GetPosition();
    // Parks the request (STATUS_PENDING), or fails while the device is not started.
    NTSTATUS Wait(PIRP irp);
    // Completes the first parked WAIT with success and no data.
    void WaitRelease();

    // The name and group of a host channel; STATUS_UNSUCCESSFUL for an index beyond the channels.
    NTSTATUS GetChannelName(bool input, ULONG index, UaAsioChannelName* name);
    NTSTATUS GetBufferSizeRange(UaAsioBufferSizeRange* range);
    NTSTATUS GetLatencies(UaAsioLatencies* latencies);

    // StreamClientListener, from the engine at DISPATCH_LEVEL.
    void ProcessPeriod(StreamClient* client) override;
    void FormatChanged(StreamClient* client, LONG generation) override;
    void StatusChanged(StreamClient* client, ULONG bits) override;
    void Placed(StreamClient* client) override;

    // What tests look at.
    ULONG State() const { return state.load(); }
    ULONG MappedFrames() const { return mappedFrames.load(); }
    ULONG OwnBufferSize() const { return bufferSize.load(); }
    ULONG SubPeriodFactor() const { return subFactor; }
    ULONG SubPeriodFrames() const { return subFrames; }
    ULONG CurrentHalf() const { return currentHalf.load(); }
    ULONG64 SamplePosition() const { return position.load(); }

private:
    // Slots of the hand-over arrays: as many buffers as the engine reads for a client's host
    // layout. Only the first MaxChannels are ever filled.
    static constexpr ULONG HandOverSlots = BufferPool::MaxSubStreams;
    using Addresses = void* [2][HandOverSlots];

    struct Direction {
        PMDL mdls[2 * MaxChannels] = {};
        Addresses kernel = {}; // [half][channel]
        void* sub[HandOverSlots] = {};
        ULONG stateBit;
    };

    NTSTATUS MapBuffers(Direction& direction, const AsioBufferRequest& list);
    NTSTATUS UnmapBuffers(Direction& direction);
    void ReleaseMdls(Direction& direction);
    void AddState(ULONG bits);
    void RemoveState(ULONG bits);
    // A started device and a started device context: what START, STOP and OUTPUT_READY need.
    bool CanStream();
    // START; with `atPlacement` the move into half 1 waits for the engine to place the client.
    NTSTATUS StartStream(bool atPlacement);
    // The half switch of a completed transfer, or of the start (not counted in the position).
    void MoveOn(AsioStreamClient* current, bool count);
    // Copies the configuration, recomputes the sub-periods and configures the stopped client.
    // The client's result: a failure leaves it unable to run (its next START fails).
    HRESULT Reconfigure(AsioStreamClient* target, LONG generation);
    void ClearHalfEventsLocked();
    // Carries out a configuration change that the engine reported; mutex held.
    void ApplyPendingFormat();
    static void FormatWork(PDEVICE_OBJECT, PVOID context);
    // Splits a transfer larger than the engine's largest into sub-periods; lock held.
    void ComputeSubPeriodsLocked();
    void ComputeSubPeriods();
    // The sub-period addresses of the current half and counter; lock held.
    void ComputeSubBuffersLocked();
    // The output or capture addresses of the current transfer; lock held.
    void* const* TransferAddresses(Direction& direction);
    void RaiseDeviceEvent();
    void CompleteWaits();

    static std::atomic<ULONG> globalBufferSize;
    static std::atomic<ULONG> globalSampleRate;

    std::atomic<ULONG> currentHalf{0};
    std::atomic<ULONG> state{0};
    KsDeviceContext* context;
    std::atomic<AsioStreamClient*> client{nullptr};
    std::atomic<PFILE_OBJECT> owner{nullptr};
    Direction input{.stateBit = StateInputMapped};
    Direction output{.stateBit = StateOutputMapped};
    std::atomic<ULONG> mappedFrames{0};
    HANDLE eventHandles[2] = {};
    PKEVENT events[2] = {};
    ULONG outputReady[2] = {};
    std::atomic<ULONG> status{0};
    std::atomic<ULONG64> position{0};
    // Set by the engine's status report, taken by OUTPUT_READY and cleared by Start.
    std::atomic<bool> restartPending{false};
    // Set by a restart's start, taken by the engine's placement of the client.
    std::atomic<bool> moveAtPlacement{false};
    LIST_ENTRY waitQueue;
    KSPIN_LOCK waitLock;
    StreamConfig config;
    std::atomic<ULONG> bufferSize{0};
    ULONG subFactor = 1;
    ULONG subFrames = 0;
    ULONG subCounter = 0;

    KSPIN_LOCK lock;
    KMUTEX mutex;
    // A configuration change waiting for the work item, which is queued at most once at a time.
    PIO_WORKITEM formatItem = nullptr;
    std::atomic<bool> formatPending{false};
    std::atomic<LONG> formatGeneration{-1};
    KEVENT formatIdle;
};
