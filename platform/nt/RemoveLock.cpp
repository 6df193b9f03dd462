/*
 * Counts the holds on a remove lock in two places: IoCount in the lock decides when a removal may
 * finish, and a table of holds per tag catches unmatched releases and feeds the report. One mutex
 * guards both, so they stay in step. After initialization, holds are taken and released in pairs
 * by tag. The remover sets Removed, gives up its own hold and the initial count, and sleeps on
 * RemoveEvent until the last release signals it.
 */
#include "platform/nt/RemoveLock.h"

#include "platform/nt/Checks.h"
#include "platform/nt/FaultSites.h"
#include "platform/nt/PoolControl.h"
#include "platform/nt/SpareNodes.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Hold {
    LONG count;
    const char* file; // of the tag's first hold
};
using Holds = std::map<PVOID, Hold>;

struct Holders {
    // A copy of the lock's tag: the report uses the lock's address only as a number and never
    // reads its memory, which may be gone.
    ULONG allocateTag = 0;
    Holds byTag;
};
using HeldLocks = std::map<const IO_REMOVE_LOCK*, Holders>;

// Spare entries: a hold and its release cost no heap call once warm.
constexpr size_t kSpareEntries = 1024;

struct Locks {
    std::mutex lock;
    HeldLocks held;
    nt::SpareNodes<HeldLocks> spareLocks{kSpareEntries};
    nt::SpareNodes<Holds> spareHolds{kSpareEntries};
};

Locks& State() {
    static Locks& locks = *new Locks;
    return locks;
}

// Drops one hold of tag; the count left. Lock held.
LONG ReleaseLocked(Locks& state, PIO_REMOVE_LOCK lock, PVOID tag, const char* call) {
    auto it = state.held.find(lock);
    Holds::iterator holder;
    if (it == state.held.end() || (holder = it->second.byTag.find(tag)) == it->second.byTag.end())
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1040, reinterpret_cast<ULONG_PTR>(lock),
                      reinterpret_cast<ULONG_PTR>(tag),
                      "%s: remove lock %p released with tag %p, which holds nothing (a release "
                      "below zero)",
                      call, static_cast<void*>(lock), tag);
    if (--holder->second.count == 0) {
        state.spareHolds.Erase(it->second.byTag, holder);
        if (it->second.byTag.empty())
            state.spareLocks.Erase(state.held, it);
    }
    return __atomic_sub_fetch(&lock->IoCount, 1, __ATOMIC_ACQ_REL);
}

} // namespace

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG, ULONG, ULONG) {
    Locks& state = State();
    std::lock_guard guard(state.lock);
    // Entries left by an older lock at the same address would otherwise count as holders of the
    // new one.
    state.held.erase(lock);
    lock->Removed = 0;
    lock->IoCount = 1;
    lock->AllocateTag = allocateTag;
    KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, 0);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, PCSTR file, ULONG, ULONG) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAcquireRemoveLockEx", removeLock);
    if (NtSim::ShouldFail(NtSim::FaultSite::IoAcquireRemoveLockEx))
        return STATUS_DELETE_PENDING;
    Locks& state = State();
    std::lock_guard guard(state.lock);
    // Tested under the mutex the remover holds while setting it, so no hold can slip in after the
    // remover has read the count.
    if (removeLock->Removed)
        return STATUS_DELETE_PENDING;
    __atomic_add_fetch(&removeLock->IoCount, 1, __ATOMIC_ACQ_REL);
    auto held = state.held.find(removeLock);
    if (held == state.held.end())
        held = state.spareLocks.Insert(state.held, removeLock, {});
    Holders& holders = held->second;
    holders.allocateTag = removeLock->AllocateTag;
    auto hold = holders.byTag.find(tag);
    if (hold == holders.byTag.end())
        hold = state.spareHolds.Insert(holders.byTag, tag, {0, file});
    ++hold->second.count;
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoReleaseRemoveLockEx", removeLock);
    Locks& state = State();
    std::lock_guard guard(state.lock);
    // The initial count keeps the result above zero until the remover drops it, so 0 is reached
    // here only once removal has begun.
    if (ReleaseLocked(state, removeLock, tag, "IoReleaseRemoveLockEx") == 0)
        KeSetEvent(&removeLock->RemoveEvent, IO_NO_INCREMENT, 0);
}

void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoReleaseRemoveLockAndWaitEx", removeLock);
    LONG left;
    {
        Locks& state = State();
        std::lock_guard guard(state.lock);
        removeLock->Removed = 1;
        ReleaseLocked(state, removeLock, tag, "IoReleaseRemoveLockAndWaitEx");
        // This second drop is the initial count. With one other holder IoCount goes 3, 2, 1 and
        // the thread waits; with none it goes 2, 1, 0 and returns at once.
        left = __atomic_sub_fetch(&removeLock->IoCount, 1, __ATOMIC_ACQ_REL);
    }
    // The wait is outside the mutex because the other holders need it to release. A notification
    // event stays set, so a release that comes before the wait is not missed.
    if (left > 0)
        KeWaitForSingleObject(&removeLock->RemoveEvent, Executive, KernelMode, 0, nullptr);
}

namespace NtSim {

std::string RemoveLockReport() {
    Locks& state = State();
    std::lock_guard guard(state.lock);
    std::string report;
    for (const auto& [lock, holders] : state.held) {
        LONG total = 0;
        for (const auto& [tag, hold] : holders.byTag)
            total += hold.count;
        char line[160];
        std::snprintf(line, sizeof line,
                      "remove lock %p (tag \"%s\"): %d held:", static_cast<const void*>(lock),
                      TagName(holders.allocateTag).c_str(), total);
        report += line;
        for (const auto& [tag, hold] : holders.byTag) {
            std::snprintf(line, sizeof line, " tag %p x%d (first at %s);", tag, hold.count,
                          hold.file ? hold.file : "?");
            report += line;
        }
        report += "\n";
    }
    return report;
}

} // namespace NtSim
