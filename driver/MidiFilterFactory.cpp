/*
 * Builds the KS descriptors for one of three kinds of MIDI filter (input, output or both) and
 * creates a filter factory from them. CreateMidiFilterFactory makes the object and calls Create,
 * which builds the descriptors, looks up the port's name, creates the KS factory, hands the object
 * to that factory's bag and only then enables its interfaces. The constant tables are shared,
 * while the pin and filter descriptors are pool memory owned by the object and must live as long
 * as the factory. Layouts, connections and counts are separate tables that have to agree on pin
 * and node numbers.
 */
#include "driver/MidiFilterFactory.h"

#include "driver/ControlFilter.h"
#include "driver/EndpointNames.h"
#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"
#include "driver/MidiCapturePin.h"
#include "driver/MidiFilter.h"
#include "driver/MidiRenderPin.h"

#include <cstring>

namespace {

// Marks MIDI factories among the driver's (audio factories have ...893).
constexpr GUID kMidiReferenceGuid = {
    0x456DC892, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};

// KS checks a request against the minimum sizes in these items before it calls a handler, so the
// handlers copy their data without checking lengths themselves.
const KSPROPERTY_ITEM kSynthClockItems[] = {
    {KSPROPERTY_SYNTH_MASTERCLOCK, MidiFilter::GetSynthMasterClockHandler, sizeof(KSPROPERTY) + 8,
     sizeof(ULONG64), MidiFilter::SetSynthMasterClockHandler, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kFilterSets[] = {
    {&KSPROPSETID_SynthClock, 1, kSynthClockItems, 0, nullptr},
};
const KSAUTOMATION_TABLE kFilterAutomation = {
    1,       sizeof(KSPROPERTY_ITEM), kFilterSets, 0, 0, nullptr, 0, 0, nullptr,
#if INTPTR_MAX == INT64_MAX
    nullptr,
#endif
};

constexpr ULONG kNodeRequest = sizeof(KSNODEPROPERTY);
// The port-parameters item needs the longest request, because its handler reads a SYNTH_PORTPARAMS
// behind the KSNODEPROPERTY. With a smaller minimum it would read past the end of a short request.
// The channel-groups item uses one handler for get and set.
const KSPROPERTY_ITEM kSynthItems[] = {
    {KSPROPERTY_SYNTH_CAPS, MidiFilter::GetSynthCapsHandler, kNodeRequest, sizeof(SYNTHCAPS),
     nullptr, nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_PORTPARAMETERS, MidiFilter::GetSynthPortParametersHandler,
     kNodeRequest + sizeof(SYNTH_PORTPARAMS), sizeof(SYNTH_PORTPARAMS), nullptr, nullptr, 0,
     nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_CHANNELGROUPS, MidiFilter::SynthChannelGroupsHandler, kNodeRequest,
     sizeof(ULONG), MidiFilter::SynthChannelGroupsHandler, nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_LATENCYCLOCK, MidiFilter::GetSynthLatencyClockHandler, kNodeRequest,
     sizeof(ULONG64), nullptr, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kNodeSets[] = {
    {&KSPROPSETID_Synth, sizeof(kSynthItems) / sizeof(kSynthItems[0]), kSynthItems, 0, nullptr},
};
const KSAUTOMATION_TABLE kNodeAutomation = {
    1,       sizeof(KSPROPERTY_ITEM), kNodeSets, 0, 0, nullptr, 0, 0, nullptr,
#if INTPTR_MAX == INT64_MAX
    nullptr,
#endif
};

// Both nodes share one automation table, so a handler can tell them apart only by the request's
// NodeId. Filters with a single node use just the first entry, as the node count in kKinds
// decides.
const KSNODE_DESCRIPTOR kNodes[] = {
    {&kNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
    {&kNodeAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
};

// Stands for the filter itself in a connection, so that the number after it is a filter pin and
// not a node's pin.
constexpr ULONG F = KSFILTER_NODE;
// Each entry reads from node, from pin, to node, to pin. For input, filter pin 0 feeds node 0 at
// its pin 1, and the node's pin 0 feeds filter pin 1. For output, filter pin 0 goes straight to
// pin 2, while pin 1 reaches pin 2 through node 0.
const KSTOPOLOGY_CONNECTION kInputConnections[] = {{F, 0, 0, 1}, {0, 0, F, 1}};
const KSTOPOLOGY_CONNECTION kOutputConnections[] = {{F, 0, F, 2}, {F, 1, 0, 1}, {0, 0, F, 2}};
// The first three connections equal the output kind's. The input path moves behind them, from
// filter pins 0 and 1 to pins 3 and 4 and from node 0 to node 1.
const KSTOPOLOGY_CONNECTION kBothConnections[] = {
    {F, 0, F, 2}, {F, 1, 0, 1}, {0, 0, F, 2}, {F, 3, 1, 1}, {1, 0, F, 4}};

const GUID kInputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kOutputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
const GUID kBothCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER};

// What a filter descriptor needs beyond its pins, one row per kind. The counts are written by hand
// and must match the arrays, since KS reads that many entries.
struct KindTables {
    const GUID* categories;
    ULONG categoryCount;
    ULONG nodeCount;
    const KSTOPOLOGY_CONNECTION* connections;
    ULONG connectionCount;
};
// Indexed by kind, so the rows must stay in the order of the kind values, as in kLayouts.
const KindTables kKinds[] = {
    {kInputCategories, 2, 1, kInputConnections, 2},
    {kOutputCategories, 2, 1, kOutputConnections, 3},
    {kBothCategories, 3, 2, kBothConnections, 5},
};

// A row holds the pin count and then the pin numbers, with NoMidiPort for pins the kind lacks. The
// numbers index the descriptor array and are also the filter pins in the connection tables, so
// change both together. They must cover 0 to count - 1 without gaps, or a descriptor would stay
// unwritten.
const MidiFilterFactory::PinLayout kLayouts[] = {
    {2, NoMidiPort, NoMidiPort, NoMidiPort, 0, 1},
    {3, 0, 1, 2, NoMidiPort, NoMidiPort},
    {5, 0, 1, 2, 3, 4},
};

// There is no process or reset routine for the whole filter, because the streaming pins process
// their data through their own dispatch tables.
const KSFILTER_DISPATCH kFilterDispatch = {MidiFilter::DispatchCreate, MidiFilter::DispatchClose,
                                           nullptr, nullptr};

const KSPIN_INTERFACE kInterface = {
    {{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};
const KSPIN_MEDIUM kMedium = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};

// One framing item whose smallest and largest frame size are both `bytes`, so the size is fixed.
// The memory is nonpaged because the pins process frames at DISPATCH_LEVEL, where a page fault
// cannot be served.
constexpr KSALLOCATOR_FRAMING_EX Framing(ULONG frames, ULONG bytes) {
    return {1,
            0,
            {1, 1, 0},
            0,
            {{KSMEMORY_TYPE_KERNEL_NONPAGED,
              GUID_NULL,
              0,
              0,
              0x80000003,
              frames,
              {0},
              0,
              {0, 0xFFFFFFFF, 1},
              {{bytes, bytes, 1}, 0, 0}}}};
}
const KSALLOCATOR_FRAMING_EX kRenderFraming = Framing(2, MidiFilterFactory::RenderFrameBytes);
const KSALLOCATOR_FRAMING_EX kCaptureFraming = Framing(0, MidiFilterFactory::CaptureFrameBytes);

constexpr KSDATARANGE_MUSIC MusicRange(const GUID& subFormat) {
    return {{{{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, subFormat,
               KSDATAFORMAT_SPECIFIER_NONE}}},
            KSMUSIC_TECHNOLOGY_PORT,
            0,
            0,
            0xFFFF};
}

// The descriptors take non-const KSDATARANGE pointers. A music range begins with a KSDATARANGE, so
// its address serves as one, and its FormatSize tells readers how long the range really is.
PKSDATARANGE Range(const void* range) {
    return const_cast<PKSDATARANGE>(static_cast<const KSDATARANGE*>(range));
}
const PKSDATARANGE kMidiRanges[] = {Range(&MidiFilterFactory::MidiRange)};
const PKSDATARANGE kDirectMusicRanges[] = {Range(&MidiFilterFactory::DirectMusicRange)};
// Capture offers both formats on one pin, whereas rendering has a separate pin for each.
const PKSDATARANGE kCaptureRanges[] = {Range(&MidiFilterFactory::MidiRange),
                                       Range(&MidiFilterFactory::DirectMusicRange)};
const PKSDATARANGE kBridgeRanges[] = {Range(&MidiFilterFactory::BridgeRange)};

// Processing runs at DISPATCH_LEVEL, so the pins' process routines must not wait or touch paged
// memory.
constexpr ULONG kStreamingPinFlags =
    KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING;

KSPIN_DESCRIPTOR_EX StreamingPin(const KSPIN_DISPATCH* dispatch, const PKSDATARANGE* ranges,
                                 ULONG rangeCount, KSPIN_DATAFLOW flow, const GUID* name,
                                 const KSALLOCATOR_FRAMING_EX* framing) {
    // Zeroed first, so fields not set below are null or 0. The complete value is returned and
    // overwrites a raw slot in the pool array.
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = dispatch;
    pin.PinDescriptor.InterfacesCount = 1;
    pin.PinDescriptor.Interfaces = &kInterface;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = &kMedium;
    pin.PinDescriptor.DataRangesCount = rangeCount;
    pin.PinDescriptor.DataRanges = ranges;
    pin.PinDescriptor.DataFlow = flow;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
    pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
    pin.PinDescriptor.Name = name;
    pin.Flags = kStreamingPinFlags;
    pin.InstancesPossible = 4;
    pin.AllocatorFraming = framing;
    pin.IntersectHandler = MidiPinBase::IntersectDataFormat;
    return pin;
}

// The far end of a streaming path inside the filter. With KSPIN_COMMUNICATION_NONE, no client can
// connect to it; it has no dispatch table and the instance count stays 0, so it serves only the
// topology.
KSPIN_DESCRIPTOR_EX BridgePin(KSPIN_DATAFLOW flow) {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.PinDescriptor.InterfacesCount = 1;
    pin.PinDescriptor.Interfaces = &kInterface;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = &kMedium;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = kBridgeRanges;
    pin.PinDescriptor.DataFlow = flow;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
    return pin;
}

} // namespace

const KSDATARANGE_MUSIC MidiFilterFactory::MidiRange = MusicRange(KSDATAFORMAT_SUBTYPE_MIDI);
const KSDATARANGE_MUSIC MidiFilterFactory::DirectMusicRange =
    MusicRange(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
const KSDATARANGE MidiFilterFactory::BridgeRange = {
    {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI_BUS,
      KSDATAFORMAT_SPECIFIER_NONE}}};

const MidiFilterFactory::PinLayout& MidiFilterFactory::Layout(ULONG kind) {
    // A kind beyond the last gets the both-ways row instead of an index past the table.
    // BuildFilterDescriptor has turned such kinds away before this matters there.
    return kLayouts[kind <= MidiBothWays ? kind : MidiBothWays];
}

MidiFilterFactory::MidiFilterFactory(ULONG input, ULONG output)
    : inputIndex(input), outputIndex(output) {}

// Runs either when Create failed or when the factory's bag lets the object go. A failed Create may
// have built nothing, hence the null checks.
MidiFilterFactory::~MidiFilterFactory() {
    if (pinDescriptors != nullptr)
        ExFreePoolWithTag(pinDescriptors, MidiFactoryTag);
    if (filterDescriptor != nullptr)
        ExFreePoolWithTag(filterDescriptor, MidiFactoryTag);
}

HRESULT MidiFilterFactory::BuildPinDescriptors(ULONG kind) {
    const PinLayout& layout = Layout(kind);
    // This memory is not zeroed, so every slot has to be assigned below. The output layout, for
    // example, has count 3 and writes slots 0, 1 and 2.
    auto* pins = static_cast<KSPIN_DESCRIPTOR_EX*>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(KSPIN_DESCRIPTOR_EX) * layout.count, MidiFactoryTag));
    if (pins == nullptr)
        return E_FAIL;
    if (layout.musicRender != NoMidiPort) {
        pins[layout.musicRender] =
            StreamingPin(&MidiRenderPin::Dispatch, kMidiRanges, 1, KSPIN_DATAFLOW_IN,
                         &KSPINNAME_MIDI_OUT, &kRenderFraming);
        pins[layout.dmusicRender] =
            StreamingPin(&MidiRenderPin::Dispatch, kDirectMusicRanges, 1, KSPIN_DATAFLOW_IN,
                         &KSPINNAME_DMUSIC_OUT, &kRenderFraming);
        pins[layout.renderBridge] = BridgePin(KSPIN_DATAFLOW_OUT);
    }
    if (layout.capture != NoMidiPort) {
        pins[layout.captureBridge] = BridgePin(KSPIN_DATAFLOW_IN);
        pins[layout.capture] =
            StreamingPin(&MidiCapturePin::Dispatch, kCaptureRanges, 2, KSPIN_DATAFLOW_OUT,
                         &KSPINNAME_MIDI_IN, &kCaptureFraming);
    }
    // Nothing can fail after the allocation, so the members are set together and the destructor
    // takes over the memory.
    pinDescriptors = pins;
    pinCount = layout.count;
    return S_OK;
}

HRESULT MidiFilterFactory::BuildFilterDescriptor(ULONG kind) {
    // A second build would lose the pointers to the first descriptors, which a factory may be
    // using. A larger kind would index past kKinds.
    if (filterDescriptor != nullptr || kind > MidiBothWays)
        return E_FAIL;
    auto* descriptor = static_cast<KSFILTER_DESCRIPTOR*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(KSFILTER_DESCRIPTOR), MidiFactoryTag));
    if (descriptor == nullptr)
        return E_FAIL;
    // The pins come second, so when they fail only the local descriptor has to be freed and the
    // object still holds nothing.
    if (BuildPinDescriptors(kind) != S_OK) {
        ExFreePoolWithTag(descriptor, MidiFactoryTag);
        return E_FAIL;
    }
    const KindTables& tables = kKinds[kind];
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->Dispatch = &kFilterDispatch;
    descriptor->AutomationTable = &kFilterAutomation;
    descriptor->Version = KSFILTER_DESCRIPTOR_VERSION;
    descriptor->Flags = 0;
    descriptor->ReferenceGuid = &kMidiReferenceGuid;
    descriptor->PinDescriptorsCount = pinCount;
    descriptor->PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    descriptor->PinDescriptors = pinDescriptors;
    descriptor->CategoriesCount = tables.categoryCount;
    descriptor->Categories = tables.categories;
    descriptor->NodeDescriptorsCount = tables.nodeCount;
    descriptor->NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    descriptor->NodeDescriptors = kNodes;
    descriptor->ConnectionsCount = tables.connectionCount;
    descriptor->Connections = tables.connections;
    descriptor->ComponentId = ControlFilter::Descriptor.ComponentId;
    filterDescriptor = descriptor;
    return S_OK;
}

HRESULT MidiFilterFactory::Create(KsDeviceContext* context, ULONG kind) {
    if (context == nullptr || context->MidiClients() == nullptr)
        return E_FAIL;
    // The name found below is borrowed from this list, so the list must stay alive until the
    // registry values are written.
    MidiConfig ports;
    context->MidiClients()->GetPortList(&ports);
    if (BuildFilterDescriptor(kind) != S_OK)
        return E_FAIL;
    const WCHAR* name = nullptr;
    // A filter with both directions is named after its output port; its input index plays no part
    // in the name. An index past the current port list leaves the name null and ends the call, and
    // the destructor then frees the descriptors.
    if (kind == MidiInputOnly) {
        if (inputIndex < ports.inputCount && ports.inputNames != nullptr)
            name = ports.inputNames[inputIndex];
    } else if (outputIndex < ports.outputCount && ports.outputNames != nullptr) {
        name = ports.outputNames[outputIndex];
    }
    if (name == nullptr)
        return E_FAIL;
    WCHAR reference[ReferenceStringChars];
    MakeReferenceString(name, reference);
    PKSFILTERFACTORY created = nullptr;
    const NTSTATUS status =
        KsCreateFilterFactory(context->GetFunctionalDeviceObject(), filterDescriptor, reference,
                              nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &created);
    if (created == nullptr || !NT_SUCCESS(status))
        return E_FAIL;
    // Written while the interfaces are still disabled, so that clients told of their arrival find
    // the values in place.
    WriteInterfaceRegistryValues(created, name);
    // The factory refers to this object's descriptors: it is handed to the factory's bag before
    // the factory is offered, and a factory that cannot take it is withdrawn.
    if (!NT_SUCCESS(AttachToObjectBag(created, this))) {
        PKSDEVICE device = context->KsDevice();
        KsAcquireDevice(device);
        // Removes the create items that lead to the new factory, so that no filter can be opened
        // on descriptors the caller is about to free. The device mutex must be held for this.
        KsFreeObjectCreateItemsByContext(
            *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension),
            created);
        KsReleaseDevice(device);
        return E_FAIL;
    }
    // From here on the bag owns this object, so no step below may fail: CreateMidiFilterFactory
    // would delete what the bag frees later.
    factory = created;
    KsFilterFactorySetDeviceClassesState(created, TRUE);
    return S_OK;
}

// Returns null when neither direction has a port or when any step fails. A returned object belongs
// to the KS factory's bag, so the caller must not delete it.
MidiFilterFactory* CreateMidiFilterFactory(KsDeviceContext* context, ULONG kind, ULONG input,
                                           ULONG output) {
    if (input == NoMidiPort && output == NoMidiPort)
        return nullptr;
    auto* factory = new MidiFilterFactory(input, output);
    if (factory == nullptr)
        return nullptr;
    if (factory->Create(context, kind) != S_OK) {
        // Create fails only before the bag has taken the object, so it is still ours to delete,
        // and its descriptors go with it.
        delete factory;
        return nullptr;
    }
    return factory;
}
