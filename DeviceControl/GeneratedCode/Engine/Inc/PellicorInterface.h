// PellicorInterface: the binding of the outside device-control client library. It loads the
// library file, binds its fourteen XCTL_* entry points by name, offers one virtual wrapper per
// operation and frees the library again. It keeps no device state, no lock and no thread: its
// owner (one LDeviceCommunicationInterface, or one interface slot of the ASIO driver) does.
//
// Every wrapper answers -1 (false for IsDeviceConnected) when the library or its own entry point
// is missing, and otherwise passes the library's result on unchanged.
//
// XCTL_ReleaseAll ends everything the library holds for the process, so it runs only when the
// last live binding of a loaded library goes; each binding frees its own reference to the module.
#pragma once

#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "platform/base/Types.h"

#include <cstdint>

namespace VX {

// Called by the library on a thread of its own, once per batch of values: paramValues is a
// ParamValues list; context is the pointer given to XCTL_ConnectDevice. It must only hand the
// list on.
using XctlParamValuesCallback = void (*)(void* context, const Variant* device,
                                         const Variant* paramValues);

// The entry points as the library exports them ("device" is the opaque identity that a find
// produced). Results are signed, negative on failure.
namespace Xctl {
using FindDevices = std::int32_t (*)(const GUID* filter, std::int32_t count, Variant* devices);
using FindRemoteDevices = std::int32_t (*)(const GUID* filter, std::int32_t count, Variant* devices,
                                           std::int32_t singleQuery);
using ConnectDevice = std::int32_t (*)(const Variant* device, XctlParamValuesCallback callback,
                                       void* context);
using RequestParamRanges = std::int32_t (*)(const Variant* device, const Variant* ranges);
using RequestParamValues = std::int32_t (*)(const Variant* device, const Variant* descriptors);
using GetParamRanges = std::int32_t (*)(const Variant* device, std::int32_t a, std::int32_t b);
using GetParamValues = std::int32_t (*)(const Variant* device, std::int32_t a, std::int32_t b);
using GetParamValue = std::int32_t (*)(const Variant* device, const ParamDescriptor* descriptor,
                                       Variant* value);
using SetParamValue = std::int32_t (*)(const Variant* device, const ParamDescriptor* descriptor,
                                       const Variant* value);
using SetParamValues = std::int32_t (*)(const Variant* device, std::int32_t a);
using DisconnectDevice = std::int32_t (*)(const Variant* device);
using IsDeviceConnected = std::int32_t (*)(const Variant* device);
using GetDeviceInfo = std::int32_t (*)(const Variant* device, BYTE* info);
using ReleaseAll = std::int32_t (*)();

// The size of the device-information block and the bytes of it that the system reads.
constexpr ULONG kDeviceInfoSize = 256;
constexpr ULONG kDeviceInfoIdentifierA = 0;
constexpr ULONG kDeviceInfoIdentifierB = 152;
constexpr ULONG kDeviceInfoIdentifierSize = 16;
constexpr ULONG kDeviceInfoWatchFlag = 252;
} // namespace Xctl

class PellicorInterface {
public:
    // Loads the library at path (LoadLibraryW); a null path selects "Pellicor.dll" in the
    // executable's folder. Never fails: the handle stays null when nothing was loaded.
    explicit PellicorInterface(const WCHAR* path);
    // The same with an 8-bit path (LoadLibraryA, GetModuleFileNameA).
    explicit PellicorInterface(const char* path);
    PellicorInterface(const PellicorInterface&) = delete;
    PellicorInterface& operator=(const PellicorInterface&) = delete;
    // XCTL_ReleaseAll when this is the last live binding of the module (and it is bound), then
    // FreeLibrary.
    virtual ~PellicorInterface();

    virtual std::int32_t FindDevices(const GUID* filter, std::int32_t count, Variant* devices);
    virtual std::int32_t FindRemoteDevices(const GUID* filter, std::int32_t count, Variant* devices,
                                           std::int32_t singleQuery);
    virtual std::int32_t ConnectDevice(const Variant* device, XctlParamValuesCallback callback,
                                       void* context);
    virtual std::int32_t RequestParamRanges(const Variant* device, const Variant* ranges);
    virtual std::int32_t RequestParamValues(const Variant* device, const Variant* descriptors);
    // XCTL_RequestParamValues with a ParamDescriptors list of this one descriptor.
    virtual std::int32_t RequestParamValue(const Variant* device,
                                           const ParamDescriptor& descriptor);
    virtual std::int32_t GetParamRanges(const Variant* device, std::int32_t a, std::int32_t b);
    virtual std::int32_t GetParamValues(const Variant* device, std::int32_t a, std::int32_t b);
    virtual std::int32_t GetParamValue(const Variant* device, const ParamDescriptor* descriptor,
                                       Variant* value);
    virtual std::int32_t SetParamValue(const Variant* device, const ParamDescriptor* descriptor,
                                       const Variant* value);
    virtual std::int32_t SetParamValues(const Variant* device, std::int32_t a);
    // true exactly when XCTL_IsDeviceConnected answers 0.
    virtual bool IsDeviceConnected(const Variant* device);
    virtual std::int32_t DisconnectDevice(const Variant* device);
    virtual std::int32_t GetDeviceInfo(const Variant* device, BYTE* info);

    HMODULE GetModule() const { return m_module; }

private:
    // The entry points in binding order.
    enum Entry {
        kFindDevices,
        kFindRemoteDevices,
        kConnectDevice,
        kRequestParamRanges,
        kRequestParamValues,
        kGetParamRanges,
        kGetParamValues,
        kGetParamValue,
        kSetParamValue,
        kSetParamValues,
        kDisconnectDevice,
        kIsDeviceConnected,
        kGetDeviceInfo,
        kReleaseAll,
        kEntryCount
    };

    void Bind(HMODULE module);
    template <class Fn>
    Fn EntryOf(Entry entry) const {
        return m_module ? reinterpret_cast<Fn>(m_entries[entry]) : nullptr;
    }
    // The entry's result, or -1 when it is missing.
    template <class Fn, class... Args>
    std::int32_t Call(Entry entry, Args... args) const {
        Fn fn = EntryOf<Fn>(entry);
        return fn ? fn(args...) : -1;
    }

    HMODULE m_module = nullptr;
    FARPROC m_entries[kEntryCount] = {};
};

} // namespace VX
