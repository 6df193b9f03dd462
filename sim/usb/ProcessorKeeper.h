// Keeps the processor of a thread that stands for hardware from halting while that hardware has
// work ahead. An idle virtual processor halts, and waking it again can take milliseconds; a
// processor that runs a thread of the idle class, which every other thread preempts at once,
// takes a timer's interrupt without that wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace UsbSim {

class ProcessorKeeper {
public:
    // Starts the keeping thread on the processors the calling thread may run on: call it from a
    // thread kept to one processor.
    explicit ProcessorKeeper(std::chrono::nanoseconds grace);
    ~ProcessorKeeper();
    ProcessorKeeper(const ProcessorKeeper&) = delete;
    ProcessorKeeper& operator=(const ProcessorKeeper&) = delete;

    // Work lies ahead: the processor is kept awake from now until `grace` has passed without a
    // further call. Neither allocates nor blocks unless the keeper sleeps.
    void Busy();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    bool Kept() const;

    const Clock::duration grace_;
    std::atomic<Clock::rep> lastBusy_;
    std::atomic<bool> asleep_{false};
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace UsbSim
