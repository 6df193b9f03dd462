// The kernel-streaming records that cross between a client and a filter: property, method and
// event requests, pin connections, data formats and ranges, stream headers, topology
// connections, component IDs, allocator framing and the control codes that carry them.
//
// Records without pointers have the same layout for 32-bit and 64-bit clients and are checked
// below. Records with a pointer or handle (KSEVENTDATA, KSPIN_CONNECT, KSSTREAM_HEADER) follow
// the build's pointer width; only 64-bit clients may send them (the layer refuses events, pin
// creation and streaming from a 32-bit handle).
#pragma once

#include "platform/base/IoControlCodes.h"
#include "platform/base/Types.h"

// Property, method and event requests: a set, an item of the set and what to do with it.
struct KSIDENTIFIER {
    union {
        struct {
            GUID Set;
            ULONG Id;
            ULONG Flags;
        };
        LONGLONG Alignment;
    };
};
using PKSIDENTIFIER = KSIDENTIFIER*;
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;
using KSMETHOD = KSIDENTIFIER;
using PKSMETHOD = KSMETHOD*;
using KSEVENT = KSIDENTIFIER;
using PKSEVENT = KSEVENT*;
static_assert(sizeof(KSIDENTIFIER) == 24);
static_assert(offsetof(KSIDENTIFIER, Id) == 16 && offsetof(KSIDENTIFIER, Flags) == 20);

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
// The request is a KSNODEPROPERTY (or KSP_NODE) addressed to a node of the filter.
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
constexpr ULONG KSEVENT_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSEVENT_TYPE_BASICSUPPORT = 0x00000200;

// A property of a node: the request header followed by the node's id.
struct KSNODEPROPERTY {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
using PKSNODEPROPERTY = KSNODEPROPERTY*;
using KSP_NODE = KSNODEPROPERTY;
using PKSP_NODE = KSP_NODE*;
static_assert(sizeof(KSNODEPROPERTY) == 32);

// A property of a pin type, asked of the filter.
struct KSP_PIN {
    KSPROPERTY Property;
    ULONG PinId;
    union {
        ULONG Reserved;
        ULONG Flags;
    };
};
using PKSP_PIN = KSP_PIN*;
static_assert(sizeof(KSP_PIN) == 32);

// The head of a variable list: Size counts the whole list in bytes, this header included.
struct KSMULTIPLE_ITEM {
    ULONG Size;
    ULONG Count;
};
using PKSMULTIPLE_ITEM = KSMULTIPLE_ITEM*;
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
};
static_assert(sizeof(KSPIN_CINSTANCES) == 8);

// The answer to a BASICSUPPORT request with room for it.
struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    ULONG DescriptionSize;
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40);
constexpr ULONG VT_ILLEGAL = 0xFFFF;

// Event enabling. With KSEVENTF_EVENT_HANDLE the record carries a user event that the filter
// sets when the event fires.
constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;
constexpr ULONG KSEVENTF_SEMAPHORE_HANDLE = 0x00000002;

struct KSEVENTDATA {
    ULONG NotificationType;
    union {
        struct {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        struct {
            HANDLE Semaphore;
            ULONG Reserved;
            LONG Adjustment;
        } SemaphoreHandle;
        struct {
            PVOID Unused;
            LONG_PTR Alignment[2];
        } Alignment;
    };
};
using PKSEVENTDATA = KSEVENTDATA*;
static_assert(sizeof(void*) != 8 || sizeof(KSEVENTDATA) == 32);

// Streaming states, in the order a pin walks through them.
enum KSSTATE : ULONG {
    KSSTATE_STOP = 0,
    KSSTATE_ACQUIRE = 1,
    KSSTATE_PAUSE = 2,
    KSSTATE_RUN = 3,
};
using PKSSTATE = KSSTATE*;

enum KSRESET : ULONG { KSRESET_BEGIN = 0, KSRESET_END = 1 };

enum KSPIN_DATAFLOW : ULONG { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };

enum KSPIN_COMMUNICATION : ULONG {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};

using KSPIN_INTERFACE = KSIDENTIFIER;
using PKSPIN_INTERFACE = KSPIN_INTERFACE*;
using KSPIN_MEDIUM = KSIDENTIFIER;
using PKSPIN_MEDIUM = KSPIN_MEDIUM*;

constexpr ULONG KSINTERFACE_STANDARD_STREAMING = 0;
constexpr ULONG KSINTERFACE_STANDARD_LOOPED_STREAMING = 1;
constexpr ULONG KSMEDIUM_TYPE_ANYINSTANCE = 0;

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};
constexpr ULONG KSPRIORITY_NORMAL = 0x40000000;

// A pin creation request: the record, then the KSDATAFORMAT the pin is to use (FormatSize bytes).
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    HANDLE PinToHandle;
    KSPRIORITY Priority;
};
using PKSPIN_CONNECT = KSPIN_CONNECT*;
static_assert(sizeof(void*) != 8 || sizeof(KSPIN_CONNECT) == 72);

// A data format, or a range of formats (the same head; a range is followed by type-specific
// bounds). FormatSize counts the whole record.
struct KSDATAFORMAT {
    union {
        struct {
            ULONG FormatSize;
            ULONG Flags;
            ULONG SampleSize;
            ULONG Reserved;
            GUID MajorFormat;
            GUID SubFormat;
            GUID Specifier;
        };
        LONGLONG Alignment;
    };
};
using PKSDATAFORMAT = KSDATAFORMAT*;
using KSDATARANGE = KSDATAFORMAT;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64);
static_assert(offsetof(KSDATAFORMAT, MajorFormat) == 16 &&
              offsetof(KSDATAFORMAT, SubFormat) == 32 && offsetof(KSDATAFORMAT, Specifier) == 48);

// Attributes follow a format with this flag; the layer passes none to drivers.
constexpr ULONG KSDATAFORMAT_ATTRIBUTES = 0x00000002;

struct KSATTRIBUTE_LIST;

// A presentation time: Time in units of Numerator / Denominator 100-ns units.
struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};
static_assert(sizeof(KSTIME) == 16);

// One frame of a stream request. The array of headers is the request's output buffer; Data
// points to FrameExtent bytes of the client's memory, of which DataUsed are valid (written by the
// filter for a read, by the client for a write).
struct KSSTREAM_HEADER {
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent;
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
#if INTPTR_MAX == INT64_MAX
    ULONG Reserved;
#endif
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;
static_assert(sizeof(void*) != 8 || sizeof(KSSTREAM_HEADER) == 56);
static_assert(offsetof(KSSTREAM_HEADER, Duration) == 24 &&
              offsetof(KSSTREAM_HEADER, FrameExtent) == 32 &&
              offsetof(KSSTREAM_HEADER, DataUsed) == 36 && offsetof(KSSTREAM_HEADER, Data) == 40);

constexpr ULONG KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_PREROLL = 0x00000002;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x00000004;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TYPECHANGED = 0x00000008;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY = 0x00000040;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE = 0x00000080;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA = 0x80000000;

// An edge of a filter's topology; KSFILTER_NODE stands for the filter itself (its pins).
struct KSTOPOLOGY_CONNECTION {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};
using PKSTOPOLOGY_CONNECTION = KSTOPOLOGY_CONNECTION*;
static_assert(sizeof(KSTOPOLOGY_CONNECTION) == 16);
constexpr ULONG KSFILTER_NODE = 0xFFFFFFFF;

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};
using PKSCOMPONENTID = KSCOMPONENTID*;
static_assert(sizeof(KSCOMPONENTID) == 72);

// Allocator framing of a pin: CountItems framing items follow the head.
struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
};
struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
};
struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
};
struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    union {
        ULONG FileAlignment;
        LONG FramePitch;
    };
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    KS_FRAMING_ITEM FramingItem[1];
};
using PKSALLOCATOR_FRAMING_EX = KSALLOCATOR_FRAMING_EX*;
static_assert(sizeof(KS_FRAMING_ITEM) == 88);
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112);

// Allocator framing item flags.
constexpr ULONG KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER = 0x00000001;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY = 0x00000002;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY = 0x80000000;

// A clock opened on a pin.
struct KSCLOCK_CREATE {
    ULONG CreateFlags;
};
using PKSCLOCK_CREATE = KSCLOCK_CREATE*;

// Control codes of kernel streaming (device type 0x2F, FILE_DEVICE_KS); all pass their buffers as
// METHOD_NEITHER does: the request in the input buffer, the data (or the stream headers) in the
// output buffer.
constexpr ULONG IOCTL_KS_PROPERTY = CTL_CODE(0x2F, 0x000, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_KS_ENABLE_EVENT = CTL_CODE(0x2F, 0x001, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_KS_DISABLE_EVENT = CTL_CODE(0x2F, 0x002, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_KS_METHOD = CTL_CODE(0x2F, 0x003, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_KS_WRITE_STREAM = CTL_CODE(0x2F, 0x004, METHOD_NEITHER, FILE_WRITE_ACCESS);
constexpr ULONG IOCTL_KS_READ_STREAM = CTL_CODE(0x2F, 0x005, METHOD_NEITHER, FILE_READ_ACCESS);
constexpr ULONG IOCTL_KS_RESET_STATE = CTL_CODE(0x2F, 0x006, METHOD_NEITHER, 0);
static_assert(IOCTL_KS_PROPERTY == 0x2F0003);

// The names under which a filter's file object opens a pin, and a pin's a clock. The name is
// followed by "\" and the creation record (KSPIN_CONNECT and format, or KSCLOCK_CREATE).
#define KSSTRING_Pin u"{146F1A80-4791-11D0-A5D6-28DB04C10000}"
#define KSSTRING_Clock u"{53172480-4791-11D0-A5D6-28DB04C10000}"

// Status codes of kernel streaming.
constexpr NTSTATUS STATUS_PROPSET_NOT_FOUND = static_cast<NTSTATUS>(0xC0000230);
