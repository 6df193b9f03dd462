// Memory descriptor lists over simulated user memory (platform/base/UserMemory.h).
//
// There are no pages here: an MDL describes a range of the process's memory, probing a user
// range succeeds only inside one registered user block, and the system address of a locked range
// is its user address. A failed probe raises: what a driver writes as __try/__except is a C++
// try/catch of NtException, which carries STATUS_ACCESS_VIOLATION. Locked MDLs are listed in the
// kernel report (NtSim::Report) until unlocked; freeing one still locked stops the run. MDLs are
// pool blocks (tag "Mdl ") freed at once.
#pragma once

#include "platform/base/Status.h"
#include "platform/nt/Irp.h"

#include <exception>
#include <string>

using PEPROCESS = struct EPROCESS*;

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_ALLOCATED_FIXED_SIZE = 0x0008;

constexpr ULONG PAGE_SIZE = 0x1000;

struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PEPROCESS Process;
    PVOID MappedSystemVa;
    PVOID StartVa; // page-aligned
    ULONG ByteCount;
    ULONG ByteOffset; // within the first page
};

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
constexpr ULONG MdlMappingNoExecute = 0x40000000;

// A kernel exception: what __try/__except catches on Windows.
class NtException : public std::exception {
public:
    explicit NtException(NTSTATUS status) : status_(status) {}
    NTSTATUS Status() const { return status_; }
    const char* what() const noexcept override { return "kernel exception"; }

private:
    NTSTATUS status_;
};

[[noreturn]] void ExRaiseStatus(NTSTATUS status);

// An MDL for [virtualAddress, +length). With an IRP it becomes the IRP's MdlAddress, or the last
// of its chain when secondaryBuffer. Null when the fault plan fails the call.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   PIRP irp);
void IoFreeMdl(PMDL mdl);
// Locks the range. From UserMode the range must lie in registered user memory, else it raises
// STATUS_ACCESS_VIOLATION and locks nothing. At most APC_LEVEL.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL mdl);
// The system address of a locked MDL (its own address here); null when the fault plan fails the
// call, or a bug check then when bugCheckOnFailure.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode,
                                   MEMORY_CACHING_TYPE cacheType, PVOID requestedAddress,
                                   ULONG bugCheckOnFailure, ULONG priority);
void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl);
// Marks an MDL over non-paged pool as mapped to its own address.
void MmBuildMdlForNonPagedPool(PMDL mdl);

inline PVOID MmGetMdlVirtualAddress(PMDL mdl) {
    // In integers: a range in the first page has a null StartVa.
    return reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(mdl->StartVa) + mdl->ByteOffset);
}
inline ULONG MmGetMdlByteCount(PMDL mdl) {
    return mdl->ByteCount;
}
inline ULONG MmGetMdlByteOffset(PMDL mdl) {
    return mdl->ByteOffset;
}
inline PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
    if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))
        return mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, 0, priority);
}

// Raise STATUS_ACCESS_VIOLATION unless [address, +length) is registered user memory (nothing
// for length 0), STATUS_DATATYPE_MISALIGNMENT when address is not a multiple of alignment.
void ProbeForRead(const void* address, SIZE_T length, ULONG alignment);
void ProbeForWrite(PVOID address, SIZE_T length, ULONG alignment);

namespace NtSim {

// One line per locked MDL: address, bytes and where it was locked; empty when none.
std::string LockedMdlReport();

} // namespace NtSim
