/*
 * Opens and closes MIDI filter instances and answers their synthesizer properties. Creating a
 * filter puts a KsFilterBase into its object bag, makes that the filter's context and then lists
 * the filter with the device context; closing takes it off the list. The get handlers pass through
 * Answer, which turns away requests without a filter context and copies out what a value routine
 * has filled in. The value routines keep no state: their answers come from constants, the request
 * or the performance counter.
 */
#include "driver/MidiFilter.h"

#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"
#include "driver/TimeHelpers.h"

#include <cstring>

namespace {

bool HasFilterContext(PIRP irp) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter != nullptr && filter->Context != nullptr;
}

// Runs a value routine into a local record and copies it to the request's data (which need not
// be aligned); STATUS_INVALID_PARAMETER_1 when the request's filter has no context.
template <class T, class Routine>
NTSTATUS Answer(PIRP irp, PVOID data, Routine routine) {
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    T value;
    const NTSTATUS status = routine(&value);
    // Copies whatever the status is, so a routine must fill its whole record before it returns,
    // even with a status such as STATUS_NOT_ALL_ASSIGNED.
    std::memcpy(data, &value, sizeof value);
    return status;
}

constexpr char16_t kMidiIn[] = u"MIDI In ";
constexpr char16_t kMidiOut[] = u"MIDI Out ";

} // namespace

NTSTATUS MidiFilter::DispatchCreate(PKSFILTER filter, PIRP) {
    auto* base = new KsFilterBase(filter);
    if (base == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    KsAcquireControl(filter);
    // The bag stores an untyped pointer, so the cast to KsObject* fixes the address that
    // DeleteKsObject later receives. KS wants the filter's control mutex held while its bag
    // changes.
    NTSTATUS status =
        KsAddItemToObjectBag(filter->Bag, static_cast<KsObject*>(base), DeleteKsObject);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status)) {
        // The bag did not take the object, so it is freed here. On later failures the bag already
        // owns it, and deleting it again would free it twice.
        delete base;
        return status;
    }
    filter->Context = base;
    KsDeviceContext* context = GetDeviceContext(filter);
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Listed first, so that a filter whose create fails is never counted open.
    status = Register(filter, context);
    if (!NT_SUCCESS(status))
        return status;
    context->ClearFilterEvent();
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::DispatchClose(PKSFILTER filter, PIRP) {
    // Leaves the KsFilterBase alone, because the bag frees it. The filter is off the list before
    // the event is set, so code woken by the event no longer finds it there.
    if (KsDeviceContext* context = GetDeviceContext(filter)) {
        Unregister(filter, context);
        context->SetFilterEvent();
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::Register(PKSFILTER filter, KsDeviceContext* context) {
    return context->AddMidiFilter(filter);
}

void MidiFilter::Unregister(PKSFILTER filter, KsDeviceContext* context) {
    context->RemoveMidiFilter(filter);
}

NTSTATUS MidiFilter::GetSynthCaps(const KSNODEPROPERTY& request, SYNTHCAPS* caps) {
    // The whole record is copied to the caller, so clearing it keeps stray stack bytes out and
    // zeroes the rest of Description behind the name.
    std::memset(caps, 0, sizeof *caps);
    const bool output = request.NodeId == 0;
    caps->Guid = output ? KSSYNTHID_EXTERNAL_MIDI_OUT : KSSYNTHID_EXTERNAL_MIDI_IN;
    if (output)
        std::memcpy(caps->Description, kMidiOut, sizeof kMidiOut);
    else
        std::memcpy(caps->Description, kMidiIn, sizeof kMidiIn);
    caps->Flags = SYNTH_PC_EXTERNAL;
    caps->MemorySize = 0;
    caps->MaxChannelGroups = 1;
    caps->MaxVoices = 0xFFFFFFFF;
    caps->MaxAudioChannels = 0xFFFFFFFF;
    caps->EffectFlags = 0;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::GetSynthPortParameters(const SYNTH_PORTPARAMS& asked,
                                            SYNTH_PORTPARAMS* answer) {
    *answer = asked;
    // Other asked bits are dropped. Asking for 16 groups with the bit set gives 1 and
    // STATUS_NOT_ALL_ASSIGNED; without the bit, ValidParams becomes 0 and the call succeeds.
    answer->ValidParams = asked.ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS;
    answer->ChannelGroups = 1;
    const bool askedGroups = (asked.ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS) != 0;
    return askedGroups && asked.ChannelGroups != 1 ? STATUS_NOT_ALL_ASSIGNED : STATUS_SUCCESS;
}

NTSTATUS MidiFilter::GetSynthChannelGroups(ULONG* groups) {
    *groups = 1;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::GetSynthLatencyClock(ULONG64* time) {
    *time = PerfCounterNow100ns() + LatencyClockLead;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::GetSynthMasterClock(ULONG64* time) {
    *time = PerfCounterNow100ns();
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::SetSynthMasterClock() {
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilter::GetSynthCapsHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    return Answer<SYNTHCAPS>(irp, data, [request](SYNTHCAPS* caps) {
        KSNODEPROPERTY node;
        std::memcpy(&node, request, sizeof node);
        return GetSynthCaps(node, caps);
    });
}

NTSTATUS MidiFilter::GetSynthPortParametersHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    return Answer<SYNTH_PORTPARAMS>(irp, data, [request](SYNTH_PORTPARAMS* answer) {
        SYNTH_PORTPARAMS asked;
        // The parameters lie right behind the KSNODEPROPERTY; the property table's minimum request
        // size covers both.
        std::memcpy(&asked, reinterpret_cast<const BYTE*>(request) + sizeof(KSNODEPROPERTY),
                    sizeof asked);
        return GetSynthPortParameters(asked, answer);
    });
}

NTSTATUS MidiFilter::SynthChannelGroupsHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return Answer<ULONG>(irp, data, GetSynthChannelGroups);
}

NTSTATUS MidiFilter::GetSynthLatencyClockHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return Answer<ULONG64>(irp, data, GetSynthLatencyClock);
}

NTSTATUS MidiFilter::GetSynthMasterClockHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return Answer<ULONG64>(irp, data, GetSynthMasterClock);
}

NTSTATUS MidiFilter::SetSynthMasterClockHandler(PIRP irp, PKSIDENTIFIER, PVOID) {
    // There is no value to return, so the context check that Answer makes is repeated here.
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    return SetSynthMasterClock();
}
