// SimBackend: the state of the stand-in client library for the process: the devices, the
// connections (callback and context per connected device), the batches of values waiting for
// the delivery thread, the script of remote answers, injected failures and the log sink.
//
// Model: every callback runs on the library's own delivery thread, in the order the batches were
// queued, never on a caller's thread. A connection gets [-2 = <its -2 value>] first, then one
// batch per request, per accepted set (the value the device took) and per change the test makes.
// Requests and sets reach a connected device only; a device no longer connected refuses them.
// DisconnectDevice and ReleaseAll are synchronous: once they return no callback of theirs runs or
// will run, unless they were called from the delivery thread itself, which does not wait for
// itself. The thread starts with the first connection and ends with ReleaseAll or the unload.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "outside/Pellicor/PellicorSim.h"
#include "outside/Pellicor/SimDevice.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellicor {

class SimBackend {
public:
    // The one backend of the loaded module; destroyed at the unload.
    static SimBackend& Instance();
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    void SetLogSink(PellicorSimLogSink sink, void* context);
    void Log(const std::string& line);
    // The result an entry point is made to fail with, 0 when it works.
    std::int32_t FailureOf(const char* entry);

    // The library's operations; the arguments are already checked for null.
    std::int32_t FindDevices(VX::Variant& out);
    std::int32_t FindRemoteDevices(VX::Variant& out);
    std::int32_t Connect(const VX::Variant& device, VX::XctlParamValuesCallback callback,
                         void* context);
    std::int32_t RequestRanges(const VX::Variant& device, const VX::ParamRanges& ranges);
    std::int32_t RequestValues(const VX::Variant& device, const VX::ParamDescriptors& wanted);
    std::int32_t GetValue(const VX::Variant& device, std::int32_t id, VX::Variant& out);
    std::int32_t SetValue(const VX::Variant& device, const VX::ParamDescriptor& descriptor,
                          const VX::Variant& value);
    std::int32_t Disconnect(const VX::Variant& device);
    std::int32_t IsConnected(const VX::Variant& device);
    std::int32_t GetInfo(const VX::Variant& device, BYTE* info);
    void ReleaseAll();

    // The test control API.
    void Reset();
    std::int32_t AddDevice(const char* identity, std::int32_t firstParamId);
    std::int32_t RemoveDevice(const char* identity);
    std::int32_t SetInfo(const char* identity, const BYTE* info);
    std::int32_t SetDeviceValue(const char* identity, std::int32_t id, const VX::Variant& value,
                                bool deliver);
    std::int32_t SetPlugged(const char* identity, bool plugged);
    void ScriptRemote(std::int32_t result, const char* const* identities, std::int32_t count,
                      bool asDefault);
    void FailEntry(const char* entry, std::int32_t result);
    std::int32_t WaitIdle(std::int32_t timeoutMs);

private:
    struct Connection {
        std::uint64_t id;
        std::string device;
        VX::XctlParamValuesCallback callback;
        void* context;
    };
    struct Batch {
        std::uint64_t connection;
        VX::ParamValues values;
    };
    struct RemoteAnswer {
        std::int32_t result = 0;
        std::vector<std::string> devices;
    };
    // One delivery thread and its own stop flag; a stopped worker is joined by whoever stops it.
    struct Worker {
        bool stop = false;
        std::uint64_t delivering = 0; // the connection whose callback runs, 0 for none
        std::thread thread;
    };

    SimBackend() = default;
    ~SimBackend();

    SimDevice* FindLocked(const VX::Variant& device);
    SimDevice* FindLocked(const std::string& identity);
    // The device, plugged in (and connected when asked): 0, else the library's refusal.
    std::int32_t ReachLocked(const VX::Variant& device, bool connected, SimDevice*& target);
    // The device's value list for every connection of it.
    void QueueLocked(const std::string& identity, const VX::ParamValues& values);
    // The same as one list; nothing for no values.
    void QueueLocked(const std::string& identity, const std::vector<VX::ParamValue>& values);
    void QueueOneLocked(const std::string& identity, std::int32_t id, const VX::Variant& key,
                        const VX::Variant& value);
    void DropConnectionsLocked(const std::string& identity, std::unique_lock<std::mutex>& lock);
    bool HasConnectionLocked(const std::string& identity) const;
    // Stops the workers; joins them unless called on one of them.
    void StopWorkersLocked(std::unique_lock<std::mutex>& lock);
    void DeliveryLoop(Worker* worker);

    std::mutex m_lock;
    std::condition_variable m_wake; // a batch or a stop for the workers
    std::condition_variable m_idle; // a delivery ended
    PellicorSimLogSink m_sink = nullptr;
    void* m_sinkContext = nullptr;
    std::vector<SimDevice> m_devices;
    std::vector<Connection> m_connections;
    std::uint64_t m_nextConnection = 1;
    std::deque<Batch> m_queue;
    std::unique_ptr<Worker> m_worker;
    std::vector<std::unique_ptr<Worker>> m_stopped; // stopped from their own thread
    std::deque<RemoteAnswer> m_script;
    RemoteAnswer m_remoteDefault;
    std::map<std::string, std::int32_t> m_failures;
};

} // namespace pellicor
