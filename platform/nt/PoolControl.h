// Test-facing control of the kernel pool: per-tag accounting, the leak report and fault plans.
#pragma once

#include "platform/base/Types.h"
#include "platform/nt/FaultPlan.h"
#include "platform/nt/Pool.h"

#include <string>

namespace NtSim {

struct PoolTagStats {
    ULONG64 liveBlocks = 0;
    ULONG64 liveBytes = 0;
    ULONG64 peakBlocks = 0; // highest liveBlocks since the tag was first used or ResetPoolPeaks
    ULONG64 peakBytes = 0;
    ULONG64 allocations = 0; // successful allocations
    ULONG64 frees = 0;
    ULONG64 failures = 0; // allocations refused by the fault plan or the heap
};

// The tag's figures (all zero for a tag never used).
PoolTagStats PoolStats(ULONG tag);
// Live blocks and bytes of every tag.
ULONG64 PoolLiveBlocks();
// Peaks restart from the current live figures.
void ResetPoolPeaks();

// Empty when no block is live; otherwise one line per tag with its live blocks and bytes, and
// below it the size and allocation site of its first live blocks.
std::string PoolReport();

// The four characters of a tag ("PcNw").
std::string TagName(ULONG tag);

// Calls of ExAllocatePoolWithTag with this tag are numbered from 1 starting now; those the plan
// names fail (return null). Never() removes the plan.
void SetPoolFaultPlan(ULONG tag, const FaultPlan& plan);
// The same over every allocation, whatever its tag (numbered together); it fails what it plans
// in addition to the tags' own plans.
void SetPoolFaultPlanForEveryTag(const FaultPlan& plan);
// Removes the plans of every tag and the plan over all of them.
void ClearPoolFaultPlans();

// A fault plan for the lifetime of a scope.
class ScopedPoolFault {
public:
    ScopedPoolFault(ULONG tag, const FaultPlan& plan) : tag_(tag) { SetPoolFaultPlan(tag, plan); }
    ~ScopedPoolFault() { SetPoolFaultPlan(tag_, FaultPlan::Never()); }
    ScopedPoolFault(const ScopedPoolFault&) = delete;
    ScopedPoolFault& operator=(const ScopedPoolFault&) = delete;

private:
    ULONG tag_;
};

} // namespace NtSim
