/*
 * Keeps one fault plan and call counter per site in a table under a single lock. Setting a plan
 * restarts its site's count, and ShouldFail advances it.
 */
#include "platform/nt/FaultSites.h"

#include "platform/nt/PoolControl.h"

#include <mutex>

namespace NtSim {

namespace {

// Sized by the last enumerator: a site added after ZwCreateKey must be named here, or its index
// would run past the array.
constexpr int kSites = static_cast<int>(FaultSite::ZwCreateKey) + 1;

struct SitePlan {
    FaultPlan plan = FaultPlan::Never();
    ULONG64 calls = 0;
};

struct Sites {
    std::mutex lock;
    SitePlan sites[kSites];
};

Sites& State() {
    static Sites& sites = *new Sites;
    return sites;
}

} // namespace

void SetFaultPlan(FaultSite site, const FaultPlan& plan) {
    Sites& s = State();
    std::lock_guard lock(s.lock);
    s.sites[static_cast<int>(site)] = SitePlan{plan, 0};
}

void ClearFaultPlans() {
    {
        Sites& s = State();
        std::lock_guard lock(s.lock);
        for (SitePlan& p : s.sites)
            p = SitePlan{};
    }
    // Called after the inner block has released this table's lock, so the two are not nested.
    ClearPoolFaultPlans();
}

bool ShouldFail(FaultSite site) {
    Sites& s = State();
    std::lock_guard lock(s.lock);
    SitePlan& p = s.sites[static_cast<int>(site)];
    // A site without a plan is not counted. The increment comes first, so the first call is number
    // 1.
    return !p.plan.IsNever() && p.plan.Fails(++p.calls);
}

} // namespace NtSim
