// Fault injection at the layer's allocating calls other than the pool (whose plans are per tag,
// platform/nt/PoolControl.h). Each site numbers its calls from 1 from the moment its plan is set.
#pragma once

#include "platform/nt/FaultPlan.h"

namespace NtSim {

enum class FaultSite {
    IoAllocateIrp,                // returns null
    IoAllocateWorkItem,           // returns null
    IoAllocateMdl,                // returns null
    MmMapLockedPagesSpecifyCache, // returns null
    IoAcquireRemoveLockEx,        // STATUS_DELETE_PENDING, the lock unchanged
    ZwOpenKey,                    // STATUS_INSUFFICIENT_RESOURCES
    ZwCreateKey,                  // STATUS_INSUFFICIENT_RESOURCES
};

void SetFaultPlan(FaultSite site, const FaultPlan& plan);
// Removes every plan, the pool's too.
void ClearFaultPlans();
// Whether this call of the site fails; counts the call. Used by the layer's calls.
bool ShouldFail(FaultSite site);

class ScopedFault {
public:
    ScopedFault(FaultSite site, const FaultPlan& plan) : site_(site) { SetFaultPlan(site, plan); }
    ~ScopedFault() { SetFaultPlan(site_, FaultPlan::Never()); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    FaultSite site_;
};

} // namespace NtSim
