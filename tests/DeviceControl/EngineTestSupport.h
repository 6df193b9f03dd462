// Test support for the device-control engine: a virtual clock in place of the engine's sleep, and
// a receiver that records what the device communication delivers (and can hold its first
// delivery to let others pile up).
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationReceiver.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/EngineSleep.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::test {

inline VX::ParamDescriptor Descriptor(std::int32_t id, const VX::Variant& key = VX::Variant()) {
    VX::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.key = key;
    return descriptor;
}

// Sleeps cost no time; the milliseconds asked for are added up.
class VirtualSleep {
public:
    VirtualSleep() : m_previous(SetEngineSleepFunction(&Sleep)) { Slept() = 0; }
    ~VirtualSleep() { SetEngineSleepFunction(m_previous); }
    VirtualSleep(const VirtualSleep&) = delete;
    VirtualSleep& operator=(const VirtualSleep&) = delete;

    static std::atomic<DWORD>& Slept() {
        static std::atomic<DWORD> slept{0};
        return slept;
    }

private:
    static void Sleep(DWORD milliseconds) { Slept() += milliseconds; }
    EngineSleepFunction m_previous;
};

class RecordingReceiver : public DeviceCommunicationReceiver {
public:
    struct Delivery {
        VX::ParamValues values;
        std::thread::id thread;
    };

    // When holdFirst is set, the first delivery waits inside the receiver until Release().
    explicit RecordingReceiver(bool holdFirst = false) : m_hold(holdFirst) {}

    void ReceiveParamValues(const VX::ParamValues& values) override {
        bool hold = false;
        {
            std::lock_guard lock(m_lock);
            m_deliveries.push_back({values, std::this_thread::get_id()});
            hold = m_hold && m_deliveries.size() == 1;
            m_changed.notify_all();
        }
        if (hold) {
            if (onFirst)
                onFirst();
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_released; });
        }
    }
    HRESULT ReceiveOther(std::int32_t, std::int32_t, std::int32_t) override { return E_FAIL; }

    // Run inside the held first delivery, before it waits.
    std::function<void()> onFirst;

    void Release() {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits up to 5 s for at least count deliveries; false on time-out.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_deliveries.size() >= count; });
    }
    std::vector<Delivery> Deliveries() {
        std::lock_guard lock(m_lock);
        return m_deliveries;
    }
    // The ID of the first element of delivery i.
    std::int32_t FirstId(std::size_t i) {
        VX::Variant value, key;
        std::int32_t id = -1;
        Deliveries().at(i).values.GetParamValue(0, value, id, key);
        return id;
    }
    VX::Variant FirstValue(std::size_t i) {
        VX::Variant value, key;
        std::int32_t id = -1;
        Deliveries().at(i).values.GetParamValue(0, value, id, key);
        return value;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold;
    bool m_released = false;
    std::vector<Delivery> m_deliveries;
};

} // namespace engine::test
