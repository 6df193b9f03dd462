// IOCTL_KS_PROPERTY: the request is routed to the object's tables (the driver's first, then the
// layer's own sets of the object's kind; a node's table for KSPROPERTY_TYPE_TOPOLOGY), checked
// against the item's minimum sizes and passed to its handler on the caller's thread.
#include "platform/ks/KsAutomation.h"
#include "platform/ks/KsDispatch.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsRequest.h"

#include <algorithm>

namespace ks {

namespace {

// Keeps an unknown set apart from a known set without the wanted item, since the two give
// different statuses.
struct Lookup {
    const KSPROPERTY_ITEM* item = nullptr;
    bool setFound = false;
};

// Does nothing once an item is found, so the table searched first wins. If the driver's table has
// the set but not the item, the search goes on in the next table and can still succeed there.
void Find(const KSAUTOMATION_TABLE* table, const KSPROPERTY& request, Lookup& lookup) {
    if (!table || lookup.item)
        return;
    // Zero stands for the standard item size. A larger size is honoured as the stride between
    // items; a smaller one is refused, as reading an item would run into the next.
    size_t itemSize = table->PropertyItemSize ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
    if (itemSize < sizeof(KSPROPERTY_ITEM) || !table->PropertySets)
        return;
    for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
        const KSPROPERTY_SET& set = table->PropertySets[s];
        if (!set.Set || *set.Set != request.Set)
            continue;
        lookup.setFound = true;
        for (ULONG i = 0; i < set.PropertiesCount; ++i) {
            auto* item = reinterpret_cast<const KSPROPERTY_ITEM*>(
                reinterpret_cast<const BYTE*>(set.PropertyItem) + i * itemSize);
            if (item->PropertyId == request.Id) {
                lookup.item = item;
                return;
            }
        }
    }
}

// The answer depends on the room given: a full description, else the access flags alone in a
// ULONG, else a size reply. An item with only a get handler reports KSPROPERTY_TYPE_GET.
NTSTATUS BasicSupport(PIRP irp, const KSPROPERTY_ITEM& item, PVOID data, ULONG length) {
    ULONG access = (item.GetPropertyHandler ? KSPROPERTY_TYPE_GET : 0) |
                   (item.SetPropertyHandler ? KSPROPERTY_TYPE_SET : 0);
    if (length >= sizeof(KSPROPERTY_DESCRIPTION)) {
        KSPROPERTY_DESCRIPTION description{};
        description.AccessFlags = access | KSPROPERTY_TYPE_BASICSUPPORT;
        description.DescriptionSize = sizeof description;
        description.PropTypeSet.Set = KSPROPTYPESETID_General;
        description.PropTypeSet.Id = VT_ILLEGAL;
        std::memcpy(data, &description, sizeof description);
        irp->IoStatus.Information = sizeof description;
        return STATUS_SUCCESS;
    }
    if (length >= sizeof(ULONG)) {
        std::memcpy(data, &access, sizeof access);
        irp->IoStatus.Information = sizeof access;
        return STATUS_SUCCESS;
    }
    return SizeReply(irp, sizeof(KSPROPERTY_DESCRIPTION), length);
}

NTSTATUS Dispatch(PIRP irp, Header& object, PKSPROPERTY request, ULONG requestLength, PVOID data,
                  ULONG dataLength) {
    // With the topology bit removed, the flags must equal one single operation, so GET combined
    // with SET is refused.
    ULONG kind = request->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    if (kind != KSPROPERTY_TYPE_GET && kind != KSPROPERTY_TYPE_SET &&
        kind != KSPROPERTY_TYPE_SETSUPPORT && kind != KSPROPERTY_TYPE_BASICSUPPORT)
        return STATUS_INVALID_PARAMETER;
    Filter* filter = AsFilter(&object);
    Pin* pin = AsPin(&object);
    // Nodes belong to the filter, so a topology request sent to a pin is looked up in its parent's
    // descriptor.
    if (pin)
        filter = &pin->Parent();
    ULONG minimum = sizeof(KSPROPERTY);
    Lookup lookup;
    if (request->Flags & KSPROPERTY_TYPE_TOPOLOGY) {
        if (requestLength < sizeof(KSNODEPROPERTY))
            return STATUS_INVALID_PARAMETER;
        if (!filter)
            return STATUS_PROPSET_NOT_FOUND;
        // The cast relies on the length check above, as NodeId lies beyond the plain KSPROPERTY.
        ULONG nodeId = reinterpret_cast<PKSNODEPROPERTY>(request)->NodeId;
        const KSFILTER_DESCRIPTOR& descriptor = filter->Descriptor();
        if (nodeId >= descriptor.NodeDescriptorsCount)
            return STATUS_INVALID_PARAMETER;
        // Only the node's own table is searched; the layer's sets do not take part in topology
        // requests.
        Find(NodeDescriptorAt(descriptor, nodeId)->AutomationTable, *request, lookup);
        minimum = sizeof(KSNODEPROPERTY);
    } else if (pin) {
        Find(pin->Descriptor().AutomationTable, *request, lookup);
        Find(&PinProperties(), *request, lookup);
    } else if (filter) {
        Find(filter->Descriptor().AutomationTable, *request, lookup);
        Find(&FilterProperties(), *request, lookup);
    }
    if (!lookup.setFound)
        return STATUS_PROPSET_NOT_FOUND;
    // Answered before the item is looked at, so a known set succeeds even with an unknown property
    // id.
    if (kind == KSPROPERTY_TYPE_SETSUPPORT)
        return STATUS_SUCCESS;
    const KSPROPERTY_ITEM* item = lookup.item;
    if (!item)
        return STATUS_NOT_FOUND;
    // An item can raise the minimum but not lower it: a MinProperty of 0 still requires the whole
    // request structure.
    minimum = std::max(minimum, item->MinProperty);
    if (kind == KSPROPERTY_TYPE_BASICSUPPORT) {
        if (requestLength < minimum)
            return STATUS_INVALID_PARAMETER;
        return item->SupportHandler ? item->SupportHandler(irp, request, data)
                                    : BasicSupport(irp, *item, data, dataLength);
    }
    PFNKSHANDLER handler =
        kind == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
    if (!handler)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (requestLength < minimum)
        return STATUS_INVALID_PARAMETER;
    // With a MinData of 16, a GET of 0 bytes learns the size 16 through STATUS_BUFFER_OVERFLOW,
    // while a GET of 8 bytes or a SET of 0 is too small.
    if (dataLength < item->MinData) {
        if (kind == KSPROPERTY_TYPE_GET && dataLength == 0) {
            irp->IoStatus.Information = item->MinData;
            return STATUS_BUFFER_OVERFLOW;
        }
        return STATUS_BUFFER_TOO_SMALL;
    }
    // A GET returns the whole buffer unless its handler says otherwise.
    irp->IoStatus.Information = kind == KSPROPERTY_TYPE_GET ? dataLength : 0;
    return handler(irp, request, data);
}

} // namespace

// With 40 bytes needed, a length of 0 reports 40 with STATUS_BUFFER_OVERFLOW, 10 is too small and
// reports 0, and 64 succeeds and reports 40. The caller still has to write the data itself.
NTSTATUS SizeReply(PIRP irp, ULONG needed, ULONG length) {
    if (length == 0) {
        irp->IoStatus.Information = needed;
        return STATUS_BUFFER_OVERFLOW;
    }
    irp->IoStatus.Information = 0;
    if (length < needed)
        return STATUS_BUFFER_TOO_SMALL;
    irp->IoStatus.Information = needed;
    return STATUS_SUCCESS;
}

NTSTATUS HandleProperty(PIRP irp, FileContext& context) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG requestLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (requestLength < sizeof(KSPROPERTY))
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    // A missing data buffer is acceptable only when its length is zero, as in a size query.
    if (!stack->Parameters.DeviceIoControl.Type3InputBuffer || (dataLength && !irp->UserBuffer))
        return CompleteIrp(irp, STATUS_ACCESS_VIOLATION);
    // From here on, handlers work on the tracker's request and data instead of the caller's
    // pointers.
    Tracker* tracker = CaptureRequest(irp, context, requestLength);
    if (!tracker)
        return CompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES);
    irp->IoStatus.Information = 0;
    NTSTATUS status =
        Dispatch(irp, context.Owner(), reinterpret_cast<PKSPROPERTY>(tracker->Request()),
                 requestLength, tracker->data, dataLength);
    // A pending IRP is left to whoever completes it later and may already be gone, so it must not
    // be touched.
    if (status == STATUS_PENDING)
        return status;
    // Only the status is written; Information keeps what Dispatch or the handler put there.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace ks
