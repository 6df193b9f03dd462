#include "sim/usb/ProcessorKeeper.h"

#include "platform/base/SpinPause.h"
#include "platform/base/ThreadScheduling.h"

namespace UsbSim {

ProcessorKeeper::ProcessorKeeper(std::chrono::nanoseconds grace)
    : grace_(std::chrono::duration_cast<Clock::duration>(grace)),
      lastBusy_((Clock::now() - grace_).time_since_epoch().count()) {
    // A new thread keeps to the processors of the thread that makes it.
    thread_ = std::thread([this] { Run(); });
}

ProcessorKeeper::~ProcessorKeeper() {
    stop_ = true;
    {
        std::lock_guard guard(lock_);
        wake_.notify_one();
    }
    thread_.join();
}

void ProcessorKeeper::Busy() {
    lastBusy_.store(Clock::now().time_since_epoch().count());
    if (asleep_.load()) {
        std::lock_guard guard(lock_);
        wake_.notify_one();
    }
}

bool ProcessorKeeper::Kept() const {
    return Clock::now().time_since_epoch().count() - lastBusy_.load() < grace_.count();
}

void ProcessorKeeper::Run() {
    plat::SetCurrentThreadClass(plat::SchedulingClass::Idle);
    plat::RecordThreadScheduling("bus frame clock's processor keeper", plat::SchedulingClass::Idle);
    while (!stop_.load(std::memory_order_relaxed)) {
        while (Kept() && !stop_.load(std::memory_order_relaxed))
            plat::SpinPause();
        // Busy stores its time before it looks whether the keeper sleeps, the keeper says it sleeps
        // before it looks at the time: one of the two sees the other.
        std::unique_lock lock(lock_);
        asleep_.store(true);
        wake_.wait(lock, [this] { return stop_.load() || Kept(); });
        asleep_.store(false);
    }
}

} // namespace UsbSim
