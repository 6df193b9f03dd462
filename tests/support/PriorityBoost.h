// Whether a lock lends its waiter's priority to its holder: a holder thread of normal scheduling
// takes the lock, a thread of the kernel's real-time class then blocks on it, and the test waits
// (up to 30 s) for the system to run the holder at a real-time priority.
#pragma once

#include "platform/base/ThreadScheduling.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace TestSupport {

// The priority the system runs a thread of this process at now, boosts included: field 18 of its
// stat line, negative under a real-time policy.
inline int EffectivePriority(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 18 && fields >> field; ++i) {
    }
    return std::stoi(field);
}

struct BoostSeen {
    bool realTimeRefused = false;
    int before = 0; // the holder's priority before the waiter came
    int during = 0; // and while the waiter blocked
};

// `hold(body)` takes the lock, runs body() and releases it; `take()` takes and releases it.
inline BoostSeen
WatchHolderWhileKernelThreadWaits(const std::function<void(std::function<void()>)>& hold,
                                  const std::function<void()>& take) {
    std::atomic<pid_t> holderTid{0};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        hold([&] {
            holderTid = static_cast<pid_t>(syscall(SYS_gettid));
            while (!release)
                std::this_thread::yield();
        });
    });
    while (holderTid == 0)
        std::this_thread::yield();
    BoostSeen seen;
    seen.before = EffectivePriority(holderTid);
    std::atomic<bool> raised{true};
    std::thread waiter([&] {
        raised = plat::SetCurrentThreadClass(plat::SchedulingClass::Kernel);
        take();
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    seen.during = seen.before;
    while (raised && seen.during >= 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
        seen.during = EffectivePriority(holderTid);
    }
    release = true;
    holder.join();
    waiter.join();
    seen.realTimeRefused = !raised;
    return seen;
}

} // namespace TestSupport
