// The timing the value controls with a repeating press (slider, scroll bar) share: the
// application's clock in seconds and the test of a countdown that has run out.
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

} // namespace VX
