// What every object opened through a file object (filter, pin, clock) keeps for its client: the
// handlers in flight, the requests the layer dispatched and has not yet seen complete, and the
// enabled events.
//
// Lifetime: IRP_MJ_CLEANUP (the client's last handle) refuses new requests, waits for the
// handlers in flight, drops the events and runs the object's teardown (driver close dispatch,
// bag), which ends by completing, as a driver fault, any request still held. The object's memory
// goes when both the file object (IRP_MJ_CLOSE) and the object's life have let go.
#pragma once

#include "platform/ks/KsEvents.h"
#include "platform/ks/KsObject.h"
#include "platform/ks/KsRundown.h"

#include <atomic>

namespace ks {

struct Tracker;

// An enabled event: the public entry, the client's event data and what names it.
struct EventEntry {
    KSEVENT_ENTRY pub;
    KSEVENTDATA data;
    // The client's KSEVENTDATA: the key of IOCTL_KS_DISABLE_EVENT.
    PVOID userData;
    // ExtraEntryData bytes follow.
};

class FileContext {
public:
    FileContext(Header& owner, PFILE_OBJECT file);
    virtual ~FileContext();
    FileContext(const FileContext&) = delete;
    FileContext& operator=(const FileContext&) = delete;

    Header& Owner() const { return *owner_; }
    PFILE_OBJECT File() const { return file_; }

    // A handler runs only between a successful EnterRequest and its LeaveRequest.
    bool EnterRequest() { return handlers_.Enter(); }
    void LeaveRequest() { handlers_.Leave(); }

    // Requests dispatched and not yet complete.
    void Track(Tracker& tracker);
    // The tracker's request completed; false when it was not tracked any more.
    bool Untrack(Tracker& tracker);

    // Events. The list is guarded by the context's own spin lock.
    void AddEvent(EventEntry& entry);
    // The entry of this file with that client data (any of this file's when userData is null),
    // taken off the list; null when there is none.
    EventEntry* TakeEvent(PVOID userData);
    void GenerateEvents(const GUID* eventSet, ULONG eventId, PFNKSGENERATEEVENTCALLBACK callBack,
                        PVOID callBackContext);

    // IRP_MJ_CLEANUP (irp is that request) and IRP_MJ_CLOSE.
    void Cleanup(PIRP irp);
    void Close() { Release(); }

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

protected:
    // The object's own part of the clean-up, after handlers have returned, now or once what
    // depends on the object has gone: it ends with CompleteHeldRequests and the Release of the
    // object's life reference.
    virtual void Teardown(PIRP irp) = 0;
    // Frees the object (both references gone).
    virtual void Destroy() = 0;
    // Completes with STATUS_CANCELLED every request still held, reporting each as a driver
    // fault; touches nothing but the IRPs.
    void CompleteHeldRequests(const char* objectName);

private:
    Header* owner_;
    PFILE_OBJECT file_;
    Rundown handlers_;
    KSPIN_LOCK lock_;
    LIST_ENTRY held_;
    LIST_ENTRY events_;
    // The file object's reference and the object's life.
    std::atomic<LONG> refs_{2};
};

// Releases an entry's event reference and frees it (PASSIVE_LEVEL).
void FreeEventEntry(EventEntry* entry);

} // namespace ks
