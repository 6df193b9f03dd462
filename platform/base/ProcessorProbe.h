// Tells whether the processors the process runs on were there to run it. One thread per processor
// of the process's affinity, pinned to it at the host system's highest real-time priority, wakes
// every millisecond and reports to the wake journal how late it woke ("processors"). No thread of
// the process can hold it back, so a late probe means the processor itself did not run the
// process then (a virtual machine's processor halted and woke late, or was taken by the host):
// every thread due on it was late with it, whatever its priority. Where the system refuses the
// real-time class the probe starts no thread (it could not tell a stall from its own preemption).
#pragma once

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace plat {

class ProcessorProbe {
public:
    static constexpr long kPeriodNs = 1'000'000; // between a probe's wakes

    // Returns once each thread is watching its processor or was refused.
    ProcessorProbe();
    ~ProcessorProbe(); // stops and joins the threads
    ProcessorProbe(const ProcessorProbe&) = delete;
    ProcessorProbe& operator=(const ProcessorProbe&) = delete;

    // The processors watched: 0 when the system refused the real-time class.
    size_t Processors() const { return watched_.load(); }

private:
    void Watch(int processor, std::latch& ready);

    std::atomic<bool> stop_{false};
    std::atomic<size_t> watched_{0};
    std::vector<std::thread> threads_;
};

} // namespace plat
