/*
 * Ties the life of an audio endpoint filter to the device context and answers two properties on
 * it. Opening creates the object, leaves its ownership to the filter's object bag and registers
 * the filter with the context; closing only unregisters it, and the bag deletes the object later.
 * A proposed format is passed on to the pin's own check together with the channel limit read from
 * that pin's first data range.
 */
#include "driver/AudioFilter.h"

#include "driver/AudioFilterFactory.h"
#include "driver/AudioPinBase.h"
#include "driver/ControlFilter.h"
#include "driver/KsDeviceContext.h"

namespace {

const KSPROPERTY_ITEM kGeneralItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, AudioFilter::GetComponentIdHandler, sizeof(KSPROPERTY),
     sizeof(KSCOMPONENTID), nullptr, nullptr, 0, nullptr, nullptr, 0},
};
// KS rejects requests shorter than the minimum sizes before it calls the handler, so the KSP_PIN
// cast there has enough bytes behind it.
const KSPROPERTY_ITEM kPinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN),
     sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX), AudioFilter::ProposeDataFormatHandler, nullptr, 0,
     nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPropertySets[] = {
    {&KSPROPSETID_General, 1, kGeneralItems, 0, nullptr},
    {&KSPROPSETID_Pin, 1, kPinItems, 0, nullptr},
};

// A KS property value travels in the output buffer even when it is being set, so this is the size
// of the proposed format.
ULONG OutputLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

} // namespace

const KSFILTER_DISPATCH AudioFilter::Dispatch = {AudioFilter::DispatchCreate,
                                                 AudioFilter::DispatchClose, nullptr, nullptr};

const KSAUTOMATION_TABLE AudioFilter::Automation = {
    2,       sizeof(KSPROPERTY_ITEM), kPropertySets, 0, 0, nullptr, 0, 0, nullptr,
#if INTPTR_MAX == INT64_MAX
    nullptr,
#endif
};

NTSTATUS AudioFilter::DispatchCreate(PKSFILTER filter, PIRP) {
    KsDeviceContext* context = GetDeviceContext(filter);
    auto* audio = new AudioFilter(filter, context);
    if (audio == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    KsAcquireControl(filter);
    // Once this succeeds the bag owns the object, so only the failure path below may delete it.
    const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, audio, DeleteKsObject);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status)) {
        delete audio;
        return status;
    }
    filter->Context = audio;
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    return audio->Register();
}

NTSTATUS AudioFilter::DispatchClose(PKSFILTER filter, PIRP) {
    if (auto* audio = static_cast<AudioFilter*>(filter->Context))
        audio->Unregister();
    return STATUS_SUCCESS;
}

NTSTATUS AudioFilter::Register() {
    // The event is cleared before the filter is listed and set again only after it is gone, or at
    // once when registration fails. A null context then marks the filter as unregistered, which
    // makes Unregister do nothing.
    context->ClearFilterEvent();
    const NTSTATUS status = context->AddAudioFilter(Filter());
    if (!NT_SUCCESS(status)) {
        context->SetFilterEvent();
        context = nullptr;
    }
    return status;
}

void AudioFilter::Unregister() {
    if (context == nullptr)
        return;
    context->RemoveAudioFilter(Filter());
    context->SetFilterEvent();
    context = nullptr;
}

NTSTATUS AudioFilter::GetComponentIdHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr || filter->Context == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    std::memcpy(data, &ControlFilter::ComponentId, sizeof(KSCOMPONENTID));
    irp->IoStatus.Information = sizeof(KSCOMPONENTID);
    return STATUS_SUCCESS;
}

NTSTATUS AudioFilter::ProposeDataFormatHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    const auto* pin = reinterpret_cast<const KSP_PIN*>(request);
    return ProposeDataFormat(filter, pin->PinId, data, OutputLength(irp));
}

NTSTATUS AudioFilter::ProposeDataFormat(PKSFILTER filter, ULONG pinId, const void* format,
                                        ULONG length) {
    const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
    const KSPIN_DESCRIPTOR_EX* pin =
        pinId < descriptor->PinDescriptorsCount ? &descriptor->PinDescriptors[pinId] : nullptr;
    ULONG maxChannels = 0;
    // The size test must come before the cast: a bridge pin's range is a bare KSDATARANGE without
    // a channel count, so its limit stays 0, as it does for an unknown pin number.
    if (pin != nullptr && pin->PinDescriptor.DataRangesCount > 0 &&
        pin->PinDescriptor.DataRanges[0]->FormatSize >= sizeof(KSDATARANGE_AUDIO)) {
        maxChannels = reinterpret_cast<const KSDATARANGE_AUDIO*>(pin->PinDescriptor.DataRanges[0])
                          ->MaximumChannels;
    }
    return AudioPin::CheckProposedFormat(GetDeviceContext(filter), pin, pinId, maxChannels, format,
                                         length);
}
