/*
 * Answers the standard pin, topology, connection and stream properties for filters and pins.
 * Constant tables tie each property id to its handlers and minimum sizes, and two accessors expose
 * them as automation tables. A handler finds its filter or pin from the IRP, reads the descriptors
 * or the live object, and replies either with a fixed-size value or through the shared size
 * protocol. Changes to a pin's state or format are made while holding the parent filter's control.
 */
#include "platform/ks/KsAutomation.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsPin.h"

namespace ks {

namespace {

constexpr ULONG Align8(ULONG bytes) {
    // Rounds up to the next multiple of 8: 82 becomes 88, and 88 stays 88.
    return (bytes + 7) & ~7u;
}

Filter& FilterOf(PIRP irp) {
    return *AsFilter(HeaderOf(KsGetFilterFromIrp(irp)));
}

Pin& PinOf(PIRP irp) {
    return *AsPin(HeaderOf(KsGetPinFromIrp(irp)));
}

// The descriptor of the KSP_PIN's pin, or null for an id beyond the filter's pins.
const KSPIN_DESCRIPTOR_EX* RequestedPin(PIRP irp, PKSIDENTIFIER request) {
    const KSFILTER_DESCRIPTOR& descriptor = FilterOf(irp).Descriptor();
    ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
    return pinId < descriptor.PinDescriptorsCount ? PinDescriptorAt(descriptor, pinId) : nullptr;
}

// The length is not checked here, so an item whose handler uses this must declare a minimum data
// size of at least a ULONG, as the tables below do.
NTSTATUS PutUlong(PIRP irp, PVOID data, ULONG value) {
    std::memcpy(data, &value, sizeof value);
    irp->IoStatus.Information = sizeof value;
    return STATUS_SUCCESS;
}

// A property request carries its identifier in the input buffer and its value in the output
// buffer, for sets as well as gets. This is therefore the length of the value in both directions.
ULONG DataLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

ULONG RequestLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

// Writes a KSMULTIPLE_ITEM of `count` elements (each `elementSize(i)` bytes at 8-byte strides
// when `aligned`) through the size protocol.
template <class Size, class Write>
NTSTATUS MultipleItem(PIRP irp, PVOID data, ULONG count, bool aligned, Size elementSize,
                      Write write) {
    // The total includes the header and any padding: aligned elements of 82 and 64 bytes need 8 +
    // 88 + 64 = 160 bytes.
    ULONG total = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < count; ++i)
        total += aligned ? Align8(elementSize(i)) : elementSize(i);
    // A size query or a short buffer ends here, before data is touched.
    NTSTATUS status = SizeReply(irp, total, DataLength(irp));
    if (status != STATUS_SUCCESS)
        return status;
    auto* bytes = static_cast<BYTE*>(data);
    // Clearing the whole block first keeps the padding between aligned elements from carrying
    // stale bytes to the caller.
    std::memset(bytes, 0, total);
    KSMULTIPLE_ITEM head{total, count};
    std::memcpy(bytes, &head, sizeof head);
    ULONG offset = sizeof head;
    // The steps must match those of the sizing loop above, or the writes would run past the size
    // that was checked.
    for (ULONG i = 0; i < count; ++i) {
        write(i, bytes + offset);
        offset += aligned ? Align8(elementSize(i)) : elementSize(i);
    }
    return STATUS_SUCCESS;
}

NTSTATUS PinCTypes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return PutUlong(irp, data, FilterOf(irp).Descriptor().PinDescriptorsCount);
}

NTSTATUS PinCInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin)
        return STATUS_INVALID_PARAMETER;
    // The possible count comes from the fixed descriptor, while the current count is asked of the
    // live filter.
    KSPIN_CINSTANCES instances{pin->InstancesPossible,
                               FilterOf(irp).PinCount(reinterpret_cast<PKSP_PIN>(request)->PinId)};
    std::memcpy(data, &instances, sizeof instances);
    irp->IoStatus.Information = sizeof instances;
    return STATUS_SUCCESS;
}

NTSTATUS PinDataFlow(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    return pin ? PutUlong(irp, data, pin->PinDescriptor.DataFlow) : STATUS_INVALID_PARAMETER;
}

NTSTATUS PinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    // A descriptor without a range array is reported as an empty list, which is just the 8-byte
    // header. The ranges differ in size, so they are laid out at 8-byte boundaries.
    return MultipleItem(
        irp, data, d.DataRanges ? d.DataRangesCount : 0, true,
        [&](ULONG i) { return d.DataRanges[i]->FormatSize; },
        [&](ULONG i, BYTE* out) {
            std::memcpy(out, d.DataRanges[i], d.DataRanges[i]->FormatSize);
        });
}

// GUID_NULL on either side acts as a wildcard.
bool Compatible(const GUID& a, const GUID& b) {
    return a == b || a == GUID_NULL || b == GUID_NULL;
}

// Tries the caller's ranges in the order given, each against the pin's own ranges in descriptor
// order. The first compatible pair settles the answer, unless the intersect handler returns
// STATUS_NO_MATCH, which moves on to the next pair. Malformed ranges are noticed only when the
// walk reaches them, so an earlier match can answer first.
NTSTATUS PinDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin)
        return STATUS_INVALID_PARAMETER;
    ULONG dataLength = DataLength(irp);
    // The caller's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM within the request.
    auto* list = reinterpret_cast<BYTE*>(request) + sizeof(KSP_PIN);
    // The subtraction and the header copy below rely on the minimum request size in this
    // property's table entry, which covers the KSP_PIN and the list header.
    ULONG available = RequestLength(irp) - sizeof(KSP_PIN);
    KSMULTIPLE_ITEM head;
    std::memcpy(&head, list, sizeof head);
    // Once the claimed size is known to fit the request, head.Size serves as the limit for the
    // rest of the walk.
    if (head.Size < sizeof head || head.Size > available)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    ULONG offset = sizeof head;
    for (ULONG r = 0; r < head.Count; ++r) {
        // The offset starts within head.Size and is held there, so this unsigned subtraction
        // cannot wrap. A count larger than the data supports fails here.
        if (head.Size - offset < sizeof(KSDATARANGE))
            return STATUS_INVALID_PARAMETER;
        auto* range = reinterpret_cast<PKSDATARANGE>(list + offset);
        // The range's own length must cover at least the fixed part and stay within the list
        // before it is handed to a handler or used to step forward.
        if (range->FormatSize < sizeof(KSDATARANGE) || range->FormatSize > head.Size - offset)
            return STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; d.DataRanges && i < d.DataRangesCount; ++i) {
            PKSDATARANGE own = d.DataRanges[i];
            if (!own || !Compatible(own->MajorFormat, range->MajorFormat) ||
                !Compatible(own->SubFormat, range->SubFormat) ||
                !Compatible(own->Specifier, range->Specifier))
                continue;
            NTSTATUS status;
            if (pin->IntersectHandler) {
                ULONG size = 0;
                status = pin->IntersectHandler(&FilterOf(irp).pub, irp,
                                               reinterpret_cast<PKSP_PIN>(request), range, own,
                                               dataLength, data, &size);
                if (status == STATUS_NO_MATCH)
                    continue;
                // The size is passed on for success and for STATUS_BUFFER_OVERFLOW, which answers
                // a size query; other failures report no bytes.
                irp->IoStatus.Information =
                    NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW ? size : 0;
                return status;
            }
            // Without a handler the pin's own range is the answer.
            status = SizeReply(irp, own->FormatSize, dataLength);
            if (status == STATUS_SUCCESS)
                std::memcpy(data, own, own->FormatSize);
            return status;
        }
        // The last range may lack its padding: in a 90-byte list, an 82-byte range at offset 8
        // steps to 96, which is pulled back to 90.
        offset += Align8(range->FormatSize);
        if (offset > head.Size)
            offset = head.Size;
    }
    return STATUS_NO_MATCH;
}

NTSTATUS TopologyNodes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR& d = FilterOf(irp).Descriptor();
    return MultipleItem(
        irp, data, d.NodeDescriptorsCount, false, [](ULONG) { return ULONG{sizeof(GUID)}; },
        [&](ULONG i, BYTE* out) {
            // A node without a type is written as GUID_NULL rather than skipped, so positions in
            // the list still match the node numbers. Three nodes take 8 + 3 * 16 = 56 bytes.
            const GUID* type = NodeDescriptorAt(d, i)->Type;
            std::memcpy(out, type ? type : &GUID_NULL, sizeof(GUID));
        });
}

NTSTATUS TopologyConnections(PIRP irp, PKSIDENTIFIER, PVOID data) {
    const KSFILTER_DESCRIPTOR& d = FilterOf(irp).Descriptor();
    return MultipleItem(
        irp, data, d.ConnectionsCount, false,
        [](ULONG) { return ULONG{sizeof(KSTOPOLOGY_CONNECTION)}; },
        [&](ULONG i, BYTE* out) {
            std::memcpy(out, &d.Connections[i], sizeof(KSTOPOLOGY_CONNECTION));
        });
}

NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return PutUlong(irp, data, PinOf(irp).State());
}

NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin& pin = PinOf(irp);
    KSSTATE state;
    std::memcpy(&state, data, sizeof state);
    // The control is held only for the change of state and given up before processing is attempted
    // below.
    pin.Parent().AcquireControl();
    NTSTATUS status = pin.SetState(state);
    pin.Parent().ReleaseControl();
    // Frames that were waiting may be processed now.
    if (NT_SUCCESS(status) && state >= KSSTATE_PAUSE)
        pin.processing.Attempt(false);
    return status;
}

NTSTATUS GetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin& pin = PinOf(irp);
    // SetDataFormat takes the same control, so the format cannot be replaced through it between
    // reading the size and copying the bytes.
    pin.Parent().AcquireControl();
    PKSDATAFORMAT format = pin.pub.ConnectionFormat;
    NTSTATUS status = SizeReply(irp, format->FormatSize, DataLength(irp));
    if (status == STATUS_SUCCESS)
        std::memcpy(data, format, format->FormatSize);
    pin.Parent().ReleaseControl();
    return status;
}

NTSTATUS SetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin& pin = PinOf(irp);
    pin.Parent().AcquireControl();
    // The format has a variable length, so the length of the supplied value goes along with it.
    NTSTATUS status = pin.SetFormat(static_cast<const BYTE*>(data), DataLength(irp));
    pin.Parent().ReleaseControl();
    return status;
}

NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
    HANDLE clock;
    std::memcpy(&clock, data, sizeof clock);
    // The requestor's mode accompanies the handle because the handle came from that requestor.
    return PinOf(irp).SetMasterClock(clock, irp->RequestorMode);
}

// A null get or set handler leaves that direction unsupported by the item. A minimum data size of
// 0 lets a size query reach the handler, which then has to check the length itself.
constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, ULONG minProperty, ULONG minData,
                               PFNKSHANDLER set = nullptr) {
    return KSPROPERTY_ITEM{id, get, minProperty, minData, set, nullptr, 0, nullptr, nullptr, 0};
}

// The two variable-size replies declare no minimum data. The intersection asks for a longer
// request, since its handler reads a list header straight after the KSP_PIN.
const KSPROPERTY_ITEM kPinItems[] = {
    Item(KSPROPERTY_PIN_CTYPES, PinCTypes, sizeof(KSPROPERTY), sizeof(ULONG)),
    Item(KSPROPERTY_PIN_CINSTANCES, PinCInstances, sizeof(KSP_PIN), sizeof(KSPIN_CINSTANCES)),
    Item(KSPROPERTY_PIN_DATAFLOW, PinDataFlow, sizeof(KSP_PIN), sizeof(ULONG)),
    Item(KSPROPERTY_PIN_DATARANGES, PinDataRanges, sizeof(KSP_PIN), 0),
    Item(KSPROPERTY_PIN_DATAINTERSECTION, PinDataIntersection,
         sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), 0),
};
const KSPROPERTY_ITEM kTopologyItems[] = {
    Item(KSPROPERTY_TOPOLOGY_NODES, TopologyNodes, sizeof(KSPROPERTY), 0),
    Item(KSPROPERTY_TOPOLOGY_CONNECTIONS, TopologyConnections, sizeof(KSPROPERTY), 0),
};
const KSPROPERTY_SET kFilterSets[] = {
    {&KSPROPSETID_Pin, ARRAYSIZE(kPinItems), kPinItems, 0, nullptr},
    {&KSPROPSETID_Topology, ARRAYSIZE(kTopologyItems), kTopologyItems, 0, nullptr},
};

const KSPROPERTY_ITEM kConnectionItems[] = {
    Item(KSPROPERTY_CONNECTION_STATE, GetState, sizeof(KSPROPERTY), sizeof(KSSTATE), SetState),
    Item(KSPROPERTY_CONNECTION_DATAFORMAT, GetDataFormat, sizeof(KSPROPERTY), 0, SetDataFormat),
};
// The master clock can be set but not read, hence the null get handler.
const KSPROPERTY_ITEM kStreamItems[] = {
    Item(KSPROPERTY_STREAM_MASTERCLOCK, nullptr, sizeof(KSPROPERTY), sizeof(HANDLE),
         SetMasterClock),
};
const KSPROPERTY_SET kPinSets[] = {
    {&KSPROPSETID_Connection, ARRAYSIZE(kConnectionItems), kConnectionItems, 0, nullptr},
    {&KSPROPSETID_Stream, ARRAYSIZE(kStreamItems), kStreamItems, 0, nullptr},
};

KSAUTOMATION_TABLE PropertyTable(ULONG count, const KSPROPERTY_SET* sets) {
    // Zeroing the table leaves its method and event parts empty, so it offers properties only. The
    // sets are referenced, not copied, and must outlive the table.
    KSAUTOMATION_TABLE table{};
    table.PropertySetsCount = count;
    table.PropertyItemSize = sizeof(KSPROPERTY_ITEM);
    table.PropertySets = sets;
    return table;
}

} // namespace

const KSAUTOMATION_TABLE& FilterProperties() {
    // Built on the first call and kept from then on, so the returned reference stays valid for
    // callers that store it.
    static const KSAUTOMATION_TABLE table = PropertyTable(ARRAYSIZE(kFilterSets), kFilterSets);
    return table;
}

const KSAUTOMATION_TABLE& PinProperties() {
    static const KSAUTOMATION_TABLE table = PropertyTable(ARRAYSIZE(kPinSets), kPinSets);
    return table;
}

} // namespace ks
