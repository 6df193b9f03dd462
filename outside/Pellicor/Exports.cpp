// The exports of the stand-in client library: the fourteen XCTL_* entry points (two reduced
// builds leave out XCTL_GetDeviceInfo or XCTL_ReleaseAll) and the test control API of
// PellicorSim.h. Every entry point checks its arguments, honours an injected failure, calls the
// backend and logs the call with its result. The backend is the scripted one, or the
// driver-backed one in the build that defines PELLICOR_DEVICE_BACKEND, which has no scripted
// devices and so leaves out the control calls that make and change them.
#include "outside/Pellicor/PellicorSim.h"
#include "outside/Pellicor/SimFormat.h"

#ifdef PELLICOR_DEVICE_BACKEND
#include "outside/Pellicor/DeviceBackend.h"
using Backend = pellicor::DeviceBackend;
#else
#include "outside/Pellicor/SimBackend.h"
using Backend = pellicor::SimBackend;
#endif

#include <type_traits>

#ifndef PELLICOR_SIM_NAME
// Applies only when the build has not already defined a name of its own.
#define PELLICOR_SIM_NAME "Pellicor"
#endif

// C linkage keeps the names unmangled, so they can be looked up by string, and default visibility
// exports them even from a build that hides its symbols.
#define PELLICOR_EXPORT extern "C" __attribute__((visibility("default")))

using pellicor::FormatDevice;
using pellicor::FormatValue;
using pellicor::kBadArgument;
using VX::ParamDescriptor;
using VX::Variant;

namespace {

// The backend is chosen at compile time through the alias above, not through a virtual interface,
// so both classes must offer the members that the shared entry points call.
Backend& TheBackend() {
    return Backend::Instance();
}

pellicor::ClientCore& Core() {
    return TheBackend().Core();
}

// The injected failure of the entry, else the operation's result; the call is logged either way.
template <class Operation>
std::int32_t Run(const char* entry, const std::string& arguments, Operation operation) {
    // A non-zero injected result replaces the call: the operation does not run, so neither its
    // argument checks nor the backend see it. If FailureOf gives 5, a call with a null device also
    // returns 5, not kBadArgument. Zero means no failure, so success cannot be injected.
    std::int32_t result = Core().FailureOf(entry);
    if (result == 0)
        result = operation();
    // Written once the result is known, for example "XCTL_ReleaseAll() -> 0", so a call that
    // blocks appears in the log only when it returns.
    Core().Log(std::string(entry) + "(" + arguments + ") -> " + std::to_string(result));
    return result;
}

std::string Text(std::int32_t value) {
    return std::to_string(value);
}

// The log text is built before the operation checks its arguments, so a null pointer has to be
// handled here as well.
std::string ValueText(const Variant* value) {
    return value ? FormatValue(*value) : "(none)";
}

std::string IdText(const ParamDescriptor* descriptor) {
    return descriptor ? Text(descriptor->id) : "(none)";
}

} // namespace

PELLICOR_EXPORT std::int32_t XCTL_FindDevices(const GUID* filter, std::int32_t count,
                                              Variant* devices) {
    // The lambda captures by reference, which holds because Run calls it before returning and does
    // not keep it.
    return Run("XCTL_FindDevices", "count=" + Text(count), [&] {
        // A null filter is accepted with a count of 0, but a count of 2 without one gives
        // kBadArgument. The filter is only checked for presence and is not passed to the backend.
        if (!devices || count < 0 || (count > 0 && !filter))
            return kBadArgument;
        return TheBackend().FindDevices(*devices);
    });
}

PELLICOR_EXPORT std::int32_t XCTL_FindRemoteDevices(const GUID* filter, std::int32_t count,
                                                    Variant* devices, std::int32_t singleQuery) {
    return Run("XCTL_FindRemoteDevices", "count=" + Text(count) + ", mode=" + Text(singleQuery),
               [&] {
                   // The mode must be exactly 0 or 1. It is checked and logged but goes no
                   // further: the core answers this query itself, without the backend, so both
                   // builds share the same path.
                   if (!devices || count < 0 || (count > 0 && !filter) ||
                       (singleQuery != 0 && singleQuery != 1))
                       return kBadArgument;
                   return Core().FindRemoteDevices(*devices);
               });
}

PELLICOR_EXPORT std::int32_t
XCTL_ConnectDevice(const Variant* device, VX::XctlParamValuesCallback callback, void* context) {
    return Run("XCTL_ConnectDevice", FormatDevice(device), [&] {
        // The context is not checked, so a null one is passed through; the callback is required.
        if (!device || !callback)
            return kBadArgument;
        return TheBackend().Connect(*device, callback, context);
    });
}

PELLICOR_EXPORT std::int32_t XCTL_RequestParamRanges(const Variant* device, const Variant* ranges) {
    // The caller's list is read through a copy of our own.
    VX::ParamRanges list;
    if (ranges)
        list.Assign(*ranges);
    // The pointer is still tested here, although the copy exists either way, so that the log tells
    // a missing list from an empty one.
    return Run("XCTL_RequestParamRanges",
               FormatDevice(device) + ", " + (ranges ? pellicor::FormatRanges(list) : "(none)"),
               [&] {
                   if (!device || !ranges)
                       return kBadArgument;
                   return TheBackend().RequestRanges(*device, list);
               });
}

PELLICOR_EXPORT std::int32_t XCTL_RequestParamValues(const Variant* device,
                                                     const Variant* descriptors) {
    // Copied before Run so that the log text and the backend work from the same list. A null
    // argument leaves it empty and is refused inside the operation.
    VX::ParamDescriptors list;
    if (descriptors)
        list.Assign(*descriptors);
    return Run("XCTL_RequestParamValues",
               FormatDevice(device) + ", " +
                   (descriptors ? pellicor::FormatDescriptors(list) : "(none)"),
               [&] {
                   if (!device || !descriptors)
                       return kBadArgument;
                   return TheBackend().RequestValues(*device, list);
               });
}

// The arguments are only logged and no backend call is made. The result is 0, for a null device
// too, unless a failure was injected.
PELLICOR_EXPORT std::int32_t XCTL_GetParamRanges(const Variant* device, std::int32_t a,
                                                 std::int32_t b) {
    return Run("XCTL_GetParamRanges", FormatDevice(device) + ", " + Text(a) + ", " + Text(b),
               [] { return 0; });
}

// Like XCTL_GetParamRanges, this leaves its trace in the log alone; no values are fetched or
// delivered.
PELLICOR_EXPORT std::int32_t XCTL_GetParamValues(const Variant* device, std::int32_t a,
                                                 std::int32_t b) {
    return Run("XCTL_GetParamValues", FormatDevice(device) + ", " + Text(a) + ", " + Text(b),
               [] { return 0; });
}

PELLICOR_EXPORT std::int32_t XCTL_GetParamValue(const Variant* device,
                                                const ParamDescriptor* descriptor, Variant* value) {
    return Run("XCTL_GetParamValue", FormatDevice(device) + ", " + IdText(descriptor), [&] {
        if (!device || !descriptor || !value)
            return kBadArgument;
        // Only the descriptor's ID is passed on, so its key plays no part in a read.
        return TheBackend().GetValue(*device, descriptor->id, *value);
    });
}

PELLICOR_EXPORT std::int32_t
XCTL_SetParamValue(const Variant* device, const ParamDescriptor* descriptor, const Variant* value) {
    return Run("XCTL_SetParamValue",
               FormatDevice(device) + ", " + IdText(descriptor) + ", " + ValueText(value), [&] {
                   if (!device || !descriptor || !value)
                       return kBadArgument;
                   // The whole descriptor is passed, unlike in the get, because the backend may
                   // need the key as well: DriverDevice::Set queues it with an accepted monitoring
                   // value.
                   return TheBackend().SetValue(*device, *descriptor, *value);
               });
}

// Sets nothing: the call is logged and answered with 0 or the injected failure.
PELLICOR_EXPORT std::int32_t XCTL_SetParamValues(const Variant* device, std::int32_t a) {
    return Run("XCTL_SetParamValues", FormatDevice(device) + ", " + Text(a), [] { return 0; });
}

PELLICOR_EXPORT std::int32_t XCTL_DisconnectDevice(const Variant* device) {
    return Run("XCTL_DisconnectDevice", FormatDevice(device),
               [&] { return device ? TheBackend().Disconnect(*device) : kBadArgument; });
}

PELLICOR_EXPORT std::int32_t XCTL_IsDeviceConnected(const Variant* device) {
    // The backend's answer, kBadArgument and an injected failure share one return value, so a
    // caller has to tell them apart by number.
    return Run("XCTL_IsDeviceConnected", FormatDevice(device),
               [&] { return device ? TheBackend().IsConnected(*device) : kBadArgument; });
}

#ifndef PELLICOR_SIM_NO_DEVICE_INFO
PELLICOR_EXPORT std::int32_t XCTL_GetDeviceInfo(const Variant* device, BYTE* info) {
    // The buffer comes as a bare pointer without a length, so its size cannot be checked here; the
    // caller must provide room for the whole information block.
    return Run("XCTL_GetDeviceInfo", FormatDevice(device),
               [&] { return device && info ? TheBackend().GetInfo(*device, info) : kBadArgument; });
}
// Kept within the conditional block, because the function does not exist in the build that leaves
// it out.
static_assert(std::is_same_v<decltype(&XCTL_GetDeviceInfo), VX::Xctl::GetDeviceInfo>);
#endif

#ifndef PELLICOR_SIM_NO_RELEASE_ALL
PELLICOR_EXPORT std::int32_t XCTL_ReleaseAll() {
    // The backend's ReleaseAll gives no result to pass on, so only an injected failure makes this
    // non-zero, and in that case nothing is released.
    return Run("XCTL_ReleaseAll", "", [] {
        TheBackend().ReleaseAll();
        return 0;
    });
}
static_assert(std::is_same_v<decltype(&XCTL_ReleaseAll), VX::Xctl::ReleaseAll>);
#endif

// The entry points have exactly the types the binding calls them through.
static_assert(std::is_same_v<decltype(&XCTL_FindDevices), VX::Xctl::FindDevices>);
// A function looked up by name carries no type, so a changed signature would otherwise show only
// as a bad call at run time; these checks stop the build instead.
static_assert(std::is_same_v<decltype(&XCTL_FindRemoteDevices), VX::Xctl::FindRemoteDevices>);
static_assert(std::is_same_v<decltype(&XCTL_ConnectDevice), VX::Xctl::ConnectDevice>);
static_assert(std::is_same_v<decltype(&XCTL_RequestParamRanges), VX::Xctl::RequestParamRanges>);
static_assert(std::is_same_v<decltype(&XCTL_RequestParamValues), VX::Xctl::RequestParamValues>);
static_assert(std::is_same_v<decltype(&XCTL_GetParamRanges), VX::Xctl::GetParamRanges>);
static_assert(std::is_same_v<decltype(&XCTL_GetParamValues), VX::Xctl::GetParamValues>);
static_assert(std::is_same_v<decltype(&XCTL_GetParamValue), VX::Xctl::GetParamValue>);
static_assert(std::is_same_v<decltype(&XCTL_SetParamValue), VX::Xctl::SetParamValue>);
static_assert(std::is_same_v<decltype(&XCTL_SetParamValues), VX::Xctl::SetParamValues>);
static_assert(std::is_same_v<decltype(&XCTL_DisconnectDevice), VX::Xctl::DisconnectDevice>);
static_assert(std::is_same_v<decltype(&XCTL_IsDeviceConnected), VX::Xctl::IsDeviceConnected>);

// The test control API.

PELLICOR_EXPORT const char* PellicorSim_Name() {
    // Points to a string literal: it stays valid while the library is loaded and must not be
    // freed.
    return PELLICOR_SIM_NAME;
}

PELLICOR_EXPORT void PellicorSim_SetLogSink(PellicorSimLogSink sink, void* context) {
    // Control calls do not go through Run, so they are not logged as entry points and cannot be
    // made to fail by injection.
    Core().SetLogSink(sink, context);
}

PELLICOR_EXPORT void PellicorSim_Reset() {
    // Goes to the backend, not straight to the core as the neighbouring control calls do.
    TheBackend().Reset();
}

PELLICOR_EXPORT void PellicorSim_ScriptRemote(std::int32_t result, const char* const* identities,
                                              std::int32_t count) {
    Core().ScriptRemote(result, identities, count, false);
}

PELLICOR_EXPORT void PellicorSim_SetRemoteDefault(std::int32_t result,
                                                  const char* const* identities,
                                                  std::int32_t count) {
    // The same core function as PellicorSim_ScriptRemote; the last argument alone marks this
    // answer as the default.
    Core().ScriptRemote(result, identities, count, true);
}

PELLICOR_EXPORT void PellicorSim_FailEntry(const char* entry, std::int32_t result) {
    // The entry is the exported name as its function passes it to Run, such as
    // "XCTL_ConnectDevice".
    Core().FailEntry(entry, result);
}

PELLICOR_EXPORT std::int32_t PellicorSim_WaitIdle(std::int32_t timeoutMs) {
    return Core().WaitIdle(timeoutMs);
}

PELLICOR_EXPORT void PellicorSim_SetPauseHook(PellicorSimPauseHook hook, void* context) {
    Core().SetPauseHook(hook, context);
}

#ifndef PELLICOR_DEVICE_BACKEND
PELLICOR_EXPORT std::int32_t PellicorSim_AddDevice(const char* identity,
                                                   std::int32_t firstParamId) {
    // Scripted devices choose where their parameter IDs start, while the driver-backed ones use
    // the fixed kFirstDeviceParam.
    return TheBackend().AddDevice(identity, firstParamId);
}

PELLICOR_EXPORT std::int32_t PellicorSim_RemoveDevice(const char* identity) {
    return TheBackend().RemoveDevice(identity);
}

PELLICOR_EXPORT std::int32_t PellicorSim_SetInfo(const char* identity, const BYTE* info) {
    return TheBackend().SetInfo(identity, info);
}

PELLICOR_EXPORT std::int32_t PellicorSim_SetValue(const char* identity, std::int32_t id,
                                                  const Variant* value, std::int32_t deliver) {
    // A null value leaves this empty, so the backend receives an empty Variant and needs no null
    // check.
    Variant copy;
    if (value)
        copy.Assign(*value);
    // Flags cross the C interface as integers; any non-zero value, 2 as well as 1, counts as true.
    return TheBackend().SetDeviceValue(identity, id, copy, deliver != 0);
}

PELLICOR_EXPORT std::int32_t PellicorSim_SetPlugged(const char* identity, std::int32_t plugged) {
    return TheBackend().SetPlugged(identity, plugged != 0);
}

// Checked inside the conditional block, since the driver-backed build does not define the
// function.
static_assert(std::is_same_v<decltype(&PellicorSim_SetValue), pellicor::sim::SetValue>);
#endif

// The control functions are held to their declared pointer types in the same way as the entry
// points.
static_assert(std::is_same_v<decltype(&PellicorSim_Name), pellicor::sim::Name>);
static_assert(std::is_same_v<decltype(&PellicorSim_ScriptRemote), pellicor::sim::ScriptRemote>);
static_assert(std::is_same_v<decltype(&PellicorSim_WaitIdle), pellicor::sim::WaitIdle>);
static_assert(std::is_same_v<decltype(&PellicorSim_SetPauseHook), pellicor::sim::SetPauseHook>);
