// Holds the real-time DPC thread busy with a DPC of the test's own, so that DPCs of the code under
// test queue behind it, and lets it go from another thread while that code waits for them.
#pragma once

#include "platform/nt/Kernel.h"
#include "platform/nt/Sim.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace RuntimeTest {

class DpcBlocker {
public:
    DpcBlocker() { KeInitializeDpc(&dpc_, Run, this); }
    // A test that stops early still lets the DPC thread go before the blocker's storage does.
    ~DpcBlocker() {
        released_.store(true);
        while (running_.load() && !finished_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    DpcBlocker(const DpcBlocker&) = delete;
    DpcBlocker& operator=(const DpcBlocker&) = delete;

    void Block() {
        KeInsertQueueDpc(&dpc_, nullptr, nullptr);
        while (!running_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Waits until `count` DPCs are queued behind the blocker; false when a loaded machine has not
    // got there within seconds.
    static bool WaitUntilQueuedBehind(ULONG count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (NtSim::QueuedDpcCount() < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Lets the DPC thread go after `delay`, from another thread.
    std::thread ReleaseAfter(std::chrono::milliseconds delay) {
        return std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            released_.store(true);
        });
    }

private:
    static void Run(PKDPC, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<DpcBlocker*>(context);
        self->running_.store(true);
        while (!self->released_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        self->finished_.store(true);
    }

    KDPC dpc_;
    std::atomic<bool> running_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> finished_{false};
};

} // namespace RuntimeTest
