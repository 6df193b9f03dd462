// The timing the value controls with a repeating press (slider, scroll bar) share: the
// application's clock in seconds and the countdown of a repeat.
#pragma once

namespace VX {

// The application's time in seconds (0 without an application).
double ApplicationTime();

// A countdown has run out at 0 or below. Times are differences of sums of seconds, so a
// countdown that should land on 0 can stay a few units of the last place above it; anything
// below a nanosecond counts as run out.
inline bool CountdownDone(double remaining) {
    return remaining <= 1e-9;
}

// A repeat that comes after a delay and then at an interval, counting only the time during which
// it may run (the pointer where the repeat leads).
struct RepeatCountdown {
    // The first repeat after `delay` seconds from now.
    void Start(double delay) {
        tickTime = ApplicationTime();
        remaining = delay;
    }
    // One idle pass: time passes only while `running`; true when the countdown ran out, which
    // starts the next one of `interval` seconds.
    bool Tick(bool running, double interval) {
        double now = ApplicationTime();
        if (running)
            remaining -= now - tickTime;
        tickTime = now;
        if (!running || !CountdownDone(remaining))
            return false;
        remaining = interval;
        return true;
    }
    // Application time of the last update.
    double tickTime = 0;
    // Time left until the next repeat.
    double remaining = 0;
};

} // namespace VX
