/*
 * Keeps one device's control filter, its last delivered values and its watch thread in step, and
 * hands changes to the core for queueing. Connect opens the filter, registers the callback and
 * starts WatchLoop, which then alternates between waiting for the filter's events and retrying the
 * path. Set and the watch both go through RefreshLocked, which compares a fresh reading with
 * m_delivered, so a change already echoed to clients is not queued again when the driver's event
 * for it arrives. Methods ending in Locked expect the caller to hold m_io, which is not recursive.
 */
#include "outside/Pellicor/DriverDevice.h"

#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"

#include <pthread.h>
#include <utility>

namespace pellicor {

using VX::ParamValue;
using VX::Variant;

namespace {

// The unsigned subtraction lets one comparison cover both ends: with kFirstDeviceParam at 0, an ID
// of -8 becomes 4294967288 and falls outside.
bool IsDeviceParam(std::int32_t id) {
    return static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(kFirstDeviceParam) <
           static_cast<std::uint32_t>(kParamCount);
}

} // namespace

// The stop event is manual-reset: once set it stays set until StartWatch resets it, so the watch
// sees it at whichever of its two waits it reaches next.
DriverDevice::DriverDevice(std::string identity, const DeviceInfo& info, ClientCore& core)
    : m_identity(std::move(identity)), m_info(info), m_core(core),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    StoreMonitoringDefaults(m_held);
}

DriverDevice::~DriverDevice() {
    Stop();
    if (m_stop)
        CloseHandle(m_stop);
}

bool DriverDevice::OpenLocked() {
    if (m_filter.IsOpen())
        return true;
    const std::optional<std::u16string> path = ReadLastPath(m_info);
    if (!path || !m_filter.Open(*path))
        return false;
    // A handle alone is not enough: a filter whose VERSION request fails is closed again and
    // counts as not opened.
    if (!m_filter.Answers()) {
        m_filter.Close();
        return false;
    }
    // What the device holds now is what later changes are told from.
    m_delivered = m_filter.ReadAll();
    // The exchange clears the flag as it reads it, so one loss is answered by one announcement. A
    // first open queues nothing here.
    if (std::exchange(m_lost, false)) {
        m_core.QueueOne(m_identity, kDeviceReady, Variant(), BoolValue(true));
        std::vector<ParamValue> values;
        for (const auto& [id, value] : m_delivered)
            values.emplace_back(id, Variant(), value);
        m_core.Queue(m_identity, values);
    }
    return true;
}

bool DriverDevice::Connect(VX::XctlParamValuesCallback callback, void* context, bool readyKnown) {
    std::lock_guard lifecycle(m_lifecycle);
    Variant ready;
    {
        // m_io is released before StartWatch, which locks it again.
        std::lock_guard lock(m_io);
        if (!OpenLocked())
            return false;
        if (readyKnown)
            GetLocked(kDeviceReady, ready);
    }
    m_core.Connect(m_identity, callback, context, ready);
    StartWatch();
    return true;
}

bool DriverDevice::IsOpen() {
    std::lock_guard lock(m_io);
    return m_filter.IsOpen();
}

bool DriverDevice::IsPresent() {
    std::lock_guard lock(m_io);
    if (m_filter.IsOpen())
        return true;
    const std::optional<std::u16string> path = ReadLastPath(m_info);
    // The probe closes itself when it goes out of scope, so asking leaves m_filter, m_delivered
    // and m_lost as they were.
    DriverFilter probe;
    return path && probe.Open(*path);
}

std::int32_t DriverDevice::GetLocked(std::int32_t id, Variant& out) {
    if (id == kDeviceReady) {
        out = BoolValue(m_filter.IsOpen());
        return 0;
    }
    // Answered before the open check, so these values read even while the device is unplugged.
    if (IsMonitoringId(id)) {
        out.Assign(m_held[id]);
        return 0;
    }
    if (!m_filter.IsOpen())
        return kNotPlugged;
    return m_filter.Read(id, out);
}

std::int32_t DriverDevice::Get(std::int32_t id, Variant& out) {
    std::lock_guard lock(m_io);
    return GetLocked(id, out);
}

void DriverDevice::Deliver(const std::vector<ParamValue>& asked) {
    std::lock_guard lock(m_io);
    std::vector<ParamValue> values;
    for (const ParamValue& one : asked) {
        ParamValue read = one;
        // An ID that does not read is dropped without an error, so the batch can be shorter than
        // the request.
        if (GetLocked(one.id, read.value) != 0)
            continue;
        // Recorded so that the next refresh does not send the same value again as a change.
        if (IsDeviceParam(one.id))
            m_delivered[one.id].Assign(read.value);
        values.push_back(read);
    }
    m_core.Queue(m_identity, values);
}

std::int32_t DriverDevice::Set(const VX::ParamDescriptor& descriptor, const Variant& value) {
    std::lock_guard lock(m_io);
    if (IsMonitoringId(descriptor.id)) {
        Variant taken;
        if (std::int32_t refused = TakeMonitoringValue(descriptor.id, value, taken))
            return refused;
        m_held[descriptor.id].Assign(taken);
        m_core.QueueOne(m_identity, descriptor.id, descriptor.key, taken);
        return 0;
    }
    if (!m_filter.IsOpen())
        return kNotPlugged;
    if (std::int32_t refused = m_filter.Write(descriptor.id, value))
        return refused;
    // The set counts as done once Write succeeds: if the device stops answering after it, the loss
    // is delivered but the caller still gets 0.
    if (!RefreshLocked(descriptor.id))
        LoseLocked();
    return 0;
}

bool DriverDevice::RefreshLocked(std::optional<std::int32_t> always) {
    if (!m_filter.Answers())
        return false;
    std::vector<ParamValue> changed;
    for (const auto& [id, value] : m_filter.ReadAll()) {
        auto known = m_delivered.find(id);
        // An empty always differs from every ID, so a plain refresh reports changes only. When a
        // client sets 256 where 256 was already known, always holds that ID and the value is
        // echoed all the same.
        if (known != m_delivered.end() && known->second == value && id != always)
            continue;
        m_delivered[id].Assign(value);
        changed.emplace_back(id, Variant(), value);
    }
    m_core.Queue(m_identity, changed);
    return true;
}

void DriverDevice::LoseLocked() {
    m_filter.Close();
    m_lost = true;
    m_core.QueueOne(m_identity, kDeviceReady, Variant(), BoolValue(false));
    // A watch thread waiting for the closed filter's events goes back to trying the path.
    SetEvent(m_filter.NotifyEvent());
}

void DriverDevice::StartWatch() {
    std::lock_guard lock(m_io);
    if (m_watch.joinable() || !m_stop)
        return;
    // Stop leaves the event set; without the reset a new watch would end at its first wait.
    ResetEvent(m_stop);
    m_watch = std::thread(&DriverDevice::WatchLoop, this);
    // Named at once, so that a test can tell which threads of the library are left.
    pthread_setname_np(m_watch.native_handle(), "PellicorWatch");
}

void DriverDevice::StopUnlessConnected() {
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_core.IsConnected(m_identity))
        Stop();
}

void DriverDevice::Stop() {
    if (m_stop)
        SetEvent(m_stop);
    // The thread is moved out under the lock but joined outside it, because the watch may need
    // m_io to finish its round.
    std::thread watch;
    {
        std::lock_guard lock(m_io);
        watch = std::move(m_watch);
    }
    if (watch.joinable())
        watch.join();
    std::lock_guard lock(m_io);
    m_filter.Close();
}

void DriverDevice::WatchLoop() {
    for (;;) {
        if (!IsOpen()) {
            // Anything but a timeout, a failed wait included, ends the thread.
            if (WaitForSingleObject(m_stop, kReopenInterval) != WAIT_TIMEOUT)
                return;
            std::lock_guard lock(m_io);
            OpenLocked();
            continue;
        }
        // The stop event comes first because the wait reports the lowest signalled index, so a
        // stop wins over pending device events.
        const HANDLE events[] = {m_stop, m_filter.NotifyEvent(), m_filter.DeviceEvent()};
        const DWORD woken = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_OBJECT_0 + 2)
            return;
        bool lost = false;
        {
            std::lock_guard lock(m_io);
            // A client's Set may have lost the filter between the wait and this lock; the
            // connections have then been told already.
            if (!m_filter.IsOpen())
                continue;
            lost = woken == WAIT_OBJECT_0 + 1 || !RefreshLocked();
            if (lost)
                LoseLocked();
        }
        // Called with m_io released, so other threads can use the device during the pause.
        if (lost)
            m_core.Pause("watch lost");
    }
}

} // namespace pellicor
