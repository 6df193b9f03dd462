/*
 * Describes memory ranges with MDLs and follows each through allocation, locking, mapping,
 * unlocking and freeing. The flags in the MDL decide which step is allowed next, and a step out of
 * order is reported as a violation. Locking also files a record in a shared table under a mutex,
 * which the report at the end lists. Mapping hands back the range's own address, so it changes
 * just the MDL's fields.
 */
#include "platform/nt/Mdl.h"

#include "platform/base/UserMemory.h"
#include "platform/nt/BugCheck.h"
#include "platform/nt/Checks.h"
#include "platform/nt/FaultSites.h"
#include "platform/nt/Pool.h"
#include "platform/nt/Symbols.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr ULONG kMdlTag = PoolTag("Mdl ");
constexpr NTSTATUS kDatatypeMisalignment = NtStatus(0x80000002);
constexpr ULONG NO_MORE_SYSTEM_PTES = 0x3F;

// Copies the range out of the MDL, so the report never has to read the MDL itself.
struct LockRecord {
    PVOID address;
    ULONG bytes;
    ULONG64 serial;
    void* site[nt::kSiteDepth];
};

struct Locked {
    std::mutex lock;
    std::map<const MDL*, LockRecord> mdls;
    ULONG64 serial = 0;
};

// Allocated once and never destroyed, so calls made while the process shuts down still find it.
Locked& State() {
    static Locked& locked = *new Locked;
    return locked;
}

bool IsLocked(PMDL mdl) {
    return (mdl->MdlFlags & MDL_PAGES_LOCKED) != 0;
}

} // namespace

void ExRaiseStatus(NTSTATUS status) {
    throw NtException(status);
}

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN, PIRP irp) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl", virtualAddress);
    if (NtSim::ShouldFail(NtSim::FaultSite::IoAllocateMdl))
        return nullptr;
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
    if (!mdl)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(virtualAddress);
    *mdl = MDL{};
    mdl->Size = sizeof(MDL);
    // Splits the address into page and offset: 0x12345 gives StartVa 0x12000 and ByteOffset 0x345.
    // The mask is widened to uintptr_t before it is inverted; inverted as a 32-bit value it would
    // clear the upper half of a 64-bit address.
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~uintptr_t{PAGE_SIZE - 1});
    mdl->ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
    mdl->ByteCount = length;
    if (irp) {
        // A secondary MDL for an IRP that has none yet becomes the head, as a primary one does;
        // otherwise it goes to the end of the chain.
        if (!secondaryBuffer || !irp->MdlAddress) {
            irp->MdlAddress = mdl;
        } else {
            PMDL last = irp->MdlAddress;
            while (last->Next)
                last = last->Next;
            last->Next = mdl;
        }
    }
    return mdl;
}

// The MDL is not taken out of an IRP's chain here, so that link is the caller's to clear.
void IoFreeMdl(PMDL mdl) {
    if (IsLocked(mdl))
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1030, reinterpret_cast<ULONG_PTR>(mdl),
                      0, "IoFreeMdl: MDL %p for %u bytes at %p freed with its pages locked",
                      static_cast<void*>(mdl), mdl->ByteCount, MmGetMdlVirtualAddress(mdl));
    ExFreePoolWithTag(mdl, kMdlTag);
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION) {
    nt::RequireIrqlAtMost(APC_LEVEL, "MmProbeAndLockPages", mdl);
    if (IsLocked(mdl))
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1031, reinterpret_cast<ULONG_PTR>(mdl),
                      0, "MmProbeAndLockPages: MDL %p is locked already", static_cast<void*>(mdl));
    PVOID address = MmGetMdlVirtualAddress(mdl);
    // Both checks raise before the record and the flag are written, so a failed probe leaves the
    // MDL unlocked. Kernel mode skips the user range check and is refused a null address only.
    if (accessMode == UserMode && !plat::IsUserRange(address, mdl->ByteCount))
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    if (!address)
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    Locked& state = State();
    LockRecord record{address, mdl->ByteCount, 0, {}};
    // The return address has to be read in this function, where it is the place that asked for the
    // lock.
    nt::CaptureSite(__builtin_return_address(0), record.site);
    std::lock_guard lock(state.lock);
    record.serial = ++state.serial;
    state.mdls[mdl] = record;
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

void MmUnlockPages(PMDL mdl) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "MmUnlockPages", mdl);
    if (!IsLocked(mdl))
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1032, reinterpret_cast<ULONG_PTR>(mdl),
                      0, "MmUnlockPages: MDL %p is not locked", static_cast<void*>(mdl));
    // A mapping ends with the lock, so a caller need not unmap first.
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA)
        MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
    Locked& state = State();
    std::lock_guard lock(state.lock);
    state.mdls.erase(mdl);
    mdl->MdlFlags &= ~MDL_PAGES_LOCKED;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE, PVOID,
                                   ULONG bugCheckOnFailure, ULONG) {
    nt::RequireIrqlAtMost(DISPATCH_LEVEL, "MmMapLockedPagesSpecifyCache", mdl);
    // An MDL built over non-paged pool may be mapped without ever being locked.
    if (!IsLocked(mdl) && !(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL))
        nt::Violation(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1033, reinterpret_cast<ULONG_PTR>(mdl),
                      0, "MmMapLockedPagesSpecifyCache: MDL %p is not locked",
                      static_cast<void*>(mdl));
    // Mapping for any mode but KernelMode takes the failure path, and the fault plan is not
    // consulted for it.
    if (accessMode != KernelMode ||
        NtSim::ShouldFail(NtSim::FaultSite::MmMapLockedPagesSpecifyCache)) {
        if (bugCheckOnFailure)
            KeBugCheckEx(NO_MORE_SYSTEM_PTES, 0, mdl->ByteCount, 0, 0);
        return nullptr;
    }
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID, PMDL mdl) {
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = nullptr;
}

// No lock record is made: the flag alone lets MmGetSystemAddressForMdlSafe return the address, and
// IoFreeMdl accepts the MDL without an unlock.
void MmBuildMdlForNonPagedPool(PMDL mdl) {
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

namespace {

void Probe(const void* address, SIZE_T length, ULONG alignment) {
    nt::RequireIrqlAtMost(APC_LEVEL, "ProbeForRead", address);
    // An empty range passes whatever its address or alignment, though the IRQL has been checked by
    // then.
    if (length == 0)
        return;
    // Address 0x1002 with alignment 4 leaves 2 and raises. Testing for more than 1 first also
    // keeps an alignment of 0 out of the division.
    if (alignment > 1 && reinterpret_cast<uintptr_t>(address) % alignment != 0)
        ExRaiseStatus(kDatatypeMisalignment);
    if (!plat::IsUserRange(address, length))
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

} // namespace

void ProbeForRead(const void* address, SIZE_T length, ULONG alignment) {
    Probe(address, length, alignment);
}

void ProbeForWrite(PVOID address, SIZE_T length, ULONG alignment) {
    Probe(address, length, alignment);
}

namespace NtSim {

std::string LockedMdlReport() {
    Locked& state = State();
    std::lock_guard lock(state.lock);
    // The map is ordered by MDL address, so the records are copied out and sorted by serial to
    // list the oldest lock first.
    std::vector<std::pair<const MDL*, LockRecord>> mdls(state.mdls.begin(), state.mdls.end());
    std::sort(mdls.begin(), mdls.end(),
              [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
    std::string report;
    for (const auto& [mdl, record] : mdls) {
        char line[160];
        std::snprintf(line, sizeof line, "MDL %p locked: %u bytes at %p, locked at ",
                      static_cast<const void*>(mdl), record.bytes, record.address);
        report += line + nt::DescribeSite(record.site) + "\n";
    }
    return report;
}

} // namespace NtSim
