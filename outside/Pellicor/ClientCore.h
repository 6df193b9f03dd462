// ClientCore: what every backend of the stand-in client library keeps the same way: the log
// sink, failures injected into entry points, the script of remote answers, and the connections
// (callback and context per connected device) with the batches of values waiting for the
// delivery thread.
//
// Model: every callback runs on the library's own delivery thread, in the order the batches were
// queued, never on a caller's thread. A connection gets its first batch [-2 = <the backend's
// ready value>] at once, then every batch queued for its device. Drop and ReleaseAll are
// synchronous: once they return no callback of theirs runs or will run, unless they were called
// from the delivery thread itself, which does not wait for itself. The thread starts with the first
// connection and ends with ReleaseAll or the unload. A backend may call in while holding its own
// lock; the core never calls out (but for the callbacks, with no lock held).
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "outside/Pellicor/PellicorSim.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellicor {

class ClientCore {
public:
    // name: the build's, for the "unload <name>" line the destruction logs last.
    explicit ClientCore(const char* name) : m_name(name) {}
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    void SetLogSink(PellicorSimLogSink sink, void* context);
    void Log(const std::string& line);
    // The test's hook of the named points; Pause calls it (with no lock held) when one is set.
    void SetPauseHook(PellicorSimPauseHook hook, void* context);
    void Pause(const char* point);

    // The result an entry point is made to fail with, 0 when it works.
    std::int32_t FailureOf(const char* entry);
    void FailEntry(const char* entry, std::int32_t result);

    // The next scripted remote answer, else the default one.
    std::int32_t FindRemoteDevices(VX::Variant& out);
    void ScriptRemote(std::int32_t result, const char* const* identities, std::int32_t count,
                      bool asDefault);
    // Whether the default remote answer is a failure: the driver-interface process is missing.
    bool RemoteProcessMissing();

    // A new connection, whose first batch is [-2 = ready].
    void Connect(const std::string& device, VX::XctlParamValuesCallback callback, void* context,
                 const VX::Variant& ready);
    bool IsConnected(const std::string& device);
    // The values as one batch for every connection of the device; nothing without connections.
    void Queue(const std::string& device, const VX::ParamValues& values);
    // The same as one list; nothing for no values.
    void Queue(const std::string& device, const std::vector<VX::ParamValue>& values);
    void QueueOne(const std::string& device, std::int32_t id, const VX::Variant& key,
                  const VX::Variant& value);
    // Ends the device's connections; false when it had none.
    bool Drop(const std::string& device);
    // Ends every connection and the delivery thread.
    void ReleaseAll();
    // ReleaseAll, and forgets the script of remote answers, every injected failure and the pause
    // hook.
    void Reset();
    // Waits until no batch is queued and no callback runs: 0, or -1 after timeoutMs.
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

    void QueueLocked(const std::string& device, const VX::ParamValues& values);
    // Stops the workers; joins them unless called on one of them.
    void StopWorkersLocked(std::unique_lock<std::mutex>& lock);
    void DeliveryLoop(Worker* worker);

    const char* m_name;
    std::mutex m_sinkLock; // the sink and the hook, so that a line may be logged under m_lock
    std::mutex m_lock;
    std::condition_variable m_wake; // a batch or a stop for the workers
    std::condition_variable m_idle; // a delivery ended
    PellicorSimLogSink m_sink = nullptr;
    void* m_sinkContext = nullptr;
    PellicorSimPauseHook m_pauseHook = nullptr; // guarded by m_sinkLock
    void* m_pauseContext = nullptr;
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
