/*
 * Keeps the connections and runs the thread that delivers to them. Connect and the Queue methods
 * append batches under m_lock and wake DeliveryLoop, which takes the oldest, finds its connection
 * by id and calls back with the lock released. Drop and ReleaseAll remove connections and their
 * batches under the same lock before they wait for callbacks or join threads. The log sink and the
 * pause hook have a lock of their own, which may be taken while m_lock is held but must not be
 * held when m_lock is taken.
 */
#include "outside/Pellicor/ClientCore.h"

#include "outside/Pellicor/SimFormat.h"
#include "outside/Pellicor/Values.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace pellicor {

using VX::ParamValue;
using VX::ParamValues;
using VX::Variant;

ClientCore::~ClientCore() {
    {
        std::unique_lock lock(m_lock);
        m_connections.clear();
        m_queue.clear();
        StopWorkersLocked(lock);
        // A worker that unloads the module from its own callback cannot be joined.
        for (auto& worker : m_stopped)
            worker->thread.detach();
        m_stopped.clear();
    }
    // Comes after the joins, so no delivery line of a joined worker can follow it.
    Log(std::string("unload ") + m_name);
}

void ClientCore::SetLogSink(PellicorSimLogSink sink, void* context) {
    std::lock_guard lock(m_sinkLock);
    m_sink = sink;
    m_sinkContext = context;
}

void ClientCore::Log(const std::string& line) {
    // The sink is called with m_sinkLock held: lines come one at a time, and once SetLogSink
    // returns the former sink is not called again. The sink itself must therefore not log or set
    // the sink or the hook, as the mutex is not recursive.
    std::lock_guard lock(m_sinkLock);
    if (m_sink)
        m_sink(m_sinkContext, line.c_str());
}

void ClientCore::SetPauseHook(PellicorSimPauseHook hook, void* context) {
    std::lock_guard lock(m_sinkLock);
    m_pauseHook = hook;
    m_pauseContext = context;
}

void ClientCore::Pause(const char* point) {
    PellicorSimPauseHook hook;
    void* context;
    {
        // The hook is copied out and called after the lock is released, so it may block, log or
        // replace itself without holding up other threads.
        std::lock_guard lock(m_sinkLock);
        hook = m_pauseHook;
        context = m_pauseContext;
    }
    if (hook)
        hook(context, point);
}

std::int32_t ClientCore::FailureOf(const char* entry) {
    std::lock_guard lock(m_lock);
    // The entry name must not be null here, as it is turned into a std::string for the search.
    auto found = m_failures.find(entry);
    return found == m_failures.end() ? 0 : found->second;
}

void ClientCore::FailEntry(const char* entry, std::int32_t result) {
    if (!entry)
        return;
    std::lock_guard lock(m_lock);
    // Only a negative result is a failure; zero or above clears the one injected before.
    if (result < 0)
        m_failures[entry] = result;
    else
        m_failures.erase(entry);
}

std::int32_t ClientCore::FindRemoteDevices(Variant& out) {
    RemoteAnswer answer;
    {
        std::lock_guard lock(m_lock);
        if (m_script.empty()) {
            answer = m_remoteDefault;
        } else {
            // A scripted answer serves one call and is then gone, failures included; the default
            // is never used up.
            answer = m_script.front();
            m_script.pop_front();
        }
    }
    // On a failure out is left as it was. A success without devices still sets it, to no elements.
    if (answer.result < 0)
        return answer.result;
    std::vector<Variant> found;
    for (const std::string& identity : answer.devices)
        found.push_back(TextValue(identity.c_str()));
    out.SetElements(found.data(), static_cast<ULONG>(found.size()));
    return answer.result;
}

void ClientCore::ScriptRemote(std::int32_t result, const char* const* identities,
                              std::int32_t count, bool asDefault) {
    RemoteAnswer answer;
    answer.result = result;
    // A null list counts as no devices, and a null identity in the list as an empty text.
    for (std::int32_t i = 0; identities && i < count; ++i)
        answer.devices.emplace_back(identities[i] ? identities[i] : "");
    std::lock_guard lock(m_lock);
    if (asDefault)
        m_remoteDefault = answer;
    else
        m_script.push_back(answer);
}

bool ClientCore::RemoteProcessMissing() {
    std::lock_guard lock(m_lock);
    return m_remoteDefault.result < 0;
}

void ClientCore::Connect(const std::string& device, VX::XctlParamValuesCallback callback,
                         void* context, const Variant& ready) {
    ParamValues first;
    VX::ParamDescriptor descriptor;
    descriptor.id = kDeviceReady;
    first.SetValue(descriptor, ready);
    // Held from adding the connection to queueing its first batch, so no batch queued by another
    // thread can get in ahead of the ready value. A worker started here waits for this lock before
    // it looks at the queue.
    std::lock_guard lock(m_lock);
    m_connections.push_back(Connection{m_nextConnection++, device, callback, context});
    if (!m_worker) {
        m_worker = std::make_unique<Worker>();
        m_worker->thread = std::thread(&ClientCore::DeliveryLoop, this, m_worker.get());
    }
    m_queue.push_back(Batch{m_connections.back().id, first});
    m_wake.notify_all();
}

bool ClientCore::IsConnected(const std::string& device) {
    std::lock_guard lock(m_lock);
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [&](const Connection& c) { return c.device == device; });
}

void ClientCore::QueueLocked(const std::string& device, const ParamValues& values) {
    // Each connection gets a batch of its own, tied to its id and not to the device, so a later
    // connection of the same device does not receive values queued before it existed.
    for (const Connection& connection : m_connections)
        if (connection.device == device)
            m_queue.push_back(Batch{connection.id, values});
    m_wake.notify_all();
}

void ClientCore::Queue(const std::string& device, const ParamValues& values) {
    std::lock_guard lock(m_lock);
    QueueLocked(device, values);
}

void ClientCore::Queue(const std::string& device, const std::vector<ParamValue>& values) {
    ParamValues list;
    // Nothing is queued either when SetValues returns anything but 0.
    if (!values.empty() && list.SetValues(values.data(), static_cast<ULONG>(values.size())) == 0)
        Queue(device, list);
}

void ClientCore::QueueOne(const std::string& device, std::int32_t id, const Variant& key,
                          const Variant& value) {
    ParamValues one;
    VX::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.key.Assign(key);
    one.SetValue(descriptor, value);
    Queue(device, one);
}

bool ClientCore::Drop(const std::string& device) {
    std::unique_lock lock(m_lock);
    // The ids are remembered because the wait below releases the lock: a new connection of the
    // same device may appear meanwhile, and its callbacks must not be waited for.
    std::vector<std::uint64_t> dropped;
    std::erase_if(m_connections, [&](const Connection& c) {
        if (c.device != device)
            return false;
        dropped.push_back(c.id);
        return true;
    });
    if (dropped.empty())
        return false;
    auto isDropped = [&](std::uint64_t id) {
        return std::find(dropped.begin(), dropped.end(), id) != dropped.end();
    };
    std::erase_if(m_queue, [&](const Batch& b) { return isDropped(b.connection); });
    // Removing batches may have emptied the queue, which WaitIdle may be waiting for.
    m_idle.notify_all();
    // A callback of a dropped connection that runs on another thread is waited out.
    auto self = std::this_thread::get_id();
    // A worker between callbacks has delivering at 0, which matches no dropped id because ids
    // start at 1. The calling thread is left out, since a callback that drops its own connection
    // would otherwise wait for itself forever.
    auto deliveringElsewhere = [&](const Worker* w) {
        return w && w->thread.get_id() != self && isDropped(w->delivering);
    };
    // The wait gives up m_lock, which the worker needs to report that its callback has ended.
    m_idle.wait(lock, [&] {
        if (deliveringElsewhere(m_worker.get()))
            return false;
        return std::none_of(m_stopped.begin(), m_stopped.end(),
                            [&](const auto& w) { return deliveringElsewhere(w.get()); });
    });
    return true;
}

void ClientCore::ReleaseAll() {
    std::unique_lock lock(m_lock);
    m_connections.clear();
    m_queue.clear();
    StopWorkersLocked(lock);
}

void ClientCore::Reset() {
    // Runs before the lock is taken, because ReleaseAll locks m_lock itself and the mutex is not
    // recursive.
    ReleaseAll();
    std::lock_guard lock(m_lock);
    m_script.clear();
    m_remoteDefault = RemoteAnswer{};
    m_failures.clear();
    SetPauseHook(nullptr, nullptr);
}

void ClientCore::StopWorkersLocked(std::unique_lock<std::mutex>& lock) {
    // The workers are moved out of the members before the lock is released below. A Connect during
    // the joins then finds no m_worker and starts a new one, and a second stop cannot join the
    // same thread again. The list also keeps each Worker alive until its thread, which reads it,
    // has ended.
    std::vector<std::unique_ptr<Worker>> workers;
    if (m_worker)
        workers.push_back(std::move(m_worker));
    for (auto& worker : m_stopped)
        workers.push_back(std::move(worker));
    m_stopped.clear();
    // The calling worker ends by itself once its callback returns and stays listed (it may be
    // delivering) until a later stop joins it; the others are joined now.
    std::vector<std::unique_ptr<Worker>> joining;
    auto self = std::this_thread::get_id();
    for (auto& worker : workers) {
        // Set under m_lock, so a worker cannot miss it between testing its condition and going to
        // sleep.
        worker->stop = true;
        if (worker->thread.get_id() == self)
            m_stopped.push_back(std::move(worker));
        else
            joining.push_back(std::move(worker));
    }
    m_wake.notify_all();
    m_idle.notify_all();
    // A worker needs m_lock to see its stop flag and leave, so joining with the lock held would
    // never end. Other threads may change the connections and the queue meanwhile, and the caller
    // must not rely on what it read before.
    lock.unlock();
    for (auto& worker : joining)
        worker->thread.join();
    lock.lock();
}

void ClientCore::DeliveryLoop(Worker* worker) {
    // Named, so that a test can tell that no thread of the library is left.
    pthread_setname_np(pthread_self(), "PellicorDeliver");
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return worker->stop || !m_queue.empty(); });
        // Stop wins over waiting batches: whatever is still queued is not delivered by this
        // worker.
        if (worker->stop)
            return;
        Batch batch = m_queue.front();
        m_queue.pop_front();
        auto connection =
            std::find_if(m_connections.begin(), m_connections.end(),
                         [&](const Connection& c) { return c.id == batch.connection; });
        if (connection == m_connections.end()) {
            m_idle.notify_all();
            continue;
        }
        // Copied, because the vector may change or move its elements while the lock is released.
        Connection target = *connection;
        // Set before the lock is released, so that Drop and WaitIdle see no gap between the batch
        // leaving the queue and its callback running.
        worker->delivering = target.id;
        lock.unlock();
        Variant device = TextValue(target.device.c_str());
        Log("deliver " + target.device + " " + FormatIds(batch.values));
        target.callback(target.context, &device, &batch.values);
        lock.lock();
        worker->delivering = 0;
        m_idle.notify_all();
    }
}

std::int32_t ClientCore::WaitIdle(std::int32_t timeoutMs) {
    std::unique_lock lock(m_lock);
    auto idle = [&] {
        // A call from inside a callback counts that callback as running, so it returns -1 once the
        // time is up.
        if (!m_queue.empty() || (m_worker && m_worker->delivering))
            return false;
        return std::none_of(m_stopped.begin(), m_stopped.end(),
                            [](const auto& w) { return w->delivering != 0; });
    };
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle) ? 0 : -1;
}

} // namespace pellicor
