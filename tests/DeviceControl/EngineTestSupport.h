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

// The engine's watch clock: polls (250 ms) cost no time and are counted; cycle pauses (1,500 ms)
// are counted and, while the clock is gated, wait for Step(); the 1 ms checks of a caller waiting
// for the watch thread to end take real time and open the gate, so that the thread can end.
class WatchClock {
public:
    WatchClock() : m_previous(SetEngineSleepFunction(&Sleep)) { Instance() = this; }
    ~WatchClock() {
        Open();
        SetEngineSleepFunction(m_previous);
        Instance() = nullptr;
    }
    WatchClock(const WatchClock&) = delete;
    WatchClock& operator=(const WatchClock&) = delete;

    // Waits up to 5 s until the n-th pause has begun.
    bool WaitPaused(std::size_t n) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_pauses >= n; });
    }
    // Lets one waiting pause end.
    void Step() {
        std::lock_guard lock(m_lock);
        ++m_permits;
        m_changed.notify_all();
    }
    // Every pause passes from now on.
    void Open() {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void Gate() {
        std::lock_guard lock(m_lock);
        m_open = false;
    }
    std::size_t Pauses() {
        std::lock_guard lock(m_lock);
        return m_pauses;
    }
    std::size_t Polls() {
        std::lock_guard lock(m_lock);
        return m_polls;
    }

private:
    static WatchClock*& Instance() {
        static WatchClock* clock = nullptr;
        return clock;
    }
    static void Sleep(DWORD milliseconds) {
        WatchClock* clock = Instance();
        if (milliseconds == 1) {
            clock->Open();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        std::unique_lock lock(clock->m_lock);
        if (milliseconds != 1500) {
            ++clock->m_polls;
            return;
        }
        ++clock->m_pauses;
        clock->m_changed.notify_all();
        clock->m_changed.wait(lock, [&] { return clock->m_open || clock->m_permits > 0; });
        if (!clock->m_open)
            --clock->m_permits;
    }

    EngineSleepFunction m_previous;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_pauses = 0;
    std::size_t m_polls = 0;
    std::size_t m_permits = 0;
    bool m_open = false;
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
