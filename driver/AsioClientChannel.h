// The kernel side of the ASIO protocol, one per open handle of the control filter: the host's
// buffer size and the device's rate as the channel sees them, the status bits the host reads, and
// (once buffers are mapped) the ASIO stream client the engine drives once per period.
//
// The global buffer size and sample rate are driver-wide: every channel of every device shares
// them. A channel without an owner (no buffers or events set through its handle) follows the
// global size; one with an owner keeps a size of its own.
#pragma once

#include "driver/engine/AsioStreamClient.h"
#include "driver/engine/StreamConfig.h"
#include "platform/nt/Kernel.h"

#include <atomic>

class KsDeviceContext;

class AsioClientChannel {
public:
    static constexpr ULONG DefaultBufferSize = 512;
    static constexpr ULONG DefaultSampleRate = 44100;
    // Status bits.
    static constexpr ULONG StatusBufferSizeChanged = 0x10;
    static constexpr ULONG StatusResetNeeded = 0x20;
    static constexpr ULONG StatusSyncOtherRate = 0x40;
    static constexpr ULONG StatusSyncNotLocked = 0x80;
    static constexpr ULONG BytesPerSample = 4;

    explicit AsioClientChannel(KsDeviceContext* context);
    // Raises the device event: the channel is gone.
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

    // The channel's client exists and runs.
    bool IsRunning();
    void AddStatus(ULONG bits) { status.fetch_or(bits); }
    // The status bits, cleared.
    ULONG TakeStatus() { return status.exchange(0); }

    ULONG OwnBufferSize() const { return bufferSize.load(); }
    ULONG SubPeriodFactor() const { return subFactor; }
    ULONG SubPeriodFrames() const { return subFrames; }

private:
    // Splits a buffer larger than the engine's largest transfer into sub-periods.
    void ComputeSubPeriods();

    static std::atomic<ULONG> globalBufferSize;
    static std::atomic<ULONG> globalSampleRate;

    KsDeviceContext* context;
    AsioStreamClient* client = nullptr;
    PFILE_OBJECT owner = nullptr;
    ULONG mappedFrames = 0;
    std::atomic<ULONG> status{0};
    StreamConfig config;
    std::atomic<ULONG> bufferSize{0};
    ULONG subFactor = 1;
    ULONG subFrames = 0;
};
