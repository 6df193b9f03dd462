// The common part of the audio streaming pins: the pin's copy of its wave format, its play and
// write offsets (KSPROPERTY_AUDIO_POSITION), its copy of the stream configuration and its channels
// within the endpoint, its KS state, the stream client it owns from ACQUIRE to STOP and the
// reference clock. Also the format rules every audio pin shares (AudioPin).
//
// Locks: the pin's spin lock guards the client pointer and the frame bookkeeping of the derived
// pins; the client manager calls the listener slots at DISPATCH_LEVEL with its list lock held, so
// the pin never calls into the manager's list operations with its own lock held.
#pragma once

#include "driver/KsFilterBase.h"
#include "driver/engine/StreamClientListener.h"
#include "driver/engine/StreamConfig.h"

#include <atomic>

class AudioClientManager;
class AudioFilterFactory;
class KsDeviceContext;

constexpr ULONG WaveFormatTag = PoolTag("WFEX");

namespace AudioPin {

enum class WaveRead { None, Short, Ok };
// The wave format behind a KSDATAFORMAT of `length` bytes (the smaller of FormatSize and the
// buffer): at 64 bytes for the WAVEFORMATEX specifier, at 72 for DSOUND. None when not even a
// WAVEFORMATEX fits; Short when the format's tag needs more bytes (40 for an extensible format)
// than there are. `wave` gets the bytes read, the rest zeroed.
WaveRead ReadWaveFormat(const void* format, ULONG length, WAVEFORMATEXTENSIBLE* wave);

// The rules of a proposed format for pin `pinId` (`pin` null beyond the filter's pins) whose
// first range allows `maxChannels`: STATUS_SUCCESS or STATUS_NO_MATCH.
NTSTATUS CheckProposedFormat(KsDeviceContext* context, const KSPIN_DESCRIPTOR_EX* pin, ULONG pinId,
                             ULONG maxChannels, const void* format, ULONG length);

// The format a caller's range and the pin's matching range agree on, written to `data`.
NTSTATUS IntersectDataRange(KsDeviceContext* context, const KSDATARANGE* callerRange,
                            ULONG callerSize, const KSDATARANGE* pinRange, ULONG bufferSize,
                            PVOID data, PULONG dataSize);

// The pin's (new) connection format against its range; at creation (`oldFormat` null) nothing
// changes, on a stopped pin the wave-format copy is replaced.
NTSTATUS SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* range);

// Whether a format change must be refused because ASIO or an audio pin runs.
bool StreamingBlocksPassThrough(KsDeviceContext* context);

} // namespace AudioPin

class AudioPinBase : public KsPinContext, public StreamClientListener {
public:
    static const KSAUTOMATION_TABLE Automation;

    AudioPinBase(PKSPIN pin, KsDeviceContext* context);
    ~AudioPinBase() override = default;

    // Dispatch routines both pins share; each forwards to the pin's context.
    static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
    static NTSTATUS DispatchProcess(PKSPIN pin);
    static void DispatchReset(PKSPIN pin);
    static NTSTATUS DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat,
                                          PKSMULTIPLE_ITEM oldAttributes, const KSDATARANGE* range,
                                          const KSATTRIBUTE_LIST* attributeRange);
    static NTSTATUS DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);
    static NTSTATUS IntersectHandler(PVOID filter, PIRP irp, PKSP_PIN pinInstance,
                                     PKSDATARANGE callerRange, PKSDATARANGE matchingRange,
                                     ULONG bufferSize, PVOID data, PULONG dataSize);

    virtual NTSTATUS Process() = 0;
    virtual void Reset() = 0;
    virtual NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) = 0;

    // Slots after the deleting destructor: IsClientRunning (KsPinContext), IsCapture, HasClient,
    // SetChannelOffset.
    virtual bool IsCapture() = 0;
    virtual bool HasClient() = 0;
    virtual void SetChannelOffset(ULONG firstChannel);

    // The wave format behind the connection format, as a 40-byte block in the pin's bag (tag
    // WFEX). STATUS_NO_MATCH for a format too short for what its tag needs or of another tag,
    // STATUS_INSUFFICIENT_RESOURCES without memory.
    NTSTATUS CopyWaveFormat();

    static NTSTATUS GetPositionHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetPositionHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetPosition(KSAUDIO_POSITION* position);
    NTSTATUS SetPosition(const KSAUDIO_POSITION& position);

    PKSPIN Pin() const { return pin; }
    KSSTATE State() const { return static_cast<KSSTATE>(state.load()); }
    const WAVEFORMATEXTENSIBLE* WaveFormat() const { return waveFormat; }
    ULONG FirstChannel() const { return firstChannel; }
    ULONG ChannelCount() const { return channelCount; }
    ULONG64 PlayOffset() const { return playOffset.load(); }
    ULONG64 WriteOffset() const { return writeOffset.load(); }

protected:
    // Pin creation: STATUS_INSUFFICIENT_RESOURCES unless the device is started, in state 1 and
    // not rebuilding its topology, or when the context cannot be had; then the context joins the
    // pin's bag, copies the wave format, attaches and counts the pin on its filter.
    template <class PinType>
    static NTSTATUS DispatchCreateOf(PKSPIN pin) {
        KsDeviceContext* context = UsableContext(pin);
        return context != nullptr ? Create(pin, new PinType(pin, context))
                                  : STATUS_INSUFFICIENT_RESOURCES;
    }
    static KsDeviceContext* UsableContext(PKSPIN pin);
    static NTSTATUS Create(PKSPIN pin, AudioPinBase* audio);
    // Join the filter's list of its kind and take the pin's channels; leave it again.
    virtual NTSTATUS Attach() = 0;
    virtual void Detach() = 0;

    // The factory of the pin's filter (null when it is not an audio factory).
    AudioFilterFactory* Factory() const;
    KsFilterBase* FilterContext() const;
    AudioClientManager* Clients() const;
    // Device context in state 0 or 1 (and, unless ignored, no topology rebuild pending).
    bool DeviceUsable(bool ignoreTopology) const;
    // Refreshes the configuration copy from the manager and the first channel from the factory.
    void RefreshConfig();
    void TakeReferenceClock();
    void ReleaseReferenceClock();

    PKSPIN pin;
    KsDeviceContext* context;
    WAVEFORMATEXTENSIBLE* waveFormat = nullptr;
    std::atomic<ULONG64> playOffset{0};
    std::atomic<ULONG64> writeOffset{0};
    std::atomic<ULONG64> positionTime{0};
    StreamConfig config;
    ULONG firstChannel = 0;
    ULONG channelCount = 0;
    std::atomic<ULONG> state{KSSTATE_STOP};
    KSPIN_LOCK lock;
    PIKSREFERENCECLOCK clock = nullptr;
    bool attached = false;
};
