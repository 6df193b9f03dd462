/*
 * Describes the control filter to kernel streaming through static tables and manages the context
 * behind each open handle. A property request is matched against the tables, lands in a static
 * handler and goes through Forward to the member function of that handle's ControlFilter. Creation
 * hands the context to the filter's object bag and then registers it with the device context;
 * closing only unregisters it, and the bag deletes it. The device context may be missing at
 * creation, in which case the open fails but the context already belongs to the bag.
 */
#include "driver/ControlFilter.h"

#include "driver/ControlFilterItems.h"
#include "driver/KsDeviceContext.h"
#include "driver/QueuedLock.h"

namespace {

// Request sizes used by the items below: the bare property header, and the longer request of the
// two items that pick an entry by index.
constexpr ULONG kHeader = sizeof(KSPROPERTY);
constexpr ULONG kIndexed = sizeof(UaIndexRequest);

// The device property set. Five items can be both read and written, so the 23 items need 28
// handlers, each with a line in the list at the end.
const KSPROPERTY_ITEM kDeviceItems[] = {
    CONTROL_GET(KSPROPERTY_UADEVICE_INFO, GetInfoHandler, kHeader, sizeof(UaDeviceInfo)),
    CONTROL_GET(KSPROPERTY_UADEVICE_VERSION, GetVersionHandler, kHeader, sizeof(UaDeviceVersion)),
    CONTROL_GET(KSPROPERTY_UADEVICE_STREAMING, GetStreamingHandler, kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UADEVICE_RESERVED11, SetReserved11Handler, kHeader,
                sizeof(UaTimedOption)),
    CONTROL_GET(KSPROPERTY_UADEVICE_SYNC_STATE, GetSyncStateHandler, kHeader, sizeof(ULONG)),
    CONTROL_GET_SET(KSPROPERTY_UADEVICE_SAMPLE_RATE, GetSampleRateHandler, SetSampleRateHandler,
                    kHeader, sizeof(ULONG)),
    CONTROL_GET_SET(KSPROPERTY_UADEVICE_BUFFER_SIZE, GetBufferSizeHandler, SetBufferSizeHandler,
                    kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UADEVICE_NOTIFY_EVENT, SetNotifyEventHandler, kHeader,
                sizeof(UaNotifyEvent)),
    CONTROL_SET(KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, ClearNotifyEventHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UADEVICE_HOST_MODE, SetHostModeHandler, kHeader, sizeof(ULONG)),
    CONTROL_GET_SET(KSPROPERTY_UADEVICE_CLOCK_SOURCE, GetClockSourceHandler, SetClockSourceHandler,
                    kHeader, sizeof(UaClockSourceState)),
    CONTROL_GET(KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO, GetClockSourceInfoHandler, kIndexed,
                sizeof(UaClockSourceInfo)),
    CONTROL_GET(KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE, GetSampleRateStateHandler, kHeader,
                sizeof(UaSampleRateState)),
    CONTROL_GET(KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, GetSampleRateEntryHandler, kIndexed,
                sizeof(UaSampleRateEntry)),
    CONTROL_SET(KSPROPERTY_UADEVICE_RESERVED16, SetReserved16Handler, kHeader, sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UADEVICE_FLAG17, GetFlag17Handler, kHeader, sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UADEVICE_HIGH_SPEED, GetHighSpeedHandler, kHeader, sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UADEVICE_RESERVED19, GetReserved19Handler, kHeader, sizeof(UaBlock1024)),
    CONTROL_GET(KSPROPERTY_UADEVICE_RESERVED20, GetReserved20Handler, kHeader, sizeof(ULONG)),
    CONTROL_GET_SET(KSPROPERTY_UADEVICE_MIXER_MATRIX, GetMixerMatrixHandler, SetMixerMatrixHandler,
                    kHeader, sizeof(UaMixerMatrix)),
    CONTROL_GET(KSPROPERTY_UADEVICE_INPUT_PEAKS, GetInputPeaksHandler, kHeader, sizeof(UaPeaks)),
    CONTROL_GET(KSPROPERTY_UADEVICE_OUTPUT_PEAKS, GetOutputPeaksHandler, kHeader, sizeof(UaPeaks)),
    CONTROL_GET_SET(KSPROPERTY_UADEVICE_KEEP_STREAMING, GetKeepStreamingHandler,
                    SetKeepStreamingHandler, kHeader, sizeof(ULONG)),
};
// Stops the build when an item is added or dropped without adjusting the number here.
static_assert(sizeof(kDeviceItems) / sizeof(kDeviceItems[0]) == 23);

// The device set's count is computed from its table, while the other three sets use tables and
// counts declared in the class, since their items are defined elsewhere.
const KSPROPERTY_SET kPropertySets[] = {
    {&KSPROPSETID_UsbAudioDevice, sizeof(kDeviceItems) / sizeof(kDeviceItems[0]), kDeviceItems, 0,
     nullptr},
    {&KSPROPSETID_UsbAudioAsio, ControlFilter::AsioItemCount, ControlFilter::AsioItems, 0, nullptr},
    {&KSPROPSETID_UsbAudioRequest, ControlFilter::RequestItemCount, ControlFilter::RequestItems, 0,
     nullptr},
    {&KSPROPSETID_UsbAudioMidiPort, ControlFilter::MidiPortItemCount, ControlFilter::MidiPortItems,
     0, nullptr},
};

// One event per set, enabled by kernel streaming's default handling.
const KSEVENT_ITEM kEventItem[] = {
    {KSEVENT_UA_CHANGED, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
// The three sets share a single item table; a client tells their events apart by the set's GUID.
const KSEVENT_SET kEventSets[] = {
    {&KSEVENTSETID_UsbAudioDevice, 1, kEventItem},
    {&KSEVENTSETID_UsbAudioRequest, 1, kEventItem},
    {&KSEVENTSETID_UsbAudioMidiPort, 1, kEventItem},
};

// The item sizes let kernel streaming step through the tables. The zeros and the null between the
// property and event sets say that there are no methods.
const KSAUTOMATION_TABLE kAutomation = {
    sizeof(kPropertySets) / sizeof(kPropertySets[0]),
    sizeof(KSPROPERTY_ITEM),
    kPropertySets,
    0,
    0,
    nullptr,
    sizeof(kEventSets) / sizeof(kEventSets[0]),
    sizeof(KSEVENT_ITEM),
    kEventSets,
#if INTPTR_MAX == INT64_MAX
    nullptr,
#endif
};

// The null slots are process and reset: the filter handles no data, so it needs neither.
const KSFILTER_DISPATCH kDispatch = {ControlFilter::DispatchCreate, ControlFilter::DispatchClose,
                                     nullptr, nullptr};

// The one pin, which no client instantiates: an analogue audio output.
const KSPIN_INTERFACE kPinInterface = {
    {{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};
const KSPIN_MEDIUM kPinMedium = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};
// Not const, because the range table below holds pointers to modifiable ranges, as the pin
// descriptor expects.
KSDATARANGE kAnalogRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                              KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}}};
const PKSDATARANGE kPinRanges[] = {&kAnalogRange};

// The three zeros after the inner descriptor are the flags and the possible and necessary instance
// counts. With no instance possible a pin cannot be opened, so its dispatch and automation tables
// may be null.
const KSPIN_DESCRIPTOR_EX kPins[] = {{
    nullptr,
    nullptr,
    {1,
     &kPinInterface,
     1,
     &kPinMedium,
     1,
     kPinRanges,
     KSPIN_DATAFLOW_OUT,
     KSPIN_COMMUNICATION_NONE,
     &KSCATEGORY_AUDIO,
     nullptr,
     {0}},
    0,
    0,
    0,
    nullptr,
    nullptr,
}};

const GUID kCategories[] = {KSCATEGORY_TOPOLOGY};

constexpr GUID kManufacturer = {
    0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

} // namespace

// The two null GUIDs are the component and name fields; the two numbers are version and revision.
const KSCOMPONENTID ControlFilter::ComponentId = {
    kManufacturer, UsbAudioCommonGuid, GUID_NULL, GUID_NULL, 0x70000, 3503};

// The pin and category counts follow their tables. The filter has no nodes and no connections, so
// those counts are zero and their tables null.
const KSFILTER_DESCRIPTOR ControlFilter::Descriptor = {
    &kDispatch,
    &kAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &UsbAudioCommonGuid,
    sizeof(kPins) / sizeof(kPins[0]),
    sizeof(KSPIN_DESCRIPTOR_EX),
    kPins,
    sizeof(kCategories) / sizeof(kCategories[0]),
    kCategories,
    0,
    sizeof(KSNODE_DESCRIPTOR),
    nullptr,
    0,
    nullptr,
    &ComponentId,
};

// The context may be null here, as DispatchCreate tests it only after construction; both channels
// get the same pointer.
ControlFilter::ControlFilter(PKSFILTER filter, KsDeviceContext* context)
    : filter(filter), context(context), asio(context), midiPort(context) {
    // Must be ready before Register puts the filter on the device context's list, from where its
    // event can be signalled.
    KeInitializeSpinLock(&eventLock);
}

ControlFilter::~ControlFilter() {
    if (notifyEvent != nullptr)
        ObDereferenceObject(notifyEvent);
}

// Builds the context of a new handle. Ownership changes hands halfway: until the bag accepts the
// object this routine must delete it, afterwards the bag does.
NTSTATUS ControlFilter::DispatchCreate(PKSFILTER filter, PIRP) {
    KsDeviceContext* context = GetDeviceContext(filter);
    auto* control = new ControlFilter(filter, context);
    if (control == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The bag may only be changed while the filter's control mutex is held.
    KsAcquireControl(filter);
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, control, DeleteKsObject);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status)) {
        // The bag refused the object, so nothing else will free it.
        delete control;
        return status;
    }
    filter->Context = control;
    // No delete here or after a failed Register: the object is in the bag, and deleting it would
    // free it twice.
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    return control->Register();
}

NTSTATUS ControlFilter::DispatchClose(PKSFILTER filter, PIRP) {
    // Null when creation failed before the context was stored. The object itself is left to the
    // bag.
    if (auto* control = static_cast<ControlFilter*>(filter->Context))
        control->Unregister();
    return STATUS_SUCCESS;
}

// Clears the filter event before the filter joins the list and sets it again if joining fails, so
// a failed open does not leave the event cleared. Needs a device context, which DispatchCreate
// checks first.
NTSTATUS ControlFilter::Register() {
    context->ClearFilterEvent();
    const NTSTATUS status = context->AddControlFilter(this);
    if (!NT_SUCCESS(status))
        context->SetFilterEvent();
    return status;
}

void ControlFilter::Unregister() {
    // A handle without a device context was not registered, so there is nothing to undo.
    if (context == nullptr)
        return;
    context->RemoveControlFilter(this);
    // Follows the removal, so whoever the event wakes no longer finds this filter on the list.
    context->SetFilterEvent();
}

void ControlFilter::SignalNotifyEvent() {
    // Held across the test and the signal, so that the event cannot be replaced or dereferenced in
    // between by a request on the same handle.
    QueuedLock guard(eventLock);
    // The increment is the priority boost for the waiting thread; FALSE because no wait follows
    // directly on the call.
    if (notifyEvent != nullptr)
        KeSetEvent(static_cast<PRKEVENT>(notifyEvent), IO_SOUND_INCREMENT, FALSE);
}

// The shared body of the handlers: it takes the filter from the request, its context from the
// filter, and calls the given member on it. A request without a filter, or one whose context was
// not stored, is refused before any member runs.
NTSTATUS ControlFilter::Forward(PIRP irp, PKSIDENTIFIER request, PVOID data, Member member) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    auto* control = filter != nullptr ? static_cast<ControlFilter*>(filter->Context) : nullptr;
    if (control == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    return (control->*member)(irp, request, data);
}

// The list covers the 28 handlers of the device set only. An item added to that set needs its line
// here as well as its two declarations in the class.
CONTROL_HANDLER(GetInfo)
CONTROL_HANDLER(GetVersion)
CONTROL_HANDLER(GetStreaming)
CONTROL_HANDLER(SetReserved11)
CONTROL_HANDLER(GetSyncState)
CONTROL_HANDLER(GetSampleRate)
CONTROL_HANDLER(SetSampleRate)
CONTROL_HANDLER(GetBufferSize)
CONTROL_HANDLER(SetBufferSize)
CONTROL_HANDLER(SetNotifyEvent)
CONTROL_HANDLER(ClearNotifyEvent)
CONTROL_HANDLER(SetHostMode)
CONTROL_HANDLER(GetClockSource)
CONTROL_HANDLER(SetClockSource)
CONTROL_HANDLER(GetClockSourceInfo)
CONTROL_HANDLER(GetSampleRateState)
CONTROL_HANDLER(GetSampleRateEntry)
CONTROL_HANDLER(SetReserved16)
CONTROL_HANDLER(GetFlag17)
CONTROL_HANDLER(GetHighSpeed)
CONTROL_HANDLER(GetReserved19)
CONTROL_HANDLER(GetReserved20)
CONTROL_HANDLER(GetMixerMatrix)
CONTROL_HANDLER(SetMixerMatrix)
CONTROL_HANDLER(GetInputPeaks)
CONTROL_HANDLER(GetOutputPeaks)
CONTROL_HANDLER(GetKeepStreaming)
CONTROL_HANDLER(SetKeepStreaming)
