/*
 * Keeps the items an object owns in a singly linked list, oldest first, with a tail pointer for
 * cheap appending. The spin lock guards only the links: entries are unlinked under it and freed
 * after it is released, so a free routine may itself use the bag. The exported calls check their
 * handles and forward to the bag.
 */
#include "platform/ks/KsBag.h"

#include "platform/ks/KsPool.h"

namespace ks {

NTSTATUS Bag::Add(PVOID item, PFNKSFREE free) {
    auto* entry = static_cast<Entry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Entry), kBagTag));
    if (!entry)
        return STATUS_INSUFFICIENT_RESOURCES;
    *entry = Entry{nullptr, item, free};
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    (tail_ ? tail_->next : head_) = entry;
    tail_ = entry;
    KeReleaseSpinLock(&lock_, irql);
    return STATUS_SUCCESS;
}

bool Bag::Remove(PVOID item, bool free) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    Entry* previous = nullptr;
    Entry* entry = head_;
    // The first match wins, so an item added twice needs two removals.
    while (entry && entry->item != item) {
        previous = entry;
        entry = entry->next;
    }
    if (entry) {
        (previous ? previous->next : head_) = entry->next;
        // Removing the last entry moves the tail back; for a sole entry both ends become null, and
        // the next Add starts a new list.
        if (tail_ == entry)
            tail_ = previous;
    }
    KeReleaseSpinLock(&lock_, irql);
    if (!entry)
        return false;
    if (free)
        FreeItem(*entry);
    ExFreePoolWithTag(entry, kBagTag);
    return true;
}

void Bag::FreeAll() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    Entry* entry = head_;
    head_ = tail_ = nullptr;
    KeReleaseSpinLock(&lock_, irql);
    while (entry) {
        Entry* next = entry->next;
        FreeItem(*entry);
        ExFreePoolWithTag(entry, kBagTag);
        entry = next;
    }
}

void Bag::FreeItem(const Entry& entry) {
    // Items added without a routine must come from pool, because they go back to it here.
    if (entry.free)
        entry.free(entry.item);
    else
        ExFreePool(entry.item);
}

} // namespace ks

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG objectBag, PVOID item, PFNKSFREE free) {
    if (!objectBag || !item)
        return STATUS_INVALID_PARAMETER;
    return ks::Bag::From(objectBag)->Add(item, free);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG objectBag, PVOID item, BOOLEAN free) {
    if (objectBag)
        ks::Bag::From(objectBag)->Remove(item, free != 0);
    return 0;
}
