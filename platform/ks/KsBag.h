// An object bag: the items an object owns, each with its free routine, freed in the order they
// were added when the object goes.
#pragma once

#include "platform/ks/KsObjects.h"

namespace ks {

class Bag {
public:
    Bag() { KeInitializeSpinLock(&lock_); }
    ~Bag() { FreeAll(); }
    Bag(const Bag&) = delete;
    Bag& operator=(const Bag&) = delete;

    NTSTATUS Add(PVOID item, PFNKSFREE free);
    // Whether the item was in the bag; its free routine runs when `free`.
    bool Remove(PVOID item, bool free);
    // Frees every item, oldest first, and leaves the bag empty.
    void FreeAll();

    static Bag* From(KSOBJECT_BAG bag) { return static_cast<Bag*>(bag); }

private:
    struct Entry {
        Entry* next;
        PVOID item;
        PFNKSFREE free;
    };
    static void FreeItem(const Entry& entry);

    KSPIN_LOCK lock_;
    Entry* head_ = nullptr;
    Entry* tail_ = nullptr;
};

} // namespace ks
