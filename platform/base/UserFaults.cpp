/*
 * Keeps a process-wide registry that maps fault site names to their site objects, and each site to
 * the plans set on it. Sites enter and leave the registry as they are constructed and destroyed,
 * while the free functions set plans by name. A call reaches Check only when the site's armed_
 * count is not zero; Check then finds the matching plans and advances their counters. One mutex
 * guards both maps and the counters.
 */
#include "platform/base/UserFaults.h"

#include "platform/base/Utf16.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace plat {

namespace {

struct Plan {
    std::u16string argument; // case folded; empty for every call
    FaultPlan plan;
    ULONG64 calls = 0;
};

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = Utf16FoldCase(c);
    return out;
}

} // namespace

struct UserFaultRegistry {
    std::mutex lock;
    std::map<std::string, const UserFaultSite*, std::less<>> sites;
    std::map<const UserFaultSite*, std::vector<Plan>> plans;

    static UserFaultRegistry& Get() {
        // Left undestroyed so that sites with static lifetime can still unregister during process
        // exit.
        static UserFaultRegistry& registry = *new UserFaultRegistry;
        return registry;
    }

    void Set(std::string_view name, std::u16string_view argument, const FaultPlan& plan) {
        std::lock_guard guard(lock);
        auto site = sites.find(name);
        if (site == sites.end())
            throw std::invalid_argument("unknown fault site: " + std::string(name));
        std::vector<Plan>& list = plans[site->second];
        std::u16string key = Fold(argument);
        // Removing the old entry drops its call count too, so a replacement starts again at 1. A
        // plan that never fails is simply not added back.
        std::erase_if(list, [&](const Plan& p) { return p.argument == key; });
        if (!plan.IsNever())
            list.push_back({std::move(key), plan});
        // Published under the lock, and read without it by Fails as a cheap first test.
        site->second->armed_.store(int(list.size()), std::memory_order_release);
    }

    void Clear() {
        std::lock_guard guard(lock);
        for (auto& [site, list] : plans)
            site->armed_.store(0, std::memory_order_release);
        plans.clear();
    }
};

UserFaultSite::UserFaultSite(std::string_view name) : name_(name) {
    UserFaultRegistry& r = UserFaultRegistry::Get();
    std::lock_guard guard(r.lock);
    // If this throws, the destructor does not run for the half-built site, so the first site's
    // entry stays.
    if (!r.sites.emplace(name_, this).second)
        throw std::logic_error("fault site declared twice: " + name_);
}

UserFaultSite::~UserFaultSite() {
    UserFaultRegistry& r = UserFaultRegistry::Get();
    std::lock_guard guard(r.lock);
    r.sites.erase(name_);
    r.plans.erase(this);
}

bool UserFaultSite::Check(std::u16string_view argument) const {
    UserFaultRegistry& r = UserFaultRegistry::Get();
    std::lock_guard guard(r.lock);
    auto found = r.plans.find(this);
    // Reached when the plans were cleared between the caller's armed_ test and this lock.
    if (found == r.plans.end())
        return false;
    std::u16string key;
    bool keyed = false;
    bool fails = false;
    for (Plan& p : found->second) {
        if (!p.argument.empty()) {
            if (!keyed) {
                key = Fold(argument);
                keyed = true;
            }
            if (p.argument != key)
                continue;
        }
        // Fails stands on the left of || so that each matching plan counts the call, even after
        // another plan has already failed it.
        fails = p.plan.Fails(++p.calls) || fails;
    }
    return fails;
}

void SetUserFault(std::string_view site, const FaultPlan& plan) {
    UserFaultRegistry::Get().Set(site, {}, plan);
}

void SetUserFault(std::string_view site, std::u16string_view argument, const FaultPlan& plan) {
    UserFaultRegistry::Get().Set(site, argument, plan);
}

void ClearUserFaults() {
    UserFaultRegistry::Get().Clear();
}

std::vector<std::string> UserFaultSiteNames() {
    UserFaultRegistry& r = UserFaultRegistry::Get();
    std::lock_guard guard(r.lock);
    std::vector<std::string> names;
    for (auto& [name, site] : r.sites)
        names.push_back(name);
    return names;
}

} // namespace plat
