// The kernel pool. Every block is its own heap allocation of exactly the size asked, so that
// AddressSanitizer reports an overrun past its end or a use after its free; the block's tag, size,
// pool type and allocation site are kept aside in a table, never in front of the block. A new
// block is filled with a non-zero pattern (0xC5), so code that relies on zeroed pool shows up. The
// layer keeps live blocks, bytes and peaks per tag and can make allocations of a tag fail on plan
// (platform/nt/PoolControl.h). Freeing a pointer that is not a live block, or with a tag other
// than the block's, stops the run (bug check BAD_POOL_CALLER) with the block's record.
#pragma once

#include "platform/base/Types.h"

enum POOL_TYPE : ULONG {
    NonPagedPool = 0,
    PagedPool = 1,
};

// A pool tag: four characters, the first in the lowest byte, as the multi-character literal of
// the tag written backwards would give on Windows.
constexpr ULONG PoolTag(const char (&name)[5]) {
    return static_cast<ULONG>(static_cast<BYTE>(name[0])) |
           static_cast<ULONG>(static_cast<BYTE>(name[1])) << 8 |
           static_cast<ULONG>(static_cast<BYTE>(name[2])) << 16 |
           static_cast<ULONG>(static_cast<BYTE>(name[3])) << 24;
}

// A new block of numberOfBytes bytes (0 allowed), or null when the tag's fault plan fails this
// call or the heap is exhausted.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
// Frees a live block whose tag is tag.
void ExFreePoolWithTag(PVOID block, ULONG tag);
// Frees a live block whatever its tag.
void ExFreePool(PVOID block);

namespace nt {

// A block the layer keeps for the whole run (the root bus device): never in the pool report.
void KeepOutOfReport(PVOID block);

// While one lives, the calling thread's allocations are not failed by fault plans: the layer's
// own requests and its built-in root bus (what a test plans failures for is drivers' code).
class PoolFaultExemption {
public:
    PoolFaultExemption();
    ~PoolFaultExemption();
    PoolFaultExemption(const PoolFaultExemption&) = delete;
    PoolFaultExemption& operator=(const PoolFaultExemption&) = delete;
};

} // namespace nt
