/*
 * Chooses, loads and unloads the drivers of device nodes. Registering only adds to a list; a
 * driver is loaded when FindDriver matches a node's hardware IDs against that list and hands the
 * match to LoadDriver, which reuses a driver already loaded under the same service name. Each
 * successful FindDriver adds one to the driver's node count, and MaybeUnload takes counts back and
 * ends the driver. The list and the table of loaded drivers are guarded by PnpLock, which is
 * released before any driver code is loaded or run.
 */
#include "platform/nt/PnpManager.h"

#include "platform/nt/DeviceObject.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace nt {

namespace {

struct Registration {
    std::u16string hardwareId;
    std::u16string service;
    std::string module;
    PDRIVER_INITIALIZE entry;
};

// A LoadedDriver belongs to this table until MaybeUnload erases and deletes it.
struct Drivers {
    std::vector<Registration> registrations;
    std::map<std::u16string, LoadedDriver*> loaded; // by service name
};

// Guarded by PnpLock.
Drivers& D() {
    // Allocated once and never destroyed, so the tables stay usable while other static objects are
    // torn down at process exit.
    static Drivers& d = *new Drivers;
    return d;
}

// Cuts "A\0B\0\0" into "A" and "B": the empty string after the last part ends the loop. Each part
// must have its NUL, because the next search starts one past it.
std::vector<std::u16string> Split(const std::u16string& multi) {
    std::vector<std::u16string> parts;
    for (size_t i = 0; i < multi.size() && multi[i] != 0;) {
        size_t end = multi.find(u'\0', i);
        parts.push_back(multi.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// With VX_MODULE_PATH "/a:/b", the name "drv" is tried as "/a/drv.so", then "/b/drv.so". If
// neither is readable, plain "drv.so" is returned and dlopen does its own search. A name with a
// slash is taken as a path and skips the folders.
std::string ModulePath(const std::string& module) {
    std::string file = module;
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0)
        file += ".so";
    if (module.find('/') != std::string::npos)
        return file;
    if (const char* folders = std::getenv("VX_MODULE_PATH")) {
        std::string list = folders;
        for (size_t i = 0; i <= list.size();) {
            size_t end = list.find(':', i);
            if (end == std::string::npos)
                end = list.size();
            std::string candidate = list.substr(i, end - i) + "/" + file;
            if (!candidate.empty() && access(candidate.c_str(), R_OK) == 0)
                return candidate;
            i = end + 1;
        }
    }
    return file;
}

LoadedDriver* LoadDriver(const Registration& reg) {
    {
        std::lock_guard lock(PnpLock());
        auto it = D().loaded.find(reg.service);
        if (it != D().loaded.end()) {
            ++it->second->nodes;
            return it->second;
        }
    }
    PDRIVER_INITIALIZE entry = reg.entry;
    void* module = nullptr;
    if (!entry) {
        std::string path = ModulePath(reg.module);
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a driver call.
        // RTLD_LOCAL keeps the modules' DriverEntry symbols, which all have the same name, apart.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "PnP manager: cannot load driver %s: %s\n", path.c_str(),
                         dlerror());
            return nullptr;
        }
        entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
        if (!entry) {
            std::fprintf(stderr, "PnP manager: %s exports no DriverEntry\n", path.c_str());
            dlclose(module);
            return nullptr;
        }
    }
    // The service key is created before the driver object, so it is there when DriverEntry runs.
    plat::RegKey key;
    plat::ProcessRegistry().CreateKey(
        nullptr, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + reg.service,
        plat::RegistryView::Native, 0, key);
    PDRIVER_OBJECT object = NtSim::CreateDriver(reg.service, entry);
    if (!object) {
        if (module)
            dlclose(module);
        return nullptr;
    }
    // The count starts at 1 for the node that FindDriver was called for.
    auto* driver = new LoadedDriver{reg.service, object, module, 1};
    std::lock_guard lock(PnpLock());
    D().loaded[reg.service] = driver;
    return driver;
}

} // namespace

LoadedDriver* FindDriver(const DeviceNode& node) {
    std::optional<Registration> match;
    {
        std::lock_guard lock(PnpLock());
        for (const std::u16string& id : Split(node.hardwareIds)) {
            for (const Registration& reg : D().registrations)
                if (plat::Utf16EqualNoCase(id, reg.hardwareId)) {
                    // Copied, because the lock must be released before LoadDriver takes it again
                    // and the list may change meanwhile. The order of the node's IDs decides
                    // first; for one ID, the earliest registration wins.
                    match = reg;
                    break;
                }
            if (match)
                break;
        }
    }
    return match ? LoadDriver(*match) : nullptr;
}

void MaybeUnload(LoadedDriver* driver, int nodesGone) {
    {
        std::lock_guard lock(PnpLock());
        driver->nodes -= nodesGone;
        if (driver->nodes > 0 || HasDevices(driver->object))
            return;
        // Erased under the same hold of the lock that saw the count reach zero, so LoadDriver
        // cannot hand out a driver that is about to be deleted.
        D().loaded.erase(driver->service);
    }
    // The driver object goes before dlclose, since its unload routine is code inside the module.
    NtSim::DeleteDriver(driver->object);
    if (driver->module)
        dlclose(driver->module);
    delete driver;
}

} // namespace nt

namespace NtSim {

void RegisterDriverModule(const std::u16string& hardwareId, const std::u16string& serviceName,
                          const std::string& module) {
    std::lock_guard lock(nt::PnpLock());
    nt::D().registrations.push_back({hardwareId, serviceName, module, nullptr});
}

void RegisterDriverEntry(const std::u16string& hardwareId, const std::u16string& serviceName,
                         PDRIVER_INITIALIZE driverEntry) {
    std::lock_guard lock(nt::PnpLock());
    nt::D().registrations.push_back({hardwareId, serviceName, {}, driverEntry});
}

// Drivers already loaded stay loaded; only later matches are affected.
void ClearDriverRegistrations() {
    std::lock_guard lock(nt::PnpLock());
    nt::D().registrations.clear();
}

bool DriverLoaded(const std::u16string& serviceName) {
    std::lock_guard lock(nt::PnpLock());
    return nt::D().loaded.count(serviceName) != 0;
}

} // namespace NtSim
