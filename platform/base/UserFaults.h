// Named fault sites of the user-mode layers. A layer declares each call that a test may make fail
// as a static `UserFaultSite` ("GlobalAlloc", "CreateWindowExW", ...) and asks it on every call;
// a test arms a site by name with a FaultPlan, for every call or only for the calls whose argument
// (a class name, a file name) equals a given text without regard to letter case. Each plan numbers
// the calls it counts from 1, from the moment it was set; a site fails a call when any of its
// plans does. Arming a name that no loaded layer declares throws std::invalid_argument, so a
// misspelt site cannot leave a test silently fault-free.
#pragma once

#include "platform/base/FaultPlan.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class UserFaultSite {
public:
    // `name` must be unique in the process; sites live as long as their layer is loaded.
    explicit UserFaultSite(std::string_view name);
    ~UserFaultSite();
    UserFaultSite(const UserFaultSite&) = delete;
    UserFaultSite& operator=(const UserFaultSite&) = delete;

    // Whether this call fails; counts the call for every plan that it matches. Without any plan
    // set, it costs one atomic load.
    bool Fails(std::u16string_view argument = {}) const {
        return armed_.load(std::memory_order_acquire) != 0 && Check(argument);
    }

private:
    friend struct UserFaultRegistry;
    bool Check(std::u16string_view argument) const;

    std::string name_;
    mutable std::atomic<int> armed_{0}; // plans set on this site
};

// Arms a site for all its calls, or only for calls with the given argument (an empty argument
// means all calls). A plan set again for the same site and argument replaces the earlier one and
// counts from 1 again; FaultPlan::Never() removes it.
void SetUserFault(std::string_view site, const FaultPlan& plan);
void SetUserFault(std::string_view site, std::u16string_view argument, const FaultPlan& plan);
// Removes every plan of every site.
void ClearUserFaults();
// The names of the sites declared by the loaded layers, sorted.
std::vector<std::string> UserFaultSiteNames();

// Arms a site for the life of the object.
class ScopedUserFault {
public:
    ScopedUserFault(std::string_view site, const FaultPlan& plan)
        : ScopedUserFault(site, {}, plan) {}
    ScopedUserFault(std::string_view site, std::u16string_view argument, const FaultPlan& plan)
        : site_(site), argument_(argument) {
        SetUserFault(site_, argument_, plan);
    }
    ~ScopedUserFault() { SetUserFault(site_, argument_, FaultPlan::Never()); }
    ScopedUserFault(const ScopedUserFault&) = delete;
    ScopedUserFault& operator=(const ScopedUserFault&) = delete;

private:
    std::string site_;
    std::u16string argument_;
};

} // namespace plat
