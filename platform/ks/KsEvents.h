// Events of kernel streaming objects. A client enables an event of a filter's or pin's automation
// table with IOCTL_KS_ENABLE_EVENT and a KSEVENTDATA naming a user event
// (KSEVENTF_EVENT_HANDLE); the layer references the event and keeps an entry on the object's
// event list, under the object's own spin lock, until the client disables it or closes its
// handle. KsGenerateEvents sets the events of matching entries; it may run at DISPATCH_LEVEL
// while other threads enable, disable and close.
#pragma once

#include "platform/ks/KsObjects.h"

// One enabled event. The driver's ExtraEntryData bytes follow the entry.
struct KSEVENT_ENTRY {
    LIST_ENTRY ListEntry;
    // The referenced user event (a KEVENT) for KSEVENTF_EVENT_HANDLE.
    PVOID Object;
    PKSEVENTDATA EventData;
    ULONG NotificationType;
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    PFILE_OBJECT FileObject;
    ULONG Flags;
};

// Whether to signal one matching entry.
using PFNKSGENERATEEVENTCALLBACK = BOOLEAN (*)(PVOID context, PKSEVENT_ENTRY eventEntry);

// Signals the entries of the object (a filter or pin) for that set (any set when null) and id,
// those the callback agrees to when there is one. At or below DISPATCH_LEVEL.
void KsGenerateEvents(PVOID object, const GUID* eventSet, ULONG eventId, ULONG dataSize, PVOID data,
                      PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext);
// Puts an entry on the object's event list (what an add handler calls).
void KsAddEvent(PVOID object, PKSEVENT_ENTRY eventEntry);
// The layer's own enabling: adds the entry to the list of the object the request was sent to.
NTSTATUS KsDefaultAddEventHandler(PIRP irp, PKSEVENTDATA eventData, PKSEVENT_ENTRY eventEntry);
