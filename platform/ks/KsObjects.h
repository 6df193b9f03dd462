// The objects of kernel streaming as drivers see them, and the calls that make, find, walk and
// lock them.
//
// Model: a driver calls KsInitializeDriver from DriverEntry with its device descriptor; from then
// on the layer owns the driver's dispatch. For each device the PnP manager adds, the layer makes a
// KSDEVICE (its header pointer first in the functional device object's extension) and the
// descriptor's static filter factories, then calls the driver's Add. Plug and Play and power
// requests become calls of the device's dispatch table and go on down to the physical device.
// A filter factory offers a filter type under a reference string and one device interface per
// category; opening a link creates a KSFILTER, and a creation request on a filter's handle a
// KSPIN. Every object has a Context that starts null and a bag of items that are freed, in the
// order they were added, when the object goes.
//
// Locks: the device mutex (KsAcquireDevice) guards the device's factories and their filters;
// each filter's control mutex (KsAcquireControl on the filter or any of its pins) guards its pins
// and is held while the layer calls a pin's create, close, set-format and set-state routines.
// Both are recursive for their owner. Requests on one handle are not serialized.
#pragma once

#include "platform/ks/KsDescriptors.h"
#include "platform/nt/Kernel.h"

// A bag of items that belong to an object; freed with it.
using KSOBJECT_BAG = PVOID;
// The device header, the first pointer of a KS functional device object's extension.
using KSDEVICE_HEADER = PVOID;
// Frees a bag item (null: ExFreePool).
using PFNKSFREE = void (*)(PVOID data);

struct KSDEVICE {
    const KSDEVICE_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    BOOLEAN Started;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
};

struct KSFILTERFACTORY {
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSFILTER {
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSPIN {
    const KSPIN_DESCRIPTOR_EX* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    ULONG Id;
    KSPIN_COMMUNICATION Communication;
    BOOLEAN ConnectionIsExternal;
    KSPIN_INTERFACE ConnectionInterface;
    KSPIN_MEDIUM ConnectionMedium;
    KSPRIORITY ConnectionPriority;
    // The connection's format, in a block of exactly its FormatSize.
    PKSDATAFORMAT ConnectionFormat;
    PKSMULTIPLE_ITEM AttributeList;
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState;
    KSRESET ResetState;
    KSSTATE ClientState;
};

// Create-item flags of a filter factory: with KSCREATE_ITEM_FREEONSTOP the layer frees the
// factory's create item when the device stops or is removed, and destroys the factory once its
// last filter has closed.
constexpr ULONG KSCREATE_ITEM_SECURITYCHANGED = 0x00000001;
constexpr ULONG KSCREATE_ITEM_WILDCARD = 0x00000002;
constexpr ULONG KSCREATE_ITEM_NOPARAMETERS = 0x00000004;
constexpr ULONG KSCREATE_ITEM_FREEONSTOP = 0x00000008;

// Installs the layer's dispatch, AddDevice and unload routine in the driver object. A driver that
// puts an unload routine of its own in its place calls the layer's from it.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                            const KSDEVICE_DESCRIPTOR* descriptor);

// The device of any KS object (device, factory, filter or pin).
PKSDEVICE KsGetDevice(PVOID object);
PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject);
// The filter (of a request on a filter, or the parent filter of a request on a pin), or the pin,
// that a request was sent to; null for anything else.
PKSFILTER KsGetFilterFromIrp(PIRP irp);
PKSPIN KsGetPinFromIrp(PIRP irp);
PKSFILTER KsPinGetParentFilter(PKSPIN pin);

// Walks: a device's children are its filter factories, a factory's its filters, a filter's its
// pins; siblings follow in creation order. The caller holds the device mutex for factories and
// filters and the filter's control mutex for pins.
PVOID KsGetParent(PVOID object);
PVOID KsGetFirstChild(PVOID object);
PVOID KsGetNextSibling(PVOID object);
inline PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE device) {
    return static_cast<PKSFILTERFACTORY>(KsGetFirstChild(device));
}
inline PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY factory) {
    return static_cast<PKSFILTERFACTORY>(KsGetNextSibling(factory));
}
inline PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY factory) {
    return static_cast<PKSFILTER>(KsGetFirstChild(factory));
}
inline PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER filter) {
    return static_cast<PKSFILTER>(KsGetNextSibling(filter));
}
inline PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter) {
    return static_cast<PKSFILTERFACTORY>(KsGetParent(filter));
}
inline PKSPIN KsPinGetNextSiblingPin(PKSPIN pin) {
    return static_cast<PKSPIN>(KsGetNextSibling(pin));
}
// The first pin of that id on the filter.
PKSPIN KsFilterGetFirstChildPin(PKSFILTER filter, ULONG pinId);
ULONG KsFilterGetChildPinCount(PKSFILTER filter, ULONG pinId);

void KsAcquireDevice(PKSDEVICE device);
void KsReleaseDevice(PKSDEVICE device);
// The control mutex of a filter, taken through the filter or any of its pins (a factory's is
// the device mutex).
void KsAcquireControl(PVOID object);
void KsReleaseControl(PVOID object);

// STATUS_INSUFFICIENT_RESOURCES when the bag cannot grow.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG objectBag, PVOID item, PFNKSFREE free);
// Removes the item, freeing it with its free routine when `free` is TRUE; the number of bags
// that still hold it (0 here).
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG objectBag, PVOID item, BOOLEAN free);

// A filter factory on the device's functional device object: a create item for refString (the
// descriptor's reference GUID in text when null) and one device interface of the physical device
// per category, registered disabled. The factory is the device's newest child.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT deviceObject, const KSFILTER_DESCRIPTOR* descriptor,
                               PWSTR refString, PVOID securityDescriptor, ULONG createItemFlags,
                               PVOID sleepCallback, PVOID wakeCallback,
                               PKSFILTERFACTORY* filterFactory);
// Enables or disables every device interface of the factory. An interface already in the state
// asked counts as success.
NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY filterFactory, BOOLEAN newState);
// The link of the factory's first category; null without categories.
PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY filterFactory);
// Frees the create items whose context is `context` (a factory): the factory can no longer be
// opened, leaves the device's children, and is destroyed once no filter of it is open.
NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context);
