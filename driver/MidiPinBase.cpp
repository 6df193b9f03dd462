/*
 * Decides whether a MIDI pin may be created, ties its context to the KSPIN and answers the format
 * questions of both directions. MayCreate is the gate; Install then hands the context to the pin's
 * object bag and counts it on the filter, and FactoryPort finds the port by going from pin to
 * filter to factory. The client pointer is read and replaced atomically without a lock, so a
 * caller that loaded it may still be using it after a replacement; WaitUntilIdle waits for such
 * users.
 */
#include "driver/MidiPinBase.h"

#include "driver/KsDeviceContext.h"
#include "driver/MidiFilterFactory.h"

#include <atomic>
#include <cstring>
#include <thread>

bool MidiPinBase::IsClientRunning() {
    MidiStreamClient* stream = LoadClient();
    return stream != nullptr && stream->IsRunning();
}

bool MidiPinBase::HasClient() {
    return LoadClient() != nullptr;
}

// atomic_ref needs a non-const object, hence the cast; the load itself changes nothing.
MidiStreamClient* MidiPinBase::LoadClient() const {
    return std::atomic_ref(const_cast<MidiStreamClient*&>(client)).load();
}

void MidiPinBase::StoreClient(MidiStreamClient* stream) {
    std::atomic_ref(client).store(stream);
}

void MidiPinBase::WaitUntilIdle(const LONG& users) {
    while (std::atomic_ref(const_cast<LONG&>(users)).load() != 0)
        std::this_thread::yield();
}

ULONG MidiPinBase::EventFormatOf(const KSDATAFORMAT* format) {
    return format != nullptr && format->SubFormat == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC
               ? DirectMusicEvents
               : MusicEvents;
}

bool MidiPinBase::DeviceGone(KsDeviceContext* context) {
    return context == nullptr || context->State() > KsDeviceContext::Started;
}

NTSTATUS MidiPinBase::DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM,
                                            const KSDATARANGE*, const KSATTRIBUTE_LIST*) {
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    if (format != nullptr && (format->SubFormat == KSDATAFORMAT_SUBTYPE_MIDI ||
                              format->SubFormat == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC))
        return STATUS_SUCCESS;
    return STATUS_NO_MATCH;
}

NTSTATUS MidiPinBase::IntersectDataFormat(PVOID, PIRP, PKSP_PIN, PKSDATARANGE dataRange,
                                          PKSDATARANGE, ULONG dataBufferSize, PVOID data,
                                          PULONG dataSize) {
    // Either property is enough: a music range passes with any specifier, and a range without a
    // specifier passes with any major format.
    if (dataRange->Specifier != KSDATAFORMAT_SPECIFIER_NONE &&
        dataRange->MajorFormat != KSDATAFORMAT_TYPE_MUSIC)
        return STATUS_INVALID_PARAMETER;
    *dataSize = IntersectionBytes;
    // A zero-length buffer is a size query: the caller gets 64 in dataSize with this status, while
    // 1 to 63 bytes are refused as too small.
    if (dataBufferSize == 0)
        return STATUS_BUFFER_OVERFLOW;
    if (dataBufferSize < IntersectionBytes)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, dataRange, IntersectionBytes);
    return STATUS_SUCCESS;
}

bool MidiPinBase::MayCreate(PKSPIN pin) {
    KsDeviceContext* context = GetDeviceContext(pin);
    return context != nullptr && context->IsDeviceStarted() &&
           context->State() == KsDeviceContext::Started;
}

KsFilterBase* MidiPinBase::FilterOf(PKSPIN pin) {
    PKSFILTER filter = KsPinGetParentFilter(pin);
    return filter != nullptr ? static_cast<KsFilterBase*>(filter->Context) : nullptr;
}

NTSTATUS MidiPinBase::Install(PKSPIN pin, MidiPinBase* self) {
    KsAcquireControl(pin);
    const NTSTATUS status =
        KsAddItemToObjectBag(pin->Bag, static_cast<KsObject*>(self), DeleteKsObject);
    KsReleaseControl(pin);
    if (!NT_SUCCESS(status)) {
        delete self;
        return status;
    }
    pin->Context = static_cast<KsPinContext*>(self);
    KsFilterBase* filter = FilterOf(pin);
    // The bag owns the object by now, so this failure must not delete it.
    if (filter == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    filter->CountPin();
    return STATUS_SUCCESS;
}

ULONG MidiPinBase::FactoryPort(PKSPIN pin, bool input) {
    PKSFILTERFACTORY parent = KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin));
    auto* factory = parent != nullptr ? static_cast<MidiFilterFactory*>(parent->Context) : nullptr;
    if (factory == nullptr)
        return NoMidiPort;
    return input ? factory->InputIndex() : factory->OutputIndex();
}
