/*
 * Keeps two lists for one open file object, the requests held for it and the events enabled on it,
 * both under one spin lock. Entries are unlinked under the lock, while remove handlers, completion
 * and freeing wait until it is released. Cleanup closes handlers_, drains the events and then
 * calls Teardown; the last Release calls Destroy.
 */
#include "platform/ks/KsFileContext.h"

#include "platform/ks/KsFaults.h"
#include "platform/ks/KsPool.h"
#include "platform/ks/KsRequest.h"

namespace ks {

FileContext::FileContext(Header& owner, PFILE_OBJECT file) : owner_(&owner), file_(file) {
    KeInitializeSpinLock(&lock_);
    InitializeList(held_);
    InitializeList(events_);
}

FileContext::~FileContext() = default;

void FileContext::Track(Tracker& tracker) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    InsertTail(held_, tracker.link);
    // Set after the link is in place and with release order, so a reader that loads owner with
    // acquire order and no lock also sees the linked tracker.
    __atomic_store_n(&tracker.owner, this, __ATOMIC_RELEASE);
    KeReleaseSpinLock(&lock_, irql);
}

// True for just one caller per tracked request: whoever clears owner under the lock has taken it,
// and a later call, or one after CompleteHeldRequests, gets false.
bool FileContext::Untrack(Tracker& tracker) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    bool tracked = tracker.owner == this;
    if (tracked) {
        Unlink(tracker.link);
        __atomic_store_n(&tracker.owner, nullptr, __ATOMIC_RELEASE);
    }
    KeReleaseSpinLock(&lock_, irql);
    return tracked;
}

void FileContext::AddEvent(EventEntry& entry) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    InsertTail(events_, entry.pub.ListEntry);
    KeReleaseSpinLock(&lock_, irql);
}

// Null matches any event of this file. The entry comes back unlinked and belongs to the caller,
// who has to free it.
EventEntry* FileContext::TakeEvent(PVOID userData) {
    EventEntry* found = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    for (LIST_ENTRY* link = events_.Flink; link != &events_; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, EventEntry, pub.ListEntry);
        if (entry->pub.FileObject == file_ && (!userData || entry->userData == userData)) {
            Unlink(*link);
            found = entry;
            break;
        }
    }
    KeReleaseSpinLock(&lock_, irql);
    return found;
}

// The lock is held throughout, which keeps entries from being freed in mid-walk. The callback
// therefore runs at DISPATCH_LEVEL and must not add, take or generate events on the same object,
// since the spin lock isn't recursive.
void FileContext::GenerateEvents(const GUID* eventSet, ULONG eventId,
                                 PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    for (LIST_ENTRY* link = events_.Flink; link != &events_; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, EventEntry, pub.ListEntry);
        const KSEVENT_ENTRY& e = entry->pub;
        if (e.EventItem->EventId != eventId || (eventSet && *e.EventSet->Set != *eventSet))
            continue;
        if (callBack && !callBack(callBackContext, &entry->pub))
            continue;
        if (e.NotificationType == KSEVENTF_EVENT_HANDLE && e.Object)
            KeSetEvent(static_cast<PKEVENT>(e.Object), IO_NO_INCREMENT, 0);
    }
    KeReleaseSpinLock(&lock_, irql);
}

void FileContext::Cleanup(PIRP irp) {
    // Comes before the drain, since an event enabled behind the loop below would stay on the list.
    handlers_.Close();
    while (EventEntry* entry = TakeEvent(nullptr)) {
        if (entry->pub.EventItem->RemoveHandler)
            entry->pub.EventItem->RemoveHandler(file_, &entry->pub);
        FreeEventEntry(entry);
    }
    Teardown(irp);
}

void FileContext::Release() {
    // The acquire-release order makes the writes of earlier releasers visible to the thread that
    // runs Destroy.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

void FileContext::CompleteHeldRequests(const char* objectName) {
    LIST_ENTRY leftovers;
    InitializeList(leftovers);
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    // Clearing owner under the lock makes a later Untrack return false, so these requests are
    // completed only by the loop below.
    while (!ListEmpty(held_)) {
        LIST_ENTRY* link = held_.Flink;
        Unlink(*link);
        __atomic_store_n(&CONTAINING_RECORD(link, Tracker, link)->owner, nullptr, __ATOMIC_RELEASE);
        InsertTail(leftovers, *link);
    }
    KeReleaseSpinLock(&lock_, irql);
    while (!ListEmpty(leftovers)) {
        LIST_ENTRY* link = leftovers.Flink;
        // The tracker is unlinked and its IRP read before the completion, after which the request
        // must not be touched.
        Unlink(*link);
        PIRP irp = CONTAINING_RECORD(link, Tracker, link)->irp;
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        ReportDriverFault("request 0x%08X (IRP %p) still pending when its %s (file object %p) "
                          "closed; completed as cancelled",
                          stack->Parameters.DeviceIoControl.IoControlCode, static_cast<void*>(irp),
                          objectName, static_cast<void*>(file_));
        // Whatever queue the driver parked it on went with the driver's state: only the IRP is
        // touched.
        IoSetCancelRoutine(irp, nullptr);
        CompleteIrp(irp, STATUS_CANCELLED);
    }
}

// The entry must already be off its list. Dropping the reference here balances the one that Enable
// took.
void FreeEventEntry(EventEntry* entry) {
    if (entry->pub.Object)
        ObDereferenceObject(entry->pub.Object);
    entry->~EventEntry();
    ExFreePoolWithTag(entry, kEventTag);
}

} // namespace ks
