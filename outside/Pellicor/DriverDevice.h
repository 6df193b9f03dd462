// DriverDevice: one device that the client library's service has recorded: its identity, its
// information block, its control filter while it is open (opened by the "LastPath" recorded for
// the device at that moment),
// the values last delivered, the monitoring values the library holds for it, and its watch
// thread.
//
// Model: the watch thread runs while the device has a connection. With the filter open it waits
// for the filter's events: the device event makes it re-read every parameter and deliver the
// changed ones as one batch (the delivery itself is the core's, on the callback thread); the
// notification event, or a re-read whose VERSION fails, closes the filter and delivers
// [-2 = false]. With the filter closed it tries the path again every kReopenInterval ms. Whoever
// reopens a lost filter (the watch, or a new connection) delivers [-2 = true], then every
// parameter, to the connections that were told it was lost. One lock (m_io) serialises the
// filter's requests with the reading, comparing and queueing of values, so that batches leave
// in the order the values were read; the core's lock comes after it. Another (m_lifecycle),
// taken before both, makes a connection's start (open, connect, watch) and the stop after the
// last connection one step each, so that a connection never ends up without its watch.
#pragma once

#include "outside/Pellicor/ClientCore.h"
#include "outside/Pellicor/DriverFilter.h"
#include "outside/Pellicor/ServiceRegistry.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pellicor {

class DriverDevice {
public:
    static constexpr DWORD kReopenInterval = 20;

    DriverDevice(std::string identity, const DeviceInfo& info, ClientCore& core);
    // Ends the watch thread and closes the filter.
    ~DriverDevice();
    DriverDevice(const DriverDevice&) = delete;
    DriverDevice& operator=(const DriverDevice&) = delete;

    const std::string& Identity() const { return m_identity; }
    const BYTE* Info() const { return m_info.data(); }

    // A new connection of the core's for the device: opens the filter when it is closed, then
    // connects with [-2 = the ready value] (empty unless `readyKnown`) as its first batch and
    // starts the watch; false, without connecting, when the filter does not open.
    bool Connect(VX::XctlParamValuesCallback callback, void* context, bool readyKnown);
    bool IsOpen();
    // Whether the filter is open, or its path opens (and is closed again).
    bool IsPresent();

    // A value: F+0..F+10, -8 and -244 from the driver (kNotPlugged while the filter is closed),
    // -2 and the monitoring IDs from the library; kRefused for any other ID.
    std::int32_t Get(std::int32_t id, VX::Variant& out);
    // The values asked for that read, as one batch.
    void Deliver(const std::vector<VX::ParamValue>& asked);
    // A client's set; an accepted one is echoed with the other values it changed.
    std::int32_t Set(const VX::ParamDescriptor& descriptor, const VX::Variant& value);

    // Ends the watch thread (not from itself) and closes the filter, unless the device has a
    // connection by then.
    void StopUnlessConnected();
    // Ends the watch thread (not from itself) and closes the filter.
    void Stop();

private:
    // Opens the filter when it is closed: whether it is open and VERSION answers. Reopening a
    // lost filter tells the connections [-2 = true] and every value.
    bool OpenLocked();
    void StartWatch();
    std::int32_t GetLocked(std::int32_t id, VX::Variant& out);
    // Re-reads every parameter and queues those that changed (and `always`) as one batch; false
    // when VERSION failed.
    bool RefreshLocked(std::optional<std::int32_t> always = std::nullopt);
    // Closes the filter and delivers [-2 = false].
    void LoseLocked();
    void WatchLoop();

    const std::string m_identity;
    const DeviceInfo m_info;
    ClientCore& m_core;
    std::mutex m_lifecycle;
    std::mutex m_io;
    DriverFilter m_filter;
    std::map<std::int32_t, VX::Variant> m_delivered; // F+k as last delivered
    std::map<std::int32_t, VX::Variant> m_held;      // the monitoring values
    bool m_lost = false; // the connections were told [-2 = false] and not yet [-2 = true]
    HANDLE m_stop;
    std::thread m_watch;
};

} // namespace pellicor
