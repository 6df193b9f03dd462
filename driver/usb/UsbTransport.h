// The driver's only path to the USB stack, one per device.
//
// Model. The transport reads the device's descriptors, selects its configuration and the
// alternate settings that the product record asks for, and keeps one pipe record per endpoint
// of interest. Everything goes to the device's lower device object as internal device-control
// requests; every request in flight except the MIDI OUT writes holds the device context's remove
// lock. Synchronous requests are serialised by the request mutex and, at high speed while
// streaming, paced to go out right after a master completion. Audio runs as one-frame
// isochronous transfers on a master pipe (capture, else playback) and its slaves, planned per
// transfer index from the nominal rate, the explicit feedback or the captured packet sizes, and
// handed to the runtime through four callbacks; MIDI IN and the status endpoint run continuous
// readers; MIDI OUT packets are batched into bulk writes. The transport knows nothing of sample
// formats or rings. A stream lasts from its start until a stop has seen its last completion
// routine return, also when a completion dropped the streaming flag first: a new start, a new
// product record and Unconfigure each end such a stream before they touch its state.
#pragma once

#include "driver/runtime/IDeviceContext.h"
#include "driver/usb/UsbPipe.h"
#include "driver/usb/UsbProductRecord.h"
#include "platform/usb/UsbBusInterface.h"

// The 12-byte class request block that user mode passes through.
struct UsbClassRequestBlock {
    UCHAR bRequest;
    UCHAR pad;
    USHORT wValue;
    USHORT wIndex;
    USHORT pad2;
    ULONG length;
};
static_assert(sizeof(UsbClassRequestBlock) == 12);

// Callbacks into the runtime, at DISPATCH_LEVEL from completion routines. The transfer id of the
// playback callbacks is the transfer's start frame.
struct UsbStreamCallbacks {
    // Fills, or replaces by a pointer of its own, the buffer of a playback transfer being built:
    // (context, start frame, frames, sub-stream, in/out buffer, 0, start frame and frames of the
    // transfer that precedes it).
    void (*fillPlayback)(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                         PVOID* buffer, ULONG reserved, ULONG previousStart, ULONG previousFrames);
    // A playback transfer has ended and its buffer can be released.
    void (*playbackDone)(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                         PVOID buffer);
    PVOID playbackContext;
    // One master transfer (or a capture transfer of any capture pipe) has ended; a capture buffer
    // holds `frames` packed sample frames.
    void (*period)(PVOID context, ULONG startFrame, ULONG frames, ULONG subStream,
                   PVOID captureBuffer, ULONG status, ULONG plannedSamples, LONG allowance);
    PVOID periodContext;
    // The stream broke and must be restarted.
    void (*restart)(PVOID context);
    PVOID restartContext;
};

using UsbMidiInCallback = void (*)(PVOID context, ULONG reserved, const UCHAR* buffer,
                                   ULONG length);
using UsbStatusCallback = void (*)(PVOID context, const UCHAR* buffer, ULONG length);

// Whether the running system is at least the NTDDI version.
bool IsNtDdiVersionAvailable(ULONG version);

class UsbTransport {
public:
    static constexpr ULONG MaxPipes = 30;
    static constexpr ULONG MaxConfigurations = 4;
    static constexpr ULONG MaxInterfaces = 32;
    static constexpr ULONG FrameTimeBase = 400;
    static constexpr ULONG CaptureRingEntries = 1024;
    // Status word bits.
    static constexpr ULONG PlaybackFailed = 0x4;
    static constexpr ULONG CaptureFailed = 0x8;
    // Explicit feedback is taken only within these percent of the nominal rate.
    static constexpr ULONG FeedbackLowPercent = 96;
    static constexpr ULONG FeedbackHighPercent = 105;
    static constexpr ULONG FeedbackIntervalFrames = 7;
    // The lateness window: frames counted before the window opens at each start, and frames
    // after which the allowance may drop to the window's largest lateness.
    static constexpr LONG LatenessWindowStart = -5000;
    static constexpr LONG LatenessWindowFrames = 300000;
    // The largest lateness allowance: the engine's products of it (with the frames per
    // millisecond) stay within 32 bits.
    static constexpr LONG MaxLatenessAllowance = 1000;

    explicit UsbTransport(IDeviceContext* owner);
    ~UsbTransport();
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    // Configuration (PASSIVE_LEVEL).
    NTSTATUS Configure(const UsbProductRecord* record);
    void Unconfigure();
    NTSTATUS ReadDescriptors();
    // The held device descriptor (null until read).
    const USB_DEVICE_DESCRIPTOR* DeviceDescriptor() const { return deviceDescriptor; }
    NTSTATUS SelectProductSettings(const UsbProductRecord* record, ULONG* captureChannels,
                                   ULONG* playbackChannels);
    NTSTATUS SelectInterface(ULONG interfaceNumber, ULONG alternateSetting);

    // Control requests (PASSIVE_LEVEL).
    NTSTATUS ClassRequest(ULONG transferFlags, const UsbClassRequestBlock* block, PVOID buffer);
    NTSTATUS ClassCurRequest(USHORT value, USHORT index, PVOID buffer, ULONG length, bool write);
    NTSTATUS ClassRequestEx(bool write, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                            ULONG length);
    NTSTATUS SetRate(ULONG rate, bool force);
    NTSTATUS ApplyRate(ULONG rate, bool force);
    NTSTATUS SetClockSelector(ULONG value);
    NTSTATUS PipeRequest(UsbPipe* pipe, USHORT function);
    // The bus's frame: a URB at PASSIVE_LEVEL, the bus interface above it (which fails without
    // one).
    NTSTATUS QueryCurrentFrame(ULONG* frame);
    NTSTATUS GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address);

    // MIDI and the status reader.
    NTSTATUS StartMidiIn(UsbMidiInCallback callback, PVOID context);
    void StopMidi();
    // 0, or 1 when the packet filled the buffer and it was sent.
    NTSTATUS QueueMidiPacket(const UCHAR* packet, ULONG cable);
    NTSTATUS FlushMidiOut();
    ULONG PendingMidiPackets();
    // MIDI OUT writes are made when the transport is configured, for its MIDI OUT pipe: the
    // 1-ms MIDI cycle takes them instead of allocating. More than the MIDI cycle keeps out.
    static constexpr ULONG MidiOutSpareCount = 16;
    NTSTATUS StartStatusIn(UsbStatusCallback callback, ULONG readers, PVOID context);
    void StopStatusIn();

    // Isochronous streaming.
    NTSTATUS StartWithCallbacks(const UsbStreamCallbacks& callbacks, ULONG playbackStartDelay);
    void StopStreaming();
    ULONG64 GetSamplePosition() const { return samplePosition.load(std::memory_order_acquire); }
    ULONG GetFrameTimeBase() const { return FrameTimeBase; }
    // The status word, cleared (0 while not streaming).
    ULONG TakeStatus();

    // State the runtime reads and sets.
    bool IsHighSpeed() const { return highSpeed; }
    bool IsStreaming() const { return streaming.load(std::memory_order_acquire); }
    bool IsConfigured() const { return configurationHandle != nullptr; }
    ULONG SampleRate() const { return sampleRate; }
    ULONG EffectiveRate() const { return effectiveRate.load(std::memory_order_relaxed); }
    LONG LatenessAllowance() const { return latenessAllowance.load(std::memory_order_relaxed); }
    void SetLatenessAllowance(LONG frames) { latenessAllowance.store(frames); }
    // Set by every period's processing, which may run on several processors at once.
    void SetWantedSamplesPerTransfer(ULONG samples) {
        wantedSamplesPerTransfer.store(samples, std::memory_order_relaxed);
    }
    ULONG ChannelTotal(bool capture) const { return channelTotals[capture ? 0 : 1]; }
    const UsbClockEntities& ClockEntities() const { return clock; }
    ULONG PipeCount() const { return pipeCount; }
    const UsbPipe* Pipe(ULONG i) const { return i < pipeCount ? pipes[i] : nullptr; }
    const PUSBD_INTERFACE_INFORMATION* InterfaceInformation() const { return interfaces; }
    const UsbTransferSlot& Slot(ULONG index) const { return slots[index]; }
    ULONG TransfersInFlight() const { return transfersInFlight; }

private:
    // Requests.
    PIRP NewIrp();
    NTSTATUS SubmitUrbSync(PURB urb);
    NTSTATUS CallLower(PIRP irp);
    NTSTATUS WaitForIrp(PIRP irp, PKEVENT event, NTSTATUS status, LONGLONG timeout);
    void PrepareUrbIrp(PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE routine, PVOID context);
    NTSTATUS QueryBusInterface();
    NTSTATUS GetDescriptor(UCHAR type, UCHAR index, ULONG length, UCHAR** buffer);
    NTSTATUS SelectConfiguration();
    NTSTATUS FindClockEntities();
    NTSTATUS ApplyProduct(const UsbProductRecord* record);
    NTSTATUS RebuildPipes();
    NTSTATUS AddPipe(const USBD_PIPE_INFORMATION& info, UCHAR interfaceNumber, ULONG offset,
                     const UsbEndpointInfo& endpoint);
    void FreePipe(UsbPipe* pipe);
    void FreePipes(bool keepMidiAndHid);
    void FreeDescriptors();
    NTSTATUS SendControl(USHORT function, ULONG flags, UCHAR request, USHORT value, USHORT index,
                         PVOID buffer, ULONG length);
    NTSTATUS SendEndpointRate(const UsbPipe* pipe, ULONG rate);
    const USB_CONFIGURATION_DESCRIPTOR* Configuration() const;
    ULONG ConfigurationLength() const;
    UsbPipe* FindPipe(bool (*match)(const UsbPipe&)) const;

    // The classic lock over ending and cancelling transfers; a completion that runs on the
    // cancelling thread (inside IoCancelIrp) goes on without it.
    bool LockEnd(KIRQL* oldIrql);
    void UnlockEnd(bool held, KIRQL oldIrql);
    void CancelUnderLock(UsbPipe* pipe, ULONG count, PIRP (*irpOf)(PVOID transfer));

    // Readers and MIDI OUT (UsbTransportReaders.cpp).
    NTSTATUS StartContinuousReader(UsbPipe* pipe, ULONG count);
    NTSTATUS StartReader(UsbPipe* pipe, ULONG index);
    NTSTATUS SendReader(UsbTransferObject* reader);
    void EndReader(UsbTransferObject* reader);
    void StopReader(UsbPipe* pipe);
    UsbTransferObject* NewTransferObject(UsbPipe* pipe);
    void ReleaseTransferObject(UsbTransferObject* object);
    NTSTATUS WriteMidiSync(UsbTransferObject* write);
    static NTSTATUS BulkCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS MidiOutCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    // A MIDI OUT write of the pipe leaves or ends: its count and idle event change together.
    void MidiOutBegins(UsbPipe* pipe);
    void MidiOutEnds(UsbPipe* pipe);
    NTSTATUS MakeMidiOutSpares();
    void FreeMidiOutSpares();
    UsbTransferObject* TakeMidiOutSpare(UsbPipe* pipe);
    void ReturnMidiOutSpare(UsbTransferObject* spare);

    // Isochronous streaming (UsbTransportIso.cpp).
    NTSTATUS StartStreaming();
    // Stops a stream no stop has yet seen end; false when it is still live (a completion routine
    // outlived the stop's time-out, or the stop could not wait).
    bool EndLiveStream();
    // Stops what a failing start had sent and returns its status.
    NTSTATUS EndFailedStart(NTSTATUS status);
    void ResetIsoState();
    void InitIsoSchedule();
    ULONG FillIsoPackets(ULONG index);
    NTSTATUS QueueIsoTransfer(UsbIsoTransfer* transfer);
    UsbIsoTransfer* NewIsoTransfer(UsbPipe* pipe, ULONG index);
    void FreeIsoTransfer(UsbIsoTransfer* transfer);
    void BuildIsoUrb(UsbIsoTransfer* transfer);
    // Sends a transfer with a remove-lock hold of its own; false when none could be had (the
    // transfer was not sent, its outstanding count not taken).
    bool SubmitIso(UsbIsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine, bool count);
    NTSTATUS ProcessIsoTransfer(UsbIsoTransfer* transfer, NTSTATUS irpStatus);
    // False on an underrun: the stream was stopped and the restart callback called.
    bool TrackLateness(UsbIsoTransfer* transfer, ULONG frames);
    // Counts the captured frames of each packet (missing ones as silence) and, when `write`,
    // packs them whole at the front of the transfer's buffer. A transfer whose frames go to no one
    // leaves the buffer alone: its slot's buffer may still hold the frames the slot delivered
    // last, which the runtime reads until every sub-stream of their start frame has come.
    ULONG PackCapture(UsbIsoTransfer* transfer, NTSTATUS& result, bool write);
    USHORT Accumulate(ULONG base);
    // The rate's fraction of a packet beyond the base, `numerator` / `unit` sample frames; under
    // the slot lock.
    void SetFraction(ULONG numerator, ULONG unit);
    void CountCompletion(UsbIsoTransfer* transfer);
    // Completion routines of the streams are counted from entry to return; the remove-lock hold
    // each gives back is released after it has left, as the very last thing it does.
    void EnterCompletion();
    void LeaveCompletion();
    // False when routines were still running after the stop's time-out (or above PASSIVE_LEVEL).
    bool WaitForCompletions();
    void CompleteMaster(UsbIsoTransfer* transfer, PIRP irp);
    void CompleteSlave(UsbIsoTransfer* transfer, PIRP irp);
    void CompleteFeedback(UsbIsoTransfer* transfer, PIRP irp);
    void EndMasterTransfer(UsbIsoTransfer* transfer);
    NTSTATUS StartSlaves(UsbIsoTransfer* master);
    NTSTATUS StartFeedback(UsbPipe* pipe);
    // Sends a feedback request in slot `index`: on `transfer`, one that has completed and is sent
    // again, or on a new one.
    NTSTATUS SubmitFeedback(UsbPipe* pipe, ULONG index, LONG startFrame,
                            UsbIsoTransfer* transfer = nullptr);
    void EndFeedbackOrSlave(UsbPipe* pipe);
    bool HandleFeedback(ULONG value, ULONG length);
    // False when its transfers did not all end in time.
    bool AbortPipe(UsbPipe* pipe);
    void Restart();
    ULONG SubStreamOf(const UsbPipe* pipe) const;
    ULONG SamplesOfCompleted(const UsbIsoTransfer* transfer) const;
    bool ReadFrame(ULONG* frame);
    // The completion routine of the master's, a slave's or a feedback transfer.
    template <void (UsbTransport::*complete)(UsbIsoTransfer*, PIRP)>
    static NTSTATUS IsoCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);

    IDeviceContext* owner;
    KMUTEX requestMutex;
    KEVENT masterCompleted;
    std::atomic<ULONG64> lastMasterCompletion{0};

    bool highSpeed = false;
    ULONG packetsPerSecond = 1000;
    ULONG framesPerTransferMax = 4;
    ULONG packetsPerTransferMax = 4;
    ULONG packetsPerFrame = 1;

    std::atomic<bool> streaming{false};
    // A stream was started and no stop has yet seen all of it end (PASSIVE_LEVEL only).
    bool streamLive = false;
    std::atomic<LONG> completionsRunning{0};
    KEVENT completionsIdle; // set by the routine that leaves last
    bool midiRunning = false;
    bool statusReaderRunning = false;

    PUSBD_INTERFACE_INFORMATION interfaces[MaxInterfaces] = {};
    ULONG interfaceCount = 0;
    UCHAR* configurations[MaxConfigurations] = {};
    ULONG configurationLengths[MaxConfigurations] = {};
    ULONG configurationInUse = 0;
    USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    USB_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
    USB_BUS_INTERFACE_USBDI_V1 busInterface = {};
    bool haveBusInterface = false;

    UsbPipe* pipes[MaxPipes] = {};
    const UsbProductRecord* currentRecord = nullptr;
    ULONG pipeCount = 0;
    ULONG playbackInterfaces = 0;
    ULONG captureInterfaces = 0;

    bool feedbackEnabled = false;
    bool feedbackKeep = false;
    std::atomic<bool> feedbackValid{false};

    ULONG activeAudioPipes = 0;
    std::atomic<ULONG64> samplePosition{0};
    ULONG overshoot = 0;
    ULONG fractionAccumulator = 0;
    // Written by feedback completions, read where transfers are planned. The nominal rate and
    // the captured sizes count the fraction in packets per second (whole Hz); an explicit
    // feedback value keeps its own 14 or 16 fraction bits: rounded to whole Hz, the packets carry
    // up to a frame a second less than the device plays, and its FIFO runs dry in time.
    std::atomic<ULONG> fractionNumerator{0};
    ULONG fractionUnit = 1000;
    ULONG framesInFlight = 0;
    UsbTransferSlot slots[UsbMaxTransfers] = {};

    ULONG channelTotals[2] = {};      // capture, playback
    ULONG midiEndpointCounts[2] = {}; // IN, OUT

    ULONG sampleRate = 1;
    std::atomic<ULONG> wantedSamplesPerTransfer{1};
    ULONG samplesPerTransfer = 0;
    ULONG feedbackTransfers = 2;
    ULONG transfersInFlight = 0;
    ULONG framesPerTransfer = 1;

    USHORT captureSizes[CaptureRingEntries] = {};
    ULONG captureWrite = 0;
    ULONG captureRead = 0;
    ULONG captureSum = 0;
    ULONG captureCount = 0;

    std::atomic<ULONG> effectiveRate{1};
    UsbTransferObject* midiOutBuffer = nullptr;
    UsbTransferObject* midiOutSpares = nullptr; // free, linked through nextSpare (midiOutLock)

    std::atomic<LONG> latenessAllowance{0};
    std::atomic<LONG> startShift{-1};
    LONG windowCounter = 0;
    LONG windowMaximum = 1;

    UsbStreamCallbacks callbacks = {};
    std::atomic<ULONG> statusWord{0};
    std::atomic<bool> starting{false};
    std::atomic<UsbMidiInCallback> midiInCallback{nullptr};
    std::atomic<PVOID> midiInContext{nullptr};
    std::atomic<UsbStatusCallback> statusCallback{nullptr};
    std::atomic<PVOID> statusContext{nullptr};

    KSPIN_LOCK slotLock;    // in-stack: transfer slots, frames in flight, capture ring, rates
    KSPIN_LOCK cancelLock;  // classic: cancelling and ending the master's transfers
    KSPIN_LOCK midiOutLock; // in-stack: a MIDI OUT pipe's write count with its idle event
    std::atomic<PKTHREAD> cancellingThread{nullptr};

    UsbClockEntities clock = {};
    ULONG playbackStartDelay = 0;
    ULONG packetFramesMax = 0xFFFF; // the most sample frames an OUT packet may carry
};
