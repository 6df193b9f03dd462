/*
 * Builds the KS descriptors of an audio endpoint from its description and publishes a filter
 * factory with them. The construction goes from the inside out: data ranges, then pins that point
 * to them, then the filter descriptor that points to the pins, and last the factory and its
 * interface state. The descriptors link to memory owned by this object, so it has to live as long
 * as the KS factory and is attached to the factory's object bag. The endpoint kind, derived from
 * the description, decides the pin count, the nodes and their connections. Rates and channel
 * limits can be changed afterwards in place.
 */
#include "driver/AudioFilterFactory.h"

#include "driver/AudioCapturePin.h"
#include "driver/AudioFilter.h"
#include "driver/AudioRenderPin.h"
#include "driver/ControlFilter.h"
#include "driver/EndpointNames.h"
#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"

#include <cstring>

namespace {

constexpr ULONG kMinBits = 16;
constexpr ULONG kMaxBits = 32;
constexpr ULONG kSpdifBits = 16;

// The order matters: a bridge pin takes an interface count of 1 and so offers only the first
// entry.
const KSPIN_INTERFACE kStreamingInterfaces[] = {
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}},
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0}}},
};
const KSPIN_MEDIUM kMedium = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};

KSDATARANGE kBridgeRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                              KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}}};
const PKSDATARANGE kBridgeRanges[] = {&kBridgeRange};

// One item of non-paged kernel memory, 2 frames of 64 to 8192 bytes.
const KSALLOCATOR_FRAMING_EX kFraming = {
    1,
    0,
    {1, 1, 0},
    0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED,
      GUID_NULL,
      0,
      0,
      0x80000003,
      2,
      {0},
      0,
      {0, 0xFFFFFFFF, 1},
      {{64, 8192, 1}, 0, 0}}},
};

const GUID kCaptureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kRenderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

const KSNODE_DESCRIPTOR kCaptureNodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
// Node 0 is the DAC and node 1 the S/PDIF interface. An analogue render filter uses the same table
// with a count of 1 and so has only the DAC.
const KSNODE_DESCRIPTOR kRenderNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr},
                                          {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr}};

// Each entry reads: from node, from pin, to node, to pin. Here the sound enters at filter pin 1,
// the bridge, passes node 0 from its pin 1 to its pin 0, and leaves at filter pin 0, the streaming
// pin.
const KSTOPOLOGY_CONNECTION kCaptureConnections[] = {{KSFILTER_NODE, 1, 0, 1},
                                                     {0, 0, KSFILTER_NODE, 0}};
const KSTOPOLOGY_CONNECTION kRenderConnections[] = {{KSFILTER_NODE, 0, 0, 1},
                                                    {0, 0, KSFILTER_NODE, 1}};
// Filter pin 0 runs through node 0 and filter pin 1 through node 1, and both end at bridge pin 2.
const KSTOPOLOGY_CONNECTION kDigitalRenderConnections[] = {{KSFILTER_NODE, 0, 0, 1},
                                                           {0, 0, KSFILTER_NODE, 2},
                                                           {KSFILTER_NODE, 1, 1, 1},
                                                           {1, 0, KSFILTER_NODE, 2}};

// Bridge pin names before OS 6.0.
constexpr GUID kLineBridgeName = {
    0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
constexpr GUID kSpeakerBridgeName = {
    0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

// Callers rely on the zero fill: the Fill methods set only some members and leave others, such as
// a bridge pin's dispatch table, null.
template <class T>
T* AllocateZeroed(ULONG count) {
    const SIZE_T bytes = SIZE_T{count} * sizeof(T);
    auto* block = static_cast<T*>(ExAllocatePoolWithTag(NonPagedPool, bytes, AudioFactoryTag));
    if (block != nullptr)
        std::memset(static_cast<void*>(block), 0, bytes);
    return block;
}

void Free(void* block) {
    if (block != nullptr)
        ExFreePoolWithTag(block, AudioFactoryTag);
}

// Names that are equal up to the terminator match whatever follows it, and a name that fills all
// EndpointNameChars characters needs no terminator.
bool SameName(const WCHAR* a, const WCHAR* b) {
    for (ULONG i = 0; i < EndpointNameChars; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

} // namespace

AudioFilterFactory::AudioFilterFactory(KsDeviceContext* context,
                                       const EndpointDescription& description)
    : context(context), description(description) {}

AudioFilterFactory::~AudioFilterFactory() {
    FreeRangeList(captureRanges);
    FreeRangeList(renderRanges);
    FreeRangeList(spdifRanges);
    Free(pinDescriptors);
    Free(filterDescriptor);
}

// Only the digital kind gets a result of its own. A mixed endpoint counts as analogue even with
// its digital flag set; FillBridgePin looks at that flag for the pin category instead.
LONG AudioFilterFactory::GetEndpointKind(const EndpointDescription& d) {
    if (d.kind == EndpointKindDigital)
        return d.capture ? KindDigitalCapture : KindDigitalRender;
    if (d.kind == EndpointKindLine || d.kind == EndpointKindMixed)
        return d.capture ? KindAnalogCapture : KindAnalogRender;
    // Any other kind is analogue, in the description's direction.
    return d.capture ? KindAnalogCapture : KindAnalogRender;
}

bool AudioFilterFactory::IsCaptureSidePin(LONG kind, ULONG pinId) {
    return (kind == KindAnalogCapture || kind == KindDigitalCapture) && pinId <= 1;
}

// The bridge is the last pin, in step with pinCount - 1 in BuildPinDescriptors: index 2 of three
// pins for digital render, index 1 of two otherwise.
bool AudioFilterFactory::IsBridgePin(LONG kind, ULONG pinId) {
    return kind == KindDigitalRender ? pinId == 2 : pinId == 1;
}

bool AudioFilterFactory::IsPassThroughPin(LONG kind, ULONG pinId) {
    return kind == KindDigitalRender && pinId == PassThroughPinId;
}

// Rates and channel count are left out, so an endpoint still matches after SetRateRange or
// SetChannelCount. The category is compared by GUID value, and a missing one on either side never
// matches.
bool AudioFilterFactory::Matches(const EndpointDescription& other) const {
    return SameName(description.name, other.name) && description.kind == other.kind &&
           description.primary == other.primary && description.capture == other.capture &&
           description.digital == other.digital && description.category != nullptr &&
           other.category != nullptr && *description.category == *other.category;
}

// Writes into the same ranges that the pin descriptors already point to, so no descriptor has to
// be rebuilt.
void AudioFilterFactory::SetRateRange(ULONG lowest, ULONG highest) {
    description.lowestRate = lowest;
    description.highestRate = highest;
    for (RangeList* list : {&captureRanges, &renderRanges, &spdifRanges}) {
        for (ULONG i = 0; i < list->count; ++i) {
            list->ranges[i].MinimumSampleFrequency = lowest;
            list->ranges[i].MaximumSampleFrequency = highest;
        }
    }
}

void AudioFilterFactory::SetChannelCount(ULONG count) {
    description.channelCount = count;
    for (RangeList* list : {&captureRanges, &renderRanges, &spdifRanges}) {
        for (ULONG i = 0; i < list->count; ++i)
            list->ranges[i].MaximumChannels = count;
    }
}

NTSTATUS AudioFilterFactory::BuildRangeList(RangeList& list, const GUID* const* subFormats,
                                            const GUID* const* specifiers, ULONG count,
                                            ULONG minBits, ULONG maxBits) {
    // If one of the two allocations fails, the other stays in the list for the destructor to free.
    // The count is set only when both exist, because other methods use it to walk the ranges.
    list.ranges = AllocateZeroed<KSDATARANGE_AUDIO>(count);
    list.table = AllocateZeroed<PKSDATARANGE>(count);
    if (list.ranges == nullptr || list.table == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    list.count = count;
    for (ULONG i = 0; i < count; ++i) {
        KSDATARANGE_AUDIO& range = list.ranges[i];
        // The full audio size tells a reader that the audio fields follow the generic header; the
        // table filled below hands out pointers to that header only.
        range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
        range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        range.DataRange.SubFormat = *subFormats[i];
        range.DataRange.Specifier = *specifiers[i];
        range.MaximumChannels = description.channelCount;
        range.MinimumBitsPerSample = minBits;
        range.MaximumBitsPerSample = maxBits;
        range.MinimumSampleFrequency = description.lowestRate;
        range.MaximumSampleFrequency = description.highestRate;
        list.table[i] = &range.DataRange;
    }
    return STATUS_SUCCESS;
}

void AudioFilterFactory::FreeRangeList(RangeList& list) {
    Free(list.ranges);
    Free(list.table);
    list = {};
}

// Entries with the same index form one range, so each subformat is listed once per specifier.
// Capture and analogue render get two PCM ranges; digital render gets these and four compressed
// ones, fixed at 16 bits, for the pass-through pin.
NTSTATUS AudioFilterFactory::BuildDataRanges() {
    const GUID* pcm[] = {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SUBTYPE_PCM};
    const GUID* pcmSpecifiers[] = {&KSDATAFORMAT_SPECIFIER_WAVEFORMATEX,
                                   &KSDATAFORMAT_SPECIFIER_DSOUND};
    const LONG kind = Kind();
    if (kind == KindAnalogCapture || kind == KindDigitalCapture)
        return BuildRangeList(captureRanges, pcm, pcmSpecifiers, 2, kMinBits, kMaxBits);
    NTSTATUS status = BuildRangeList(renderRanges, pcm, pcmSpecifiers, 2, kMinBits, kMaxBits);
    if (!NT_SUCCESS(status) || kind != KindDigitalRender)
        return status;
    const GUID* spdif[] = {&KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
                           &KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, &KSDATAFORMAT_SUBTYPE_WMA_SPDIF,
                           &KSDATAFORMAT_SUBTYPE_WMA_SPDIF};
    const GUID* spdifSpecifiers[] = {
        &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, &KSDATAFORMAT_SPECIFIER_DSOUND,
        &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, &KSDATAFORMAT_SPECIFIER_DSOUND};
    return BuildRangeList(spdifRanges, spdif, spdifSpecifiers, 4, kSpdifBits, kSpdifBits);
}

void AudioFilterFactory::FillStreamingPin(KSPIN_DESCRIPTOR_EX& pin, bool capture,
                                          const RangeList& ranges) {
    pin.Dispatch = capture ? &AudioCapturePin::Dispatch : &AudioRenderPin::Dispatch;
    pin.AutomationTable = &AudioPinBase::Automation;
    pin.PinDescriptor.InterfacesCount = 2;
    pin.PinDescriptor.Interfaces = kStreamingInterfaces;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = &kMedium;
    pin.PinDescriptor.DataRangesCount = ranges.count;
    pin.PinDescriptor.DataRanges = ranges.table;
    pin.PinDescriptor.DataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
    pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
    pin.PinDescriptor.Name = nullptr;
    // Capture pins keep KS from starting processing when a frame arrives; AudioCapturePin asks for
    // it itself, from its timer and after each period.
    pin.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING |
                (capture ? KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING : 0);
    pin.InstancesPossible = 1;
    pin.InstancesNecessary = 0;
    pin.AllocatorFraming = &kFraming;
    pin.IntersectHandler = AudioPinBase::IntersectHandler;
}

void AudioFilterFactory::FillBridgePin(KSPIN_DESCRIPTOR_EX& pin, bool captureSide) {
    pin.PinDescriptor.InterfacesCount = 1;
    pin.PinDescriptor.Interfaces = kStreamingInterfaces;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = &kMedium;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = kBridgeRanges;
    pin.PinDescriptor.DataFlow = captureSide ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    if (description.osVersion < NTDDI_VISTA) {
        pin.PinDescriptor.Category = captureSide ? &KSNODETYPE_LINE_CONNECTOR : &KSNODETYPE_SPEAKER;
        pin.PinDescriptor.Name = captureSide ? &kLineBridgeName : &kSpeakerBridgeName;
        return;
    }
    pin.PinDescriptor.Name = description.category;
    if (captureSide) {
        pin.PinDescriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
    } else if (description.primary) {
        pin.PinDescriptor.Category = &KSNODETYPE_SPEAKER;
    } else {
        // Reached only by endpoints that are not primary, so a primary digital one is still
        // presented as a speaker. A mixed endpoint counts as digital here when its flag is set.
        const bool digital = description.kind == EndpointKindDigital ||
                             (description.kind == EndpointKindMixed && description.digital);
        pin.PinDescriptor.Category =
            digital ? &KSNODETYPE_SPDIF_INTERFACE : &KSNODETYPE_LINE_CONNECTOR;
    }
}

NTSTATUS AudioFilterFactory::BuildPinDescriptors() {
    NTSTATUS status = BuildDataRanges();
    if (!NT_SUCCESS(status))
        return status;
    const LONG kind = Kind();
    pinCount = kind == KindDigitalRender ? 3 : 2;
    pinDescriptors = AllocateZeroed<KSPIN_DESCRIPTOR_EX>(pinCount);
    if (pinDescriptors == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const bool capture = kind == KindAnalogCapture || kind == KindDigitalCapture;
    FillStreamingPin(pinDescriptors[0], capture, capture ? captureRanges : renderRanges);
    // The array index used here and the filter pin 1 in kDigitalRenderConnections both refer to
    // the pass-through pin, so they have to agree.
    if (kind == KindDigitalRender)
        FillStreamingPin(pinDescriptors[PassThroughPinId], false, spdifRanges);
    FillBridgePin(pinDescriptors[pinCount - 1], capture);
    return STATUS_SUCCESS;
}

NTSTATUS AudioFilterFactory::BuildFilterDescriptor() {
    NTSTATUS status = BuildPinDescriptors();
    if (!NT_SUCCESS(status))
        return status;
    filterDescriptor = AllocateZeroed<KSFILTER_DESCRIPTOR>(1);
    if (filterDescriptor == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const LONG kind = Kind();
    const bool capture = kind == KindAnalogCapture || kind == KindDigitalCapture;
    KSFILTER_DESCRIPTOR& d = *filterDescriptor;
    d.Dispatch = &AudioFilter::Dispatch;
    d.AutomationTable = &AudioFilter::Automation;
    d.Version = KSFILTER_DESCRIPTOR_VERSION;
    d.Flags = 0;
    // The mark by which AudioFactoryOf tells these factories from others before it casts their
    // context.
    d.ReferenceGuid = &AudioFactoryReferenceGuid;
    d.PinDescriptorsCount = pinCount;
    d.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    d.PinDescriptors = pinDescriptors;
    d.CategoriesCount = 2;
    d.Categories = capture ? kCaptureCategories : kRenderCategories;
    d.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    if (capture) {
        // The node and connection counts in these branches are literals and must follow any change
        // to the tables.
        d.NodeDescriptorsCount = 1;
        d.NodeDescriptors = kCaptureNodes;
        d.ConnectionsCount = 2;
        d.Connections = kCaptureConnections;
    } else if (kind == KindDigitalRender) {
        d.NodeDescriptorsCount = 2;
        d.NodeDescriptors = kRenderNodes;
        d.ConnectionsCount = 4;
        d.Connections = kDigitalRenderConnections;
    } else {
        d.NodeDescriptorsCount = 1;
        d.NodeDescriptors = kRenderNodes;
        d.ConnectionsCount = 2;
        d.Connections = kRenderConnections;
    }
    d.ComponentId = &ControlFilter::ComponentId;
    return STATUS_SUCCESS;
}

HRESULT AudioFilterFactory::Create() {
    // Whatever was built before a failure is freed by the destructor, as CreateAudioFilterFactory
    // deletes the object on any result but S_OK.
    if (!NT_SUCCESS(BuildFilterDescriptor()))
        return E_FAIL;
    WCHAR reference[ReferenceStringChars];
    MakeReferenceString(description.name, reference);
    PKSDEVICE device = context->KsDevice();
    PKSFILTERFACTORY created = nullptr;
    const NTSTATUS status =
        KsCreateFilterFactory(device->FunctionalDeviceObject, filterDescriptor, reference, nullptr,
                              KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &created);
    if (created == nullptr)
        return E_FAIL;
    bool attached = false;
    if (NT_SUCCESS(status)) {
        WriteInterfaceRegistryValues(created, description.name);
        factory = created;
        // A failure to set the state is not fatal: the factory stays, with enabled left as it was.
        if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(created, description.enable)))
            enabled = description.enable != 0;
        // Success leaves this object's lifetime to the factory's bag, which is why the caller does
        // not delete it then.
        attached = NT_SUCCESS(AttachToObjectBag(created, this));
    }
    if (attached)
        return S_OK;
    // The factory cannot outlive this context, which holds its descriptor.
    factory = nullptr;
    // The interface is switched off first so that clients stop finding it. The create items then
    // go while the device is held, and only after that does the caller delete this object with the
    // descriptors.
    KsFilterFactorySetDeviceClassesState(created, FALSE);
    KsAcquireDevice(device);
    KsFreeObjectCreateItemsByContext(
        *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension), created);
    KsReleaseDevice(device);
    return E_FAIL;
}

// Returns null for a factory of another kind. The GUID test must precede the cast, since another
// factory's context need not be an AudioFilterFactory.
AudioFilterFactory* AudioFactoryOf(PKSFILTERFACTORY factory) {
    if (factory == nullptr || factory->FilterDescriptor == nullptr ||
        factory->FilterDescriptor->ReferenceGuid == nullptr ||
        *factory->FilterDescriptor->ReferenceGuid != AudioFactoryReferenceGuid)
        return nullptr;
    return static_cast<AudioFilterFactory*>(factory->Context);
}

HRESULT CreateAudioFilterFactory(KsDeviceContext* context, const EndpointDescription& description) {
    // An endpoint without channels gets no factory and still reports success, so S_OK alone does
    // not prove that one exists.
    if (description.channelCount == 0)
        return S_OK;
    auto* factory = new AudioFilterFactory(context, description);
    if (factory == nullptr)
        return E_FAIL;
    const HRESULT result = factory->Create();
    if (result != S_OK)
        delete factory;
    return result;
}
