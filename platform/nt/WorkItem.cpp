/*
 * Allocates work items from pool, queues them on the scheduler and runs their routines.
 * IoQueueWorkItem stores the routine and context in the item and hands over its entry, through
 * which Run later gets the item back. The device is referenced per queueing, so an item that is
 * merely allocated holds no reference.
 */
#include "platform/nt/WorkItem.h"

#include "platform/nt/Checks.h"
#include "platform/nt/FaultSites.h"
#include "platform/nt/Pool.h"
#include "platform/nt/Scheduler.h"

struct IO_WORKITEM {
    nt::WorkEntry entry; // first: the queue links the item by it
    PDEVICE_OBJECT device;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
    bool queued;
};

namespace {

constexpr ULONG kWorkItemTag = PoolTag("IoWk");

void Run(nt::WorkEntry* entry) {
    auto* item = reinterpret_cast<PIO_WORKITEM>(entry);
    // Cleared before the routine runs, so that the routine can queue the same item again.
    item->queued = false;
    // Copied out because the routine may free the item: nothing after the call may read its
    // fields.
    PDEVICE_OBJECT device = item->device;
    PIO_WORKITEM_ROUTINE routine = item->routine;
    nt::CallbackCheck check("work item", reinterpret_cast<const void*>(routine), item);
    routine(device, item->context);
    check.Verify();
    device->Release();
}

} // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem", deviceObject);
    if (NtSim::ShouldFail(NtSim::FaultSite::IoAllocateWorkItem))
        return nullptr;
    auto* item = static_cast<PIO_WORKITEM>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), kWorkItemTag));
    if (!item)
        return nullptr;
    new (item) IO_WORKITEM{};
    item->entry.run = Run;
    item->device = deviceObject;
    return item;
}

void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE,
                     PVOID context) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem", ioWorkItem);
    if (ioWorkItem->queued)
        nt::Violation(INVALID_WORK_QUEUE_ITEM, reinterpret_cast<ULONG_PTR>(ioWorkItem), 0, 0,
                      "IoQueueWorkItem: work item %p is queued already",
                      static_cast<void*>(ioWorkItem));
    ioWorkItem->routine = workerRoutine;
    ioWorkItem->context = context;
    ioWorkItem->entry.routine = reinterpret_cast<const void*>(workerRoutine);
    ioWorkItem->queued = true;
    // Must come before QueueWork, since the item may run and release this reference as soon as it
    // is queued.
    ioWorkItem->device->AddRef();
    nt::Scheduler::Instance().QueueWork(&ioWorkItem->entry);
}

void IoFreeWorkItem(PIO_WORKITEM ioWorkItem) {
    ExFreePoolWithTag(ioWorkItem, kWorkItemTag);
}
