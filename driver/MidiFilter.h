// The MIDI filter: its context is a KsFilterBase (the filter's pin lists), registered in the device
// context's MIDI-filter list while open. It answers the synthesizer properties of its nodes and the
// synthesizer clock of the filter, as DirectMusic clients ask them of an external MIDI port.
#pragma once

#include "platform/ks/Ks.h"

class KsDeviceContext;

class MidiFilter {
public:
    static NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
    static NTSTATUS DispatchClose(PKSFILTER filter, PIRP irp);
    // The device context's MIDI-filter list (the filter's lock is the KsFilterBase's own).
    static NTSTATUS Register(PKSFILTER filter, KsDeviceContext* context);
    static void Unregister(PKSFILTER filter, KsDeviceContext* context);

    // Property handlers: STATUS_INVALID_PARAMETER_1 when the request's filter has no context,
    // else the value routine's answer.
    static NTSTATUS GetSynthCapsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSynthPortParametersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SynthChannelGroupsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSynthLatencyClockHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetSynthMasterClockHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetSynthMasterClockHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

    // Value routines.
    // Node 0 is the MIDI output's synthesizer, any other node the input's.
    static NTSTATUS GetSynthCaps(const KSNODEPROPERTY& request, SYNTHCAPS* caps);
    // The asked parameters with one channel group; STATUS_NOT_ALL_ASSIGNED when the request set
    // the channel-group bit with another count.
    static NTSTATUS GetSynthPortParameters(const SYNTH_PORTPARAMS& asked, SYNTH_PORTPARAMS* answer);
    static NTSTATUS GetSynthChannelGroups(ULONG* groups);
    // The performance counter in 100-ns units (plus 4 ms for the latency clock).
    static NTSTATUS GetSynthLatencyClock(ULONG64* time);
    static NTSTATUS GetSynthMasterClock(ULONG64* time);
    static NTSTATUS SetSynthMasterClock();
    static constexpr ULONG64 LatencyClockLead = 40000;
};
