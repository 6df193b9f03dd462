// The public calls that find, walk and lock KS objects.
#include "platform/ks/KsClock.h"
#include "platform/ks/KsDevice.h"
#include "platform/ks/KsFactory.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsPin.h"

namespace ks {

// The conversion to FileContext has to start from the object's real type: in Filter it is the
// second base, behind the Node, so casting the header pointer itself would give a wrong address.
FileContext* FileContextOf(Header* header) {
    if (!header)
        return nullptr;
    switch (header->kind) {
    case Kind::Filter:
        return AsFilter(header);
    case Kind::Pin:
        return AsPin(header);
    case Kind::Clock:
        return AsClock(header);
    default:
        return nullptr;
    }
}

} // namespace ks

// The kind is not checked, so object must be null or a public structure with a Header in front of
// it.
PKSDEVICE KsGetDevice(PVOID object) {
    ks::Header* header = ks::HeaderOf(object);
    return header ? &header->device->pub : nullptr;
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject) {
    ks::Device* device = ks::Device::FromDeviceObject(functionalDeviceObject);
    // With 8-byte pointers pub lies 16 bytes behind the object's start, so its address must not be
    // formed from a null device: the caller could get a non-null result.
    return device ? &device->pub : nullptr;
}

// AsFilter yields null for a header of another kind, so a request on a pin falls through to its
// parent, and one on a clock ends at null.
PKSFILTER KsGetFilterFromIrp(PIRP irp) {
    ks::Header* header = ks::HeaderOfFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
    if (ks::Filter* filter = ks::AsFilter(header))
        return &filter->pub;
    if (ks::Pin* pin = ks::AsPin(header))
        return &pin->Parent().pub;
    return nullptr;
}

PKSPIN KsGetPinFromIrp(PIRP irp) {
    ks::Pin* pin = ks::AsPin(ks::HeaderOfFile(IoGetCurrentIrpStackLocation(irp)->FileObject));
    return pin ? &pin->pub : nullptr;
}

PKSFILTER KsPinGetParentFilter(PKSPIN pin) {
    ks::Pin* object = ks::AsPin(ks::HeaderOf(pin));
    return object ? &object->Parent().pub : nullptr;
}

PVOID KsGetParent(PVOID object) {
    ks::Header* header = ks::HeaderOf(object);
    if (!header)
        return nullptr;
    switch (header->kind) {
    case ks::Kind::Factory:
        return &header->device->pub;
    case ks::Kind::Filter:
        return &ks::AsFilter(header)->ParentFactory().pub;
    case ks::Kind::Pin:
        return &ks::AsPin(header)->Parent().pub;
    default:
        return nullptr;
    }
}

PVOID KsGetFirstChild(PVOID object) {
    ks::Header* header = ks::HeaderOf(object);
    if (!header)
        return nullptr;
    switch (header->kind) {
    case ks::Kind::Device: {
        ks::Factory* factory = ks::AsDevice(header)->FirstFactory();
        return factory ? &factory->pub : nullptr;
    }
    case ks::Kind::Factory:
        return ks::AsFactory(header)->FirstFilter();
    case ks::Kind::Filter:
        // FirstPin already gives a public pointer, or null for an empty list, so it needs no
        // conversion, unlike the Factory pointer above.
        return ks::AsFilter(header)->FirstPin();
    default:
        return nullptr;
    }
}

PVOID KsGetNextSibling(PVOID object) {
    ks::Header* header = ks::HeaderOf(object);
    if (!header)
        return nullptr;
    switch (header->kind) {
    case ks::Kind::Factory: {
        ks::Factory* next = header->device->NextFactory(*ks::AsFactory(header));
        return next ? &next->pub : nullptr;
    }
    case ks::Kind::Filter: {
        ks::Filter* filter = ks::AsFilter(header);
        return filter->ParentFactory().NextFilter(&filter->pub);
    }
    // Pins of other ids are passed over: with pins created under ids 0, 1 and 0, the first one's
    // sibling is the third.
    case ks::Kind::Pin: {
        ks::Pin* pin = ks::AsPin(header);
        return pin->Parent().NextPin(&pin->pub);
    }
    default:
        return nullptr;
    }
}

PKSPIN KsFilterGetFirstChildPin(PKSFILTER filter, ULONG pinId) {
    ks::Filter* object = ks::AsFilter(ks::HeaderOf(filter));
    return object ? object->FirstPin(pinId) : nullptr;
}

// Zero can mean no open pin, an id beyond the descriptor's pins, or an object that is not a
// filter.
ULONG KsFilterGetChildPinCount(PKSFILTER filter, ULONG pinId) {
    ks::Filter* object = ks::AsFilter(ks::HeaderOf(filter));
    return object ? object->PinCount(pinId) : 0;
}

// There is no null test, so device must be a KSDEVICE of this layer. The mutex is recursive: each
// acquire needs its own release.
void KsAcquireDevice(PKSDEVICE device) {
    ks::AsDevice(ks::HeaderOf(device))->Acquire();
}

void KsReleaseDevice(PKSDEVICE device) {
    ks::AsDevice(ks::HeaderOf(device))->ReleaseMutex();
}

namespace {

ks::Filter* ControlOwner(PVOID object) {
    ks::Header* header = ks::HeaderOf(object);
    if (ks::Filter* filter = ks::AsFilter(header))
        return filter;
    if (ks::Pin* pin = ks::AsPin(header))
        return &pin->Parent();
    return nullptr;
}

} // namespace

// Any non-null object other than a filter or pin leads to the device mutex; null locks nothing.
void KsAcquireControl(PVOID object) {
    if (ks::Filter* filter = ControlOwner(object))
        filter->AcquireControl();
    else if (ks::Header* header = ks::HeaderOf(object))
        header->device->Acquire();
}

// Picks the mutex by the same tests as KsAcquireControl, so acquiring through a pin and releasing
// through its filter still pairs up.
void KsReleaseControl(PVOID object) {
    if (ks::Filter* filter = ControlOwner(object))
        filter->ReleaseControl();
    else if (ks::Header* header = ks::HeaderOf(object))
        header->device->ReleaseMutex();
}
