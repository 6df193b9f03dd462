// IOCTL_KS_ENABLE_EVENT and IOCTL_KS_DISABLE_EVENT, and the events' public calls.
#include "platform/ks/KsDispatch.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsRequest.h"

namespace ks {

namespace {

// Keeps two kinds of miss apart: without a set Enable answers STATUS_PROPSET_NOT_FOUND, with a set
// but no item STATUS_NOT_FOUND.
struct EventLookup {
    const KSEVENT_SET* set = nullptr;
    const KSEVENT_ITEM* item = nullptr;
};

// Only filters and pins have an automation table here, so a lookup on any other object finds
// nothing. Sets that share a GUID are all searched: when the id isn't in the first, the loop goes
// on to the next, and set stays filled in.
EventLookup FindEvent(Header& object, const KSEVENT& request) {
    const KSAUTOMATION_TABLE* table = nullptr;
    if (Filter* filter = AsFilter(&object))
        table = filter->Descriptor().AutomationTable;
    else if (Pin* pin = AsPin(&object))
        table = pin->Descriptor().AutomationTable;
    EventLookup lookup;
    if (!table || !table->EventSets)
        return lookup;
    // The table gives the stride, so a driver may use items larger than KSEVENT_ITEM: with a
    // stride of 80, item 2 starts at byte 160. Zero means the plain size, and a smaller stride
    // would make items overlap, so nothing is found.
    size_t itemSize = table->EventItemSize ? table->EventItemSize : sizeof(KSEVENT_ITEM);
    if (itemSize < sizeof(KSEVENT_ITEM))
        return lookup;
    for (ULONG s = 0; s < table->EventSetsCount; ++s) {
        const KSEVENT_SET& set = table->EventSets[s];
        if (!set.Set || *set.Set != request.Set)
            continue;
        lookup.set = &set;
        for (ULONG i = 0; i < set.EventsCount; ++i) {
            auto* item = reinterpret_cast<const KSEVENT_ITEM*>(
                reinterpret_cast<const BYTE*>(set.EventItem) + i * itemSize);
            if (item->EventId == request.Id) {
                lookup.item = item;
                return lookup;
            }
        }
    }
    return lookup;
}

// Only returns a status; HandleEnableEvent completes the IRP with it.
NTSTATUS Enable(PIRP irp, FileContext& context) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG requestLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const void* userRequest = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    if (requestLength < sizeof(KSEVENT))
        return STATUS_INVALID_PARAMETER;
    if (!userRequest)
        return STATUS_ACCESS_VIOLATION;
    KSEVENT request;
    std::memcpy(&request, userRequest, sizeof request);
    // Compared as whole values, so a request that combines two of these flags is refused.
    if (request.Flags != KSEVENT_TYPE_ENABLE && request.Flags != KSEVENT_TYPE_SETSUPPORT &&
        request.Flags != KSEVENT_TYPE_BASICSUPPORT)
        return STATUS_INVALID_PARAMETER;
    EventLookup lookup = FindEvent(context.Owner(), request);
    if (!lookup.set)
        return STATUS_PROPSET_NOT_FOUND;
    // Answered from the set alone, so an id that the set doesn't have still succeeds here.
    if (request.Flags == KSEVENT_TYPE_SETSUPPORT)
        return STATUS_SUCCESS;
    const KSEVENT_ITEM* item = lookup.item;
    if (!item)
        return STATUS_NOT_FOUND;
    if (request.Flags == KSEVENT_TYPE_BASICSUPPORT)
        return STATUS_SUCCESS;
    // Both bounds count: an item with a DataInput of 0 still needs a whole KSEVENTDATA, since that
    // much is copied below. Bytes beyond it are not copied into the entry.
    if (dataLength < sizeof(KSEVENTDATA) || dataLength < item->DataInput)
        return STATUS_BUFFER_TOO_SMALL;
    if (!irp->UserBuffer)
        return STATUS_ACCESS_VIOLATION;
    KSEVENTDATA data;
    std::memcpy(&data, irp->UserBuffer, sizeof data);
    if (data.NotificationType != KSEVENTF_EVENT_HANDLE)
        return STATUS_INVALID_PARAMETER;
    PVOID event = nullptr;
    // The reference keeps the event alive even if the client closes its handle. It passes to the
    // entry below, and FreeEventEntry gives it back; until the entry exists, a failure has to drop
    // it by hand.
    NTSTATUS status =
        ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType,
                                  irp->RequestorMode, &event, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    size_t bytes = sizeof(EventEntry) + item->ExtraEntryData;
    auto* entry = static_cast<EventEntry*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kEventTag));
    if (!entry) {
        ObDereferenceObject(event);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The driver's extra bytes are cleared along with the entry.
    std::memset(static_cast<void*>(entry), 0, bytes);
    entry->pub.Object = event;
    entry->pub.EventData = &entry->data;
    entry->pub.NotificationType = data.NotificationType;
    entry->pub.EventSet = lookup.set;
    entry->pub.EventItem = item;
    entry->pub.FileObject = context.File();
    entry->data = data;
    // The client's address is the key that TakeEvent compares, so a client disables an event by
    // passing the same KSEVENTDATA address again, not an equal copy.
    entry->userData = irp->UserBuffer;
    // The entry must be complete by now: once the handler lists it, GenerateEvents can signal it
    // from another thread.
    status = item->AddHandler ? item->AddHandler(irp, &entry->data, &entry->pub)
                              : KsDefaultAddEventHandler(irp, &entry->data, &entry->pub);
    // A handler that fails must not leave the entry on a list, because it is freed here.
    if (!NT_SUCCESS(status))
        FreeEventEntry(entry);
    return status;
}

NTSTATUS Disable(PIRP irp, FileContext& context) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PVOID userData = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
    // No event data disables every event the handle enabled.
    bool all = !userData || !length;
    if (!all && length < sizeof(KSEVENTDATA))
        return STATUS_INVALID_PARAMETER;
    // Disabling everything succeeds even when nothing was enabled, while naming an event that
    // isn't listed fails.
    NTSTATUS status = all ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    // With null each pass takes another of the handle's entries until none is left; with an
    // address the loop stops after one.
    while (EventEntry* entry = context.TakeEvent(all ? nullptr : userData)) {
        // TakeEvent has already unlinked the entry and let go of the lock, so the handler runs
        // without it.
        if (entry->pub.EventItem->RemoveHandler)
            entry->pub.EventItem->RemoveHandler(context.File(), &entry->pub);
        FreeEventEntry(entry);
        status = STATUS_SUCCESS;
        if (!all)
            break;
    }
    return status;
}

} // namespace

NTSTATUS HandleEnableEvent(PIRP irp, FileContext& context) {
    // KSEVENTDATA carries a handle: only clients of the build's pointer width enable events.
    if (IoIs32bitProcess(irp))
        return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    return CompleteIrp(irp, Enable(irp, context));
}

NTSTATUS HandleDisableEvent(PIRP irp, FileContext& context) {
    if (IoIs32bitProcess(irp))
        return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    return CompleteIrp(irp, Disable(irp, context));
}

} // namespace ks

// The data arguments are ignored, and an object without a file context has no events to signal.
void KsGenerateEvents(PVOID object, const GUID* eventSet, ULONG eventId, ULONG, PVOID,
                      PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext) {
    if (ks::FileContext* context = ks::FileContextOf(ks::HeaderOf(object)))
        context->GenerateEvents(eventSet, eventId, callBack, callBackContext);
}

// The entry must be the pub member of an EventEntry, as Enable builds it; a KSEVENT_ENTRY
// allocated any other way would resolve to a wrong address.
void KsAddEvent(PVOID object, PKSEVENT_ENTRY eventEntry) {
    if (ks::FileContext* context = ks::FileContextOf(ks::HeaderOf(object)))
        context->AddEvent(*CONTAINING_RECORD(eventEntry, ks::EventEntry, pub));
}

NTSTATUS KsDefaultAddEventHandler(PIRP irp, PKSEVENTDATA, PKSEVENT_ENTRY eventEntry) {
    ks::FileContext* context =
        ks::FileContextOf(ks::HeaderOfFile(IoGetCurrentIrpStackLocation(irp)->FileObject));
    if (!context)
        return STATUS_INVALID_PARAMETER;
    context->AddEvent(*CONTAINING_RECORD(eventEntry, ks::EventEntry, pub));
    return STATUS_SUCCESS;
}
