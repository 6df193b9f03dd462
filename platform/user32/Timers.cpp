// Window timers: a virtual-clock entry per timer marks it pending and wakes its thread; the
// queue makes the WM_TIMER (MessageQueue.h, step 6). A callback names its record by serial
// number, so a timer killed meanwhile is simply not found.
#include "platform/user32/Timers.h"

#include "platform/user32/Core.h"

#include <algorithm>

using namespace plat::user;

namespace {

// Keeps timer records in the shared state, where s.lock guards them, and ties each to an entry on
// the virtual clock. SetTimer finds or makes a record and schedules it; when it falls due, Fire
// marks it, schedules the next period and wakes the owning queue. KillTimer and window removal
// take records out of the list. Periods are in milliseconds and are scaled by this factor for the
// clock, so 10 ms becomes 100,000 clock units.
constexpr LONGLONG kPerMs = 10'000;

void Fire(std::uint64_t serial) {
    State& s = S();
    std::lock_guard lock(s.lock);
    for (auto& t : s.timers)
        if (t->serial == serial) {
            t->pending = true;
            VirtualClock& clock = VirtualClock::Process();
            // The next due time counts from now and not from the last due time, so a late firing
            // shifts the later ones instead of bunching them.
            t->due = clock.Now() + static_cast<LONGLONG>(t->period) * kPerMs;
            clock.Schedule(*t->clock, t->due);
            Wake(s, *t->queue);
            return;
        }
}

} // namespace

// Moves the records to the caller instead of destroying them, so that their clock entries can be
// released after the caller drops the lock.
void plat::user::KillTimersOfLocked(State& s, HWND window,
                                    std::vector<std::unique_ptr<TimerRecord>>* out) {
    for (auto it = s.timers.begin(); it != s.timers.end();)
        if ((*it)->window == window) {
            out->push_back(std::move(*it));
            // erase returns the following element, so the iterator advances by itself only when
            // nothing was removed.
            it = s.timers.erase(it);
        } else {
            ++it;
        }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    // A period of 0 becomes 10.
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    State& s = S();
    std::lock_guard lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    if (window) {
        Window* w = FindOrFail(s, window);
        if (!w)
            return 0;
        if (w->queue != &q) {
            Fail(kInvalidWindowHandle);
            return 0;
        }
    }
    TimerRecord* record = nullptr;
    // Timers without a window share the null handle across threads, so for them the queue must
    // match as well.
    for (auto& t : s.timers)
        if (t->window == window && t->id == id && (window || t->queue == &q))
            record = t.get();
    if (!record) {
        auto created = std::make_unique<TimerRecord>();
        record = created.get();
        record->serial = s.nextTimerSerial++;
        record->window = window;
        record->id = window ? id : s.nextTimerId++;
        record->queue = &q;
        record->clock = std::make_unique<ClockTimer>([serial = record->serial] { Fire(serial); });
        s.timers.push_back(std::move(created));
    }
    record->period = elapse;
    record->procedure = procedure;
    // Restarting a timer drops a mark left by its old period, which would otherwise give a
    // WM_TIMER before the new one has passed.
    record->pending = false;
    VirtualClock& clock = VirtualClock::Process();
    record->due = clock.Now() + static_cast<LONGLONG>(elapse) * kPerMs;
    clock.Schedule(*record->clock, record->due);
    return record->id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    State& s = S();
    std::unique_ptr<TimerRecord> removed; // its clock entry is cancelled after the lock
    std::lock_guard lock(s.lock);
    ThreadQueue& q = CurrentQueue(s);
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
        if ((*it)->window == window && (*it)->id == id && (window || (*it)->queue == &q)) {
            removed = std::move(*it);
            s.timers.erase(it);
            return TRUE;
        }
    return FALSE;
}
