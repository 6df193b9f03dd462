/*
 * Loads the device library at run time and exposes its entry points as methods. A constructor
 * loads the module and Bind looks up each entry by name; the methods then call through that table.
 * Bindings to the same module share a count under one process-wide lock, so the library's
 * release-all entry runs only when the last of them goes. A failed load leaves the object without
 * a module, which the caller can detect.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"

#include "platform/win32/Modules.h"

#include <map>
#include <mutex>

namespace VX {

namespace {

// The entry-point names in binding order.
constexpr const char* kEntryNames[] = {
    "XCTL_FindDevices",        "XCTL_FindRemoteDevices",  "XCTL_ConnectDevice",
    "XCTL_RequestParamRanges", "XCTL_RequestParamValues", "XCTL_GetParamRanges",
    "XCTL_GetParamValues",     "XCTL_GetParamValue",      "XCTL_SetParamValue",
    "XCTL_SetParamValues",     "XCTL_DisconnectDevice",   "XCTL_IsDeviceConnected",
    "XCTL_GetDeviceInfo",      "XCTL_ReleaseAll"};

// The default path, like the executable's path, fits 261 characters with its terminator.
constexpr DWORD kPathCapacity = 261;
constexpr char kDefaultFileName[] = "Pellicor.dll";

// The live bindings of each loaded library, so that only the last one releases it.
std::mutex& LiveBindingsLock() {
    static std::mutex lock;
    return lock;
}
// Keyed by module handle, so bindings that reached the same loaded library by different paths
// share one count. Use it only with LiveBindingsLock held.
std::map<HMODULE, int>& LiveBindings() {
    static std::map<HMODULE, int> bindings;
    return bindings;
}

DWORD ExecutablePath(WCHAR* path, DWORD capacity) {
    return GetModuleFileNameW(nullptr, path, capacity);
}
DWORD ExecutablePath(char* path, DWORD capacity) {
    return GetModuleFileNameA(nullptr, path, capacity);
}
HMODULE Load(const WCHAR* path) {
    return LoadLibraryW(path);
}
HMODULE Load(const char* path) {
    return LoadLibraryA(path);
}

// path := the executable's folder (up to its last "\" or "/") and the default file name; false
// when the executable's path or the result does not fit, since a cut path names another file.
template <class Ch>
bool DefaultLibraryPath(Ch (&path)[kPathCapacity]) {
    DWORD length = ExecutablePath(path, kPathCapacity);
    // Windows returns 0 on failure and the full capacity when the path was cut, so both are
    // refused.
    if (length == 0 || length >= kPathCapacity)
        return false;
    // For C:\App\x.exe the length is 12 and the loop stops at 7, just after the last separator.
    // The 12-character file name then fills positions 7 to 18 and the terminator goes to 19.
    DWORD folder = length;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/')
        --folder;
    constexpr DWORD nameLength = sizeof(kDefaultFileName) - 1;
    // Leaves room for the terminator: a folder part of 248 characters still fits, 249 does not.
    if (folder + nameLength >= kPathCapacity)
        return false;
    for (DWORD i = 0; i < nameLength; ++i)
        path[folder + i] = static_cast<Ch>(kDefaultFileName[i]);
    path[folder + nameLength] = 0;
    return true;
}

template <class Ch>
HMODULE LoadAt(const Ch* path) {
    Ch defaultPath[kPathCapacity];
    // A path given by the caller is used as it stands; only null selects the default one.
    if (!path) {
        if (!DefaultLibraryPath(defaultPath))
            return nullptr;
        path = defaultPath;
    }
    return Load(path);
}

} // namespace

PellicorInterface::PellicorInterface(const WCHAR* path) {
    Bind(LoadAt(path));
}

PellicorInterface::PellicorInterface(const char* path) {
    Bind(LoadAt(path));
}

// Fills the table by position, so kEntryNames has to keep the order of the entry constants. A name
// the library does not export leaves a null slot and does not fail the binding.
void PellicorInterface::Bind(HMODULE module) {
    if (!module)
        return;
    m_module = module;
    for (int entry = 0; entry < kEntryCount; ++entry)
        m_entries[entry] = GetProcAddress(module, kEntryNames[entry]);
    // Counted only after a successful load, matching the destructor, which returns early without a
    // module.
    std::lock_guard lock(LiveBindingsLock());
    ++LiveBindings()[module];
}

PellicorInterface::~PellicorInterface() {
    if (!m_module)
        return;
    {
        // Held across XCTL_ReleaseAll, so that a binding made meanwhile counts only afterwards.
        std::lock_guard lock(LiveBindingsLock());
        auto live = LiveBindings().find(m_module);
        // With two bindings to one module the first destructor lowers the count to 1 and skips the
        // release; the second reaches 0, removes the record and calls it.
        if (live != LiveBindings().end() && --live->second == 0) {
            LiveBindings().erase(live);
            if (auto releaseAll = EntryOf<Xctl::ReleaseAll>(kReleaseAll))
                releaseAll();
        }
    }
    // Each binding made its own load call, so each gives back one. This comes after the
    // release-all call, whose code lies in the module and could be unloaded here.
    FreeLibrary(m_module);
    m_module = nullptr;
}

std::int32_t PellicorInterface::FindDevices(const GUID* filter, std::int32_t count,
                                            Variant* devices) {
    return Call<Xctl::FindDevices>(kFindDevices, filter, count, devices);
}

std::int32_t PellicorInterface::FindRemoteDevices(const GUID* filter, std::int32_t count,
                                                  Variant* devices, std::int32_t singleQuery) {
    return Call<Xctl::FindRemoteDevices>(kFindRemoteDevices, filter, count, devices, singleQuery);
}

std::int32_t PellicorInterface::ConnectDevice(const Variant* device,
                                              XctlParamValuesCallback callback, void* context) {
    return Call<Xctl::ConnectDevice>(kConnectDevice, device, callback, context);
}

std::int32_t PellicorInterface::RequestParamRanges(const Variant* device, const Variant* ranges) {
    return Call<Xctl::RequestParamRanges>(kRequestParamRanges, device, ranges);
}

std::int32_t PellicorInterface::RequestParamValues(const Variant* device,
                                                   const Variant* descriptors) {
    return Call<Xctl::RequestParamValues>(kRequestParamValues, device, descriptors);
}

// Has no entry point of its own: it wraps the descriptor in a list of one and uses the entry for
// several values. A missing entry gives -1 before the list is built.
std::int32_t PellicorInterface::RequestParamValue(const Variant* device,
                                                  const ParamDescriptor& descriptor) {
    auto fn = EntryOf<Xctl::RequestParamValues>(kRequestParamValues);
    if (!fn)
        return -1;
    ParamDescriptors one;
    one.SetDescriptors(&descriptor, 1);
    return fn(device, &one);
}

std::int32_t PellicorInterface::GetParamRanges(const Variant* device, std::int32_t a,
                                               std::int32_t b) {
    return Call<Xctl::GetParamRanges>(kGetParamRanges, device, a, b);
}

std::int32_t PellicorInterface::GetParamValues(const Variant* device, std::int32_t a,
                                               std::int32_t b) {
    return Call<Xctl::GetParamValues>(kGetParamValues, device, a, b);
}

std::int32_t PellicorInterface::GetParamValue(const Variant* device,
                                              const ParamDescriptor* descriptor, Variant* value) {
    return Call<Xctl::GetParamValue>(kGetParamValue, device, descriptor, value);
}

std::int32_t PellicorInterface::SetParamValue(const Variant* device,
                                              const ParamDescriptor* descriptor,
                                              const Variant* value) {
    return Call<Xctl::SetParamValue>(kSetParamValue, device, descriptor, value);
}

std::int32_t PellicorInterface::SetParamValues(const Variant* device, std::int32_t a) {
    return Call<Xctl::SetParamValues>(kSetParamValues, device, a);
}

bool PellicorInterface::IsDeviceConnected(const Variant* device) {
    auto fn = EntryOf<Xctl::IsDeviceConnected>(kIsDeviceConnected);
    // The library reports a connected device with 0, so any other result, like a missing entry,
    // counts as not connected.
    return fn && fn(device) == 0;
}

std::int32_t PellicorInterface::DisconnectDevice(const Variant* device) {
    return Call<Xctl::DisconnectDevice>(kDisconnectDevice, device);
}

std::int32_t PellicorInterface::GetDeviceInfo(const Variant* device, BYTE* info) {
    return Call<Xctl::GetDeviceInfo>(kGetDeviceInfo, device, info);
}

} // namespace VX
