// The per-device engine room: it embeds the streaming engine, the USB-MIDI engine, the 1-ms MIDI
// timer and the USB transport.
//
// Model. Start, stop and restart requests become transport actions under the request mutex;
// requests that arrive at raised IRQL, and a start too soon after a rate programming, are deferred
// to a work item, one pending request of each kind at a time, and every request fails while a
// start pends. A stop before the stream has run its minimum time is refused (a deferred one stays
// pending 100 ms, then is dropped): the engine asks for the stop again at every period that finds
// no client, so the last client's stop comes late but is not lost. The sample rate is programmed
// the way the device's transport mode asks. Every completed isochronous transfer
// reaches the engine through ProcessPacket (the capture sub-streams of one start frame gathered
// first); the MIDI cycle runs every millisecond from the timer's DPC, handing due packets to the
// transport with per-port pacing, and MIDI IN packets go to the MIDI engine stamped 2 ms early. The
// transport's lateness allowance is the one per-device setting, loaded from the registry at Start
// and saved at Stop. The engines see the runtime through its 16 slots; the device calls the rest.
#pragma once

#include "driver/engine/IsoStreamEngine.h"
#include "driver/engine/StreamConfig.h"
#include "driver/midi/MidiConfig.h"
#include "driver/midi/UsbMidiEngine.h"
#include "driver/runtime/IRuntimeDevice.h"
#include "driver/runtime/IUsbDeviceRuntime.h"
#include "driver/runtime/PrecisionTimer.h"
#include "driver/usb/UsbTransport.h"

#include <atomic>

// A pass-through class request from user mode: a property header, the marker and the block.
struct UsbClassRequestProperty {
    UCHAR header[24];
    ULONG marker;
    UsbClassRequestBlock block;
};
static_assert(sizeof(UsbClassRequestProperty) == 40);

class UsbDeviceRuntime final : public IUsbDeviceRuntime {
public:
    enum RequestKind : ULONG { RequestStop = 0, RequestStart = 1, RequestRestart = 2 };
    // Request results.
    static constexpr LONG RequestFailed = -1;
    static constexpr LONG RequestDone = 0;
    static constexpr LONG RequestNothingToDo = 1;
    static constexpr LONG RequestAlreadyPending = 2;
    static constexpr LONG RequestTooEarly = 3;
    static constexpr LONG RequestDeferred = 4;
    static constexpr NTSTATUS StartDeferred = 0x60000001;
    static constexpr ULONG ClassRequestMarker = 4096;
    static constexpr ULONG DefaultTransferDelay = 3;
    static constexpr ULONG MaxTransferDelay = UsbTransport::MaxLatenessAllowance;
    static constexpr ULONG RestartStatus = 0x100;
    static constexpr ULONG MinStopAfterStartMs = 101;
    static constexpr ULONG TooEarlyStopHoldMs = 100; // a deferred stop refused pends this long
    static constexpr ULONG MaxMidiTransfersAhead = 8;
    static constexpr ULONG MidiLead100ns = 20'000;        // packets go out 2 ms early
    static constexpr ULONG MidiInputOffset100ns = 20'000; // input is stamped 2 ms early
    static constexpr LONG PacedBytesHeld = 12;            // a paced port above this waits
    enum MidiState : ULONG { MidiStopping = 0, MidiStopped = 1, MidiStarting = 2, MidiRunning = 3 };

    UsbDeviceRuntime(IRuntimeDevice* device, ULONG transportMode, ULONG minStartIntervalMs);
    ~UsbDeviceRuntime();
    UsbDeviceRuntime(const UsbDeviceRuntime&) = delete;
    UsbDeviceRuntime& operator=(const UsbDeviceRuntime&) = delete;

    // IUsbDeviceRuntime
    BOOLEAN IsConfigured() override { return configured.load(); }
    BOOLEAN IsMidiActive() override;
    NTSTATUS SetStreamConfig(const StreamConfig& config) override;
    NTSTATUS SetMidiConfig(const MidiConfig& config) override;
    NTSTATUS SetRateIndex(LONG generation, ULONG rateIndex) override;
    NTSTATUS RequestStreaming(ULONG state) override;
    NTSTATUS OnMidiQueued(ULONG64 value1, ULONG64 value2) override;
    ULONG64 GetSamplePosition() override { return transport.GetSamplePosition(); }
    ULONG GetFrameTime() override { return transport.GetFrameTimeBase(); }
    ULONG GetTransferDelay() override;
    USHORT GetVendorId() override;
    USHORT GetProductId() override;
    NTSTATUS ClassRequestIn(void* request, void* buffer) override;
    NTSTATUS ClassRequestOut(void* request, void* buffer) override;
    NTSTATUS GetFirmwareVersion(ULONG format, ULONG* major, ULONG* minor, ULONG* build,
                                ULONG* fourth) override;
    NTSTATUS SelectInterface(ULONG interfaceNumber, ULONG alternateSetting) override;

    // The device's operations (PASSIVE_LEVEL unless stated).
    NTSTATUS Start();
    NTSTATUS Configure();
    void Stop(ULONG state);
    void SetTransferDelay(ULONG frames) {
        transport.SetLatenessAllowance(static_cast<LONG>(frames));
    }
    ULONG GetSampleRate();
    void GetEngineLatency(ULONG rate, ULONG* input, ULONG* output);
    NTSTATUS SelectProductSettings(const UsbProductRecord* record);
    const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor();
    // Vendor, product and release of the device descriptor (bits 0, 16, 32), kept once read:
    // property requests ask for them while Stop frees the descriptors. 0 while unknown.
    ULONG64 Identity();
    BOOLEAN IsHighSpeed() { return transport.IsHighSpeed(); }
    // The device's rate as the transport mode reads it back, with the clock's validity.
    NTSTATUS QueryDeviceRate(ULONG* rate, bool* valid);
    NTSTATUS StartMidiTimer();
    NTSTATUS StopMidiTimer();
    // Mode 5: clears the reported rate, starts the status reader and asks the device for its
    // report (Configure does this; a report stops the reader again).
    void StartStatusInterrupt();
    void SetMidiRunning(bool start, bool keepState);

    // Requests (any IRQL; deferred above PASSIVE_LEVEL).
    LONG Request(ULONG kind, bool keep = false);
    NTSTATUS StartTransport(const UsbProductRecord* record, ULONG rate, bool restart);
    void StopTransport(bool keep);

    // The transport's MIDI IN callback (DISPATCH_LEVEL): each 4 bytes of a bulk IN buffer, and a
    // shorter tail padded with zeros, go to the MIDI engine while MIDI runs.
    static void OnMidiInput(PVOID context, ULONG reserved, const UCHAR* buffer, ULONG length);

    // The per-device setting: its value name and the registry access.
    const WCHAR* DeviceKeyName();
    ULONG ReadSettings();
    NTSTATUS WriteSettings();

    IsoStreamEngine& Engine() { return engine; }
    UsbMidiEngine& MidiEngine() { return midiEngine; }
    UsbTransport& Transport() { return transport; }
    ULONG MidiStateNow() const { return midiState.load(); }
    bool StreamingRequested() const { return streaming.load(); }
    LONG FramesUntilNextEvent() const { return framesUntilNextEvent.load(); }

private:
    static constexpr ULONG64 IdentityKnown = ULONG64{1} << 48;
    std::atomic<ULONG64> identity{0};
    struct GatherSlot {
        ULONG startFrame;
        void** buffers;
        ULONG received;
        ULONG status;
    };
    struct PortPacing {
        LONG bytesPerMs;
        LONG fractionPerMs; // 10^-7 byte
        LONG bytesPending;
        LONG fractionPending;
    };
    enum class Work : ULONG { Request, Streaming, Rate, Midi, StatusReport };
    struct WorkContext;

    bool QueueWork(Work work, ULONG kind, LONG generation = 0, ULONG index = 0);
    static void WorkRoutine(PDEVICE_OBJECT device, PVOID context);
    LONG RequestLocked(ULONG kind, bool keep);
    NTSTATUS ProgramRate(LONG generation, ULONG index);
    void RunPendingStop(bool live);
    void ClearPendingOf(ULONG kind);
    ULONG64 TickMs() const;
    void FreeGather();
    NTSTATUS SetMidiRunningLocked(bool start, bool keepState);
    void MidiCycle();
    void StatusReported();
    NTSTATUS PassClassRequest(void* request, void* buffer, ULONG flags);

    // Transport callbacks.
    static void FillPlayback(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                             PVOID* buffer, ULONG, ULONG previousStart, ULONG previousFrames);
    static void PlaybackDone(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                             PVOID buffer);
    static void ProcessPacket(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                              PVOID captureBuffer, ULONG status, ULONG plannedSamples,
                              LONG allowance);
    static void RestartRequest(PVOID context);
    static void OnStatusInterrupt(PVOID context, const UCHAR* buffer, ULONG length);
    static void MidiTimerCallback(PVOID context);

    std::atomic<bool> configured{false};
    bool forceRate = true;
    IsoStreamEngine engine;
    StreamConfig config;
    std::atomic<bool> streaming{false};
    std::atomic<bool> restartAfterConfigure{false};
    std::atomic<LONG> framesUntilNextEvent{0};
    ULONG64 lastStartTick = 0;
    ULONG64 lastRateTick = 0;
    std::atomic<bool> stopPending{false};
    std::atomic<bool> startPending{false};
    // A start of the transport is under way (request mutex held): a restart it asks for itself,
    // from a completion inside its submission, waits for a work item.
    bool transportStarting = false;
    std::atomic<bool> restartPending{false};
    ULONG applyProduct = 1;
    UsbMidiEngine midiEngine;
    MidiConfig midiConfig;
    std::atomic<ULONG> midiState{MidiStopped};
    ULONG midiInputOffset = MidiInputOffset100ns;
    ULONG midiOutputLead = MidiLead100ns;
    IRuntimeDevice* device;
    IDeviceContext* context;
    WCHAR valueName[256] = {};
    GatherSlot gather[4] = {};
    ULONG inputSubStreams = 0;
    ULONG loopbackSubStreams = 0;
    KSPIN_LOCK gatherLock;
    PrecisionTimer midiTimer;
    // The MIDI timer's timer-resolution request is in force: a stop releases only what a start
    // took, never another component's request.
    std::atomic<bool> midiResolutionHeld{false};
    KMUTEX requestMutex;
    ULONG minStartIntervalMs;
    KEVENT cycleIdle;
    PortPacing* pacing = nullptr;
    ULONG pacingCount = 0;
    ULONG roundRobin = 0;
    KMUTEX statusMutex;
    ULONG transportMode;
    UsbTransport transport;
    ULONG clockSelectorValue = 0;
    std::atomic<ULONG> reportedRate{0};
    bool settingLoaded = false;
};
