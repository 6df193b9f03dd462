// The control filter: the driver's door for user-mode programs that are not audio or MIDI clients
// (the ASIO driver, tools that read the device's state). It is the device descriptor's one static
// filter; it streams nothing and carries private property sets and three event sets. Every open
// handle gets its own ControlFilter context, and with it its own ASIO channel and MIDI-port
// channel.
//
// Property handlers are static routines of one shape: they find the context of the request's
// filter (STATUS_INVALID_PARAMETER_1 without one) and call the member of the same name, which
// reaches the device through the device context. They run at PASSIVE_LEVEL on the caller's
// thread, several handles at once; the members take no lock of their own beyond the one that
// guards the notification event.
#pragma once

#include "driver/AsioClientChannel.h"
#include "driver/KsObject.h"
#include "driver/MidiPortChannel.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/ks/Ks.h"

class KsDeviceContext;
class UsbAudioDevice;

class ControlFilter final : public KsObject {
public:
    static const KSFILTER_DESCRIPTOR Descriptor;
    // The driver's component ID, which the audio filters answer too.
    static const KSCOMPONENTID ComponentId;

    static NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
    static NTSTATUS DispatchClose(PKSFILTER filter, PIRP irp);

    ControlFilter(PKSFILTER filter, KsDeviceContext* context);
    // Dereferences a notification event still held (a handle closed without clearing it).
    ~ControlFilter() override;

    // Adds to and removes from the device context's list of control filters.
    NTSTATUS Register();
    void Unregister();
    // Sets the notification event, when one is held.
    void SignalNotifyEvent();

    PKSFILTER Filter() const { return filter; }
    AsioClientChannel& Asio() { return asio; }
    MidiPortChannel& MidiPort() { return midiPort; }

    // The handlers of KSPROPSETID_UsbAudioDevice.
    static NTSTATUS GetInfoHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetVersionHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetStreamingHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetReserved11Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSyncStateHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSampleRateHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetSampleRateHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetBufferSizeHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetBufferSizeHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetNotifyEventHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ClearNotifyEventHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetHostModeHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetClockSourceHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetClockSourceHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetClockSourceInfoHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSampleRateStateHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSampleRateEntryHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetReserved16Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetFlag17Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetHighSpeedHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetReserved19Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetReserved20Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetMixerMatrixHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetMixerMatrixHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetInputPeaksHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetOutputPeaksHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetKeepStreamingHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetKeepStreamingHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

    // The USB request set and its handlers.
    static constexpr ULONG RequestItemCount = 1;
    static const KSPROPERTY_ITEM RequestItems[RequestItemCount];
    static NTSTATUS GetTransferHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetTransferHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

    // The MIDI port set and its handlers.
    static constexpr ULONG MidiPortItemCount = 14;
    static const KSPROPERTY_ITEM MidiPortItems[MidiPortItemCount];
    static NTSTATUS GetMidiOutputCountHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetMidiInputCountHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetMidiPortEventHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ClearMidiPortEventHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS OpenMidiOutputHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS OpenMidiInputHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS CloseMidiOutputHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS CloseMidiInputHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS CloseAllMidiPortsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetOpenMidiOutputsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetOpenMidiInputsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetMidiInputReadyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS WriteMidiPortHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ReadMidiPortHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

    // The ASIO set (KSPROPSETID_UsbAudioAsio): its items, and their handlers.
    static constexpr ULONG AsioItemCount = 21;
    static const KSPROPERTY_ITEM AsioItems[AsioItemCount];
    static NTSTATUS GetClockSourcesHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetClockSourcesHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetRunningHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetReserved2Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetReserved2Handler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetInputBuffersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetOutputBuffersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetEventsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ClearEventsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ClearInputBuffersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ClearOutputBuffersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetOutputReadyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetStartHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetStopHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetStatusHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetWaitHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetWaitReleaseHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetPositionHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetInputChannelNameHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetOutputChannelNameHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetCanSampleRateHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetLatenciesHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetBufferSizeRangeHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

private:
    using Member = NTSTATUS (ControlFilter::*)(PIRP irp, PKSIDENTIFIER request, PVOID data);
    // The handlers' shape: the context of the request's filter, then its member.
    static NTSTATUS Forward(PIRP irp, PKSIDENTIFIER request, PVOID data, Member member);

    // The members of the device set.
    NTSTATUS GetInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetVersion(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetStreaming(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetReserved11(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetSyncState(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetBufferSize(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ClearNotifyEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetHostMode(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetClockSource(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetClockSourceInfo(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetSampleRateState(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetSampleRateEntry(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetReserved16(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetFlag17(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetHighSpeed(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetReserved19(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetReserved20(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetMixerMatrix(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetMixerMatrix(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetInputPeaks(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetOutputPeaks(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetKeepStreaming(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetKeepStreaming(PIRP irp, PKSIDENTIFIER request, PVOID data);

    // The members of the USB request set: one class-interface request, in or out.
    NTSTATUS GetTransfer(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetTransfer(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS Transfer(PIRP irp, PKSIDENTIFIER request, PVOID data, bool in);

    // The members of the MIDI port set.
    NTSTATUS GetMidiOutputCount(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetMidiInputCount(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetMidiPortEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ClearMidiPortEvent(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS OpenMidiOutput(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS OpenMidiInput(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS CloseMidiOutput(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS CloseMidiInput(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS CloseAllMidiPorts(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetOpenMidiOutputs(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetOpenMidiInputs(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetMidiInputReady(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS WriteMidiPort(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ReadMidiPort(PIRP irp, PKSIDENTIFIER request, PVOID data);
    // A get of one u32 from the MIDI-port channel; the device must be started.
    NTSTATUS MidiPortValue(PIRP irp, PVOID data, ULONG (MidiPortChannel::*get)());

    // The members of the ASIO set.
    NTSTATUS GetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetClockSources(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetRunning(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetReserved2(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetReserved2(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ClearEvents(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ClearInputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS ClearOutputBuffers(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetOutputReady(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetStart(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetStop(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetStatus(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetWait(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetWaitRelease(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetInputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetOutputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS SetCanSampleRate(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetLatencies(PIRP irp, PKSIDENTIFIER request, PVOID data);
    NTSTATUS GetBufferSizeRange(PIRP irp, PKSIDENTIFIER request, PVOID data);
    // A buffers or events request: its file object becomes the channel's owner.
    void RecordOwner(PIRP irp);

    // The product device when the device is started, else null.
    UsbAudioDevice* StartedDevice();
    // The product device when there is one, started or not.
    UsbAudioDevice* AnyDevice();
    // A GET's answer: `bytes` of the data returned.
    static NTSTATUS Answer(PIRP irp, ULONG bytes, NTSTATUS status = STATUS_SUCCESS);

    PKSFILTER filter;
    KsDeviceContext* context;
    // The notification event: the user handle and the referenced event, guarded by eventLock.
    KSPIN_LOCK eventLock;
    HANDLE notifyHandle = nullptr;
    PVOID notifyEvent = nullptr;
    AsioClientChannel asio;
    // Destroyed before the ASIO channel.
    MidiPortChannel midiPort;
};
