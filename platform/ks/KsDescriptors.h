// What a driver declares to kernel streaming: automation tables (property, method and event sets
// with their items and handlers), the dispatch tables of devices, filters and pins, and the
// descriptors of devices, filters, pins and nodes. All of it is the driver's constant data; the
// layer only reads it.
#pragma once

#include "platform/ks/KsRecords.h"
#include "platform/nt/Irp.h"

struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSEVENT_ENTRY;
using PKSDEVICE = KSDEVICE*;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
using PKSFILTER = KSFILTER*;
using PKSPIN = KSPIN*;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;

// A property, method or event handler: the request, as sent and checked against the item's
// minimum sizes, and the data (the request's output buffer, exactly the caller's length).
using PFNKSHANDLER = NTSTATUS (*)(PIRP irp, PKSIDENTIFIER request, PVOID data);

struct KSPROPERTY_VALUES;

// A property item. A null Get or Set handler means the item does not serve that direction.
// MinProperty 0 means a plain KSPROPERTY; MinData is the least data a request may carry.
struct KSPROPERTY_ITEM {
    ULONG PropertyId;
    PFNKSHANDLER GetPropertyHandler;
    ULONG MinProperty;
    ULONG MinData;
    PFNKSHANDLER SetPropertyHandler;
    const KSPROPERTY_VALUES* Values;
    ULONG RelationsCount;
    const KSPROPERTY* Relations;
    PFNKSHANDLER SupportHandler;
    ULONG SerializedSize;
};
using PKSPROPERTY_ITEM = KSPROPERTY_ITEM*;

struct KSFASTPROPERTY_ITEM;

struct KSPROPERTY_SET {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const KSFASTPROPERTY_ITEM* FastIoTable;
};
using PKSPROPERTY_SET = KSPROPERTY_SET*;

struct KSMETHOD_ITEM {
    ULONG MethodId;
    PFNKSHANDLER MethodHandler;
    ULONG MinMethod;
    ULONG MinData;
    PFNKSHANDLER SupportHandler;
    ULONG Flags;
};
struct KSMETHOD_SET {
    const GUID* Set;
    ULONG MethodsCount;
    const KSMETHOD_ITEM* MethodItem;
    ULONG FastIoCount;
    const void* FastIoTable;
};

// Adds an enabled event to the object's list (KsAddEvent, or the driver's own bookkeeping
// before it calls KsAddEvent); removes it again when the client disables it or closes.
using PFNKSADDEVENT = NTSTATUS (*)(PIRP irp, PKSEVENTDATA eventData, PKSEVENT_ENTRY eventEntry);
using PFNKSREMOVEEVENT = void (*)(PFILE_OBJECT fileObject, PKSEVENT_ENTRY eventEntry);

// An event item. DataInput is the least KSEVENTDATA a client sends to enable it; ExtraEntryData
// bytes follow the event entry for the driver's use. Without an add handler the layer enables
// the event itself.
struct KSEVENT_ITEM {
    ULONG EventId;
    ULONG DataInput;
    ULONG ExtraEntryData;
    PFNKSADDEVENT AddHandler;
    PFNKSREMOVEEVENT RemoveHandler;
    PFNKSHANDLER SupportHandler;
};
using PKSEVENT_ITEM = KSEVENT_ITEM*;

struct KSEVENT_SET {
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
};
using PKSEVENT_SET = KSEVENT_SET*;

// The item sizes let a driver extend its items; 0 stands for the size of the item record.
struct KSAUTOMATION_TABLE {
    ULONG PropertySetsCount;
    ULONG PropertyItemSize;
    const KSPROPERTY_SET* PropertySets;
    ULONG MethodSetsCount;
    ULONG MethodItemSize;
    const KSMETHOD_SET* MethodSets;
    ULONG EventSetsCount;
    ULONG EventItemSize;
    const KSEVENT_SET* EventSets;
#if INTPTR_MAX == INT64_MAX
    PVOID Alignment;
#endif
};
using PKSAUTOMATION_TABLE = KSAUTOMATION_TABLE*;

// Device dispatch: Plug and Play and power as the device's driver sees them. Each routine may be
// null. Start gets the translated resources first.
using PFNKSDEVICECREATE = NTSTATUS (*)(PKSDEVICE device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(PKSDEVICE device, PIRP irp,
                                         PCM_RESOURCE_LIST translatedResourceList,
                                         PCM_RESOURCE_LIST untranslatedResourceList);
using PFNKSDEVICE = NTSTATUS (*)(PKSDEVICE device);
using PFNKSDEVICEIRP = NTSTATUS (*)(PKSDEVICE device, PIRP irp);
using PFNKSDEVICEIRPVOID = void (*)(PKSDEVICE device, PIRP irp);
using PFNKSDEVICEQUERYCAPABILITIES = NTSTATUS (*)(PKSDEVICE device, PIRP irp,
                                                  PDEVICE_CAPABILITIES capabilities);
using PFNKSDEVICEQUERYPOWER = NTSTATUS (*)(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo,
                                           DEVICE_POWER_STATE deviceFrom,
                                           SYSTEM_POWER_STATE systemTo,
                                           SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
using PFNKSDEVICESETPOWER = void (*)(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to,
                                     DEVICE_POWER_STATE from);

struct KSDEVICE_DISPATCH {
    PFNKSDEVICECREATE Add;
    PFNKSDEVICEPNPSTART Start;
    PFNKSDEVICE PostStart;
    PFNKSDEVICEIRP QueryStop;
    PFNKSDEVICEIRPVOID CancelStop;
    PFNKSDEVICEIRPVOID Stop;
    PFNKSDEVICEIRP QueryRemove;
    PFNKSDEVICEIRPVOID CancelRemove;
    PFNKSDEVICEIRPVOID Remove;
    PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
    PFNKSDEVICEIRPVOID SurpriseRemoval;
    PFNKSDEVICEQUERYPOWER QueryPower;
    PFNKSDEVICESETPOWER SetPower;
    PFNKSDEVICEIRP QueryInterface;
};
using PKSDEVICE_DISPATCH = KSDEVICE_DISPATCH*;

using PFNKSFILTERIRP = NTSTATUS (*)(PKSFILTER filter, PIRP irp);
using PFNKSFILTERPROCESS = NTSTATUS (*)(PKSFILTER filter, void* processPinsIndex);
using PFNKSFILTERVOID = NTSTATUS (*)(PKSFILTER filter);

struct KSFILTER_DISPATCH {
    PFNKSFILTERIRP Create;
    PFNKSFILTERIRP Close;
    PFNKSFILTERPROCESS Process;
    PFNKSFILTERVOID Reset;
};

using PFNKSPINIRP = NTSTATUS (*)(PKSPIN pin, PIRP irp);
using PFNKSPIN = NTSTATUS (*)(PKSPIN pin);
using PFNKSPINVOID = void (*)(PKSPIN pin);
// oldFormat is null when the pin is being created.
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(PKSPIN pin, PKSDATAFORMAT oldFormat,
                                           PKSMULTIPLE_ITEM oldAttributeList,
                                           const KSDATARANGE* dataRange,
                                           const KSATTRIBUTE_LIST* attributeRange);
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(PKSPIN pin, KSSTATE toState, KSSTATE fromState);

struct KSCLOCK_DISPATCH;
struct KSALLOCATOR_DISPATCH;

struct KSPIN_DISPATCH {
    PFNKSPINIRP Create;
    PFNKSPINIRP Close;
    PFNKSPIN Process;
    PFNKSPINVOID Reset;
    PFNKSPINSETDATAFORMAT SetDataFormat;
    PFNKSPINSETDEVICESTATE SetDeviceState;
    PFNKSPIN Connect;
    PFNKSPINVOID Disconnect;
    const KSCLOCK_DISPATCH* Clock;
    const KSALLOCATOR_DISPATCH* Allocator;
};

// Intersects a client's data range with one of the pin's matching ranges: writes the resulting
// format into data (dataBufferSize bytes) and its size into *dataSize. With a buffer of 0 bytes
// it answers STATUS_BUFFER_OVERFLOW with the size, with too small a buffer
// STATUS_BUFFER_TOO_SMALL, and without a match STATUS_NO_MATCH. context is the filter.
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID context, PIRP irp, PKSP_PIN pin,
                                             PKSDATARANGE dataRange, PKSDATARANGE matchingDataRange,
                                             ULONG dataBufferSize, PVOID data, PULONG dataSize);

struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    union {
        LONGLONG Reserved;
        struct {
            ULONG ConstrainedDataRangesCount;
            PKSDATARANGE* ConstrainedDataRanges;
        };
    };
};

// Pin flags.
constexpr ULONG KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
constexpr ULONG KSPIN_FLAG_ASYNCHRONOUS_PROCESSING = 0x00000008;
constexpr ULONG KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING = 0x00000010;
constexpr ULONG KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL = 0x00000020;
constexpr ULONG KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING = 0x00000040;
constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;

struct KSPIN_DESCRIPTOR_EX {
    const KSPIN_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR PinDescriptor;
    ULONG Flags;
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    PFNKSINTERSECTHANDLEREX IntersectHandler;
};
using PKSPIN_DESCRIPTOR_EX = KSPIN_DESCRIPTOR_EX*;
static_assert(sizeof(void*) != 8 || sizeof(KSPIN_DESCRIPTOR_EX) == 136);

struct KSNODE_DESCRIPTOR {
    const KSAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
#if INTPTR_MAX != INT64_MAX
    PVOID Alignment;
#endif
};
using PKSNODE_DESCRIPTOR = KSNODE_DESCRIPTOR*;

constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = 0xFFFFFFFF;
constexpr ULONG KSFILTER_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;

// PinDescriptorSize and NodeDescriptorSize are the strides of the two arrays (a driver may
// extend its descriptors); the layer refuses a factory whose strides are below the records'.
struct KSFILTER_DESCRIPTOR {
    const KSFILTER_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    ULONG Version;
    ULONG Flags;
    const GUID* ReferenceGuid;
    ULONG PinDescriptorsCount;
    ULONG PinDescriptorSize;
    const KSPIN_DESCRIPTOR_EX* PinDescriptors;
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG NodeDescriptorsCount;
    ULONG NodeDescriptorSize;
    const KSNODE_DESCRIPTOR* NodeDescriptors;
    ULONG ConnectionsCount;
    const KSTOPOLOGY_CONNECTION* Connections;
    const KSCOMPONENTID* ComponentId;
};
using PKSFILTER_DESCRIPTOR = KSFILTER_DESCRIPTOR*;

constexpr ULONG KSDEVICE_DESCRIPTOR_VERSION = 0x100;

// The device's descriptor: its dispatch table and the filters every device of the driver offers
// from the start (static factories, registered at add and enabled once the device has started).
struct KSDEVICE_DESCRIPTOR {
    const KSDEVICE_DISPATCH* Dispatch;
    ULONG FilterDescriptorsCount;
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
    ULONG Version;
    ULONG Flags;
};
using PKSDEVICE_DESCRIPTOR = KSDEVICE_DESCRIPTOR*;
