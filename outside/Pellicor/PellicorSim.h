// The test control API of the stand-in client library: exports beside the fourteen XCTL_*
// functions through which a test sets up devices, changes them as if the hardware did, scripts
// the answers of remote queries, makes entry points fail, and reads a log of every call. The log
// goes to a sink function of the test, so it outlives the module and shows its unload ("unload
// <name>"). Lines read "XCTL_<name>(<arguments>) -> <result>" and "deliver <device> [<IDs>]"
// for each callback.
//
// PellicorSimControl binds the exports of a loaded module by name; a test holds a module
// reference of its own while it sets up, and lets it go to watch the library unload. The
// driver-backed build ("PellicorDevice"), whose devices are the kernel driver's, has only the
// calls that do not make or change devices: PellicorLibraryControl binds those.
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"
#include "outside/ExportTable.h"

#include <cstdint>

extern "C" {
// Called on whichever thread the library logs from; the test serialises it.
typedef void (*PellicorSimLogSink)(void* context, const char* line);
// Called on the thread that reaches one of the library's named points (see sim::SetPauseHook),
// with no lock of the library held; a test blocks it there to order it against another call.
typedef void (*PellicorSimPauseHook)(void* context, const char* point);
}

namespace pellicor {

// The exports, by name "PellicorSim_<name>". Identities are UTF-8 texts; results are 0 or negative.
namespace sim {
// The build's name ("Pellicor", "PellicorNoInfo", ...).
using Name = const char* (*)();
using SetLogSink = void (*)(PellicorSimLogSink sink, void* context);
// Forgets every device, connection, queued batch, script and failure; keeps the log sink. The
// driver-backed build also ends its watch threads and closes its filters.
using Reset = void (*)();
// A plugged device with its default values; -1 for an identity already known. F..F+10: versions
// 0x00010002 and 0x00030000, buffer size 128 of [32, 2048, -1], sample rate 48000.0 of
// [0, 1, 44100.0, 48000.0, 96000.0], clock source 0 of [[0, 0], ['spdf', 1]] (each entry
// [type code, index], as the driver-backed build gives them; code 0 is the internal clock), clock
// status 1, streaming and keep-streaming false. -2 true, -8 "Tavrin", -9 "Harlex", -10 "Tavrin
// Audio", -244 the latencies [160, 192].
using AddDevice = std::int32_t (*)(const char* identity, std::int32_t firstParamId);
using RemoveDevice = std::int32_t (*)(const char* identity);
// The 256-byte information block.
using SetInfo = std::int32_t (*)(const char* identity, const BYTE* info);
// Stores a value as the device would change it; deliver non-zero also sends it to the device's
// connections as one batch.
using SetValue = std::int32_t (*)(const char* identity, std::int32_t id, const VX::Variant* value,
                                  std::int32_t deliver);
// Unplugging sends [-2 = false] to the device's connections, plugging in its -2 value.
using SetPlugged = std::int32_t (*)(const char* identity, std::int32_t plugged);
// The answer of the next remote query that no earlier scripted answer serves: its result and, for
// a result >= 0, the identities it lists.
using ScriptRemote = void (*)(std::int32_t result, const char* const* identities,
                              std::int32_t count);
// The answer once the script is used up (at first: 0 with no devices). In the driver-backed
// build a failing default also plays the missing driver-interface process: a connection's first
// batch then carries an empty -2.
using SetRemoteDefault = void (*)(std::int32_t result, const char* const* identities,
                                  std::int32_t count);
// While result is negative, the entry point of that name returns it and does nothing else; 0
// makes it work again.
using FailEntry = void (*)(const char* entry, std::int32_t result);
// Waits until no batch is queued and no callback runs: 0, or -1 after timeoutMs.
using WaitIdle = std::int32_t (*)(std::int32_t timeoutMs);
// The hook of the named points, null for none; Reset removes it. The driver-backed build's
// points: "last connection gone" (a disconnect has ended a device's last connection and is about
// to stop its watch) and "watch lost" (the watch thread has closed a lost filter and delivered
// [-2 = false], before it tries the path again).
using SetPauseHook = void (*)(PellicorSimPauseHook hook, void* context);
} // namespace sim

class PellicorLibraryControl : public outside::ExportTable {
public:
    explicit PellicorLibraryControl(HMODULE module) : ExportTable(module) {
        Get(Name, "PellicorSim_Name");
        Get(SetLogSink, "PellicorSim_SetLogSink");
        Get(Reset, "PellicorSim_Reset");
        Get(ScriptRemote, "PellicorSim_ScriptRemote");
        Get(SetRemoteDefault, "PellicorSim_SetRemoteDefault");
        Get(FailEntry, "PellicorSim_FailEntry");
        Get(WaitIdle, "PellicorSim_WaitIdle");
        Get(SetPauseHook, "PellicorSim_SetPauseHook");
    }

    sim::Name Name = nullptr;
    sim::SetLogSink SetLogSink = nullptr;
    sim::Reset Reset = nullptr;
    sim::ScriptRemote ScriptRemote = nullptr;
    sim::SetRemoteDefault SetRemoteDefault = nullptr;
    sim::FailEntry FailEntry = nullptr;
    sim::WaitIdle WaitIdle = nullptr;
    sim::SetPauseHook SetPauseHook = nullptr;
};

class PellicorSimControl : public PellicorLibraryControl {
public:
    explicit PellicorSimControl(HMODULE module) : PellicorLibraryControl(module) {
        Get(AddDevice, "PellicorSim_AddDevice");
        Get(RemoveDevice, "PellicorSim_RemoveDevice");
        Get(SetInfo, "PellicorSim_SetInfo");
        Get(SetValue, "PellicorSim_SetValue");
        Get(SetPlugged, "PellicorSim_SetPlugged");
    }

    sim::AddDevice AddDevice = nullptr;
    sim::RemoveDevice RemoveDevice = nullptr;
    sim::SetInfo SetInfo = nullptr;
    sim::SetValue SetValue = nullptr;
    sim::SetPlugged SetPlugged = nullptr;
};

} // namespace pellicor
