// The device's sample clock: a nominal rate that runs fast or slow by a drift in parts per
// million. It ticks a whole number of sample frames per bus interval (a 1-ms frame at full speed,
// a 125-µs microframe at high speed), carrying the fraction exactly, and reports its rate as
// the feedback value the device sends: samples per frame in 10.14 (full speed) or samples per
// microframe in 16.16 (high speed).
#pragma once

#include "platform/base/Types.h"

namespace TavrinSim {

class DeviceClock {
public:
    DeviceClock(ULONG nominalRate, double driftPpm, bool highSpeed);

    // A new nominal rate; the tick count starts again.
    void SetRate(ULONG nominalRate);
    void SetDrift(double driftPpm);
    ULONG NominalRate() const { return nominal_; }

    // Sample frames the clock ticks in bus interval `interval` (intervals count from any origin,
    // one after another).
    ULONG TicksIn(ULONG64 interval) const;
    // Ticks in intervals first .. last - 1.
    ULONG64 TicksBetween(ULONG64 first, ULONG64 last) const;

    // The clock's rate as a feedback value: 10.14 samples per frame, or 16.16 per microframe.
    ULONG FeedbackValue() const;
    // The rate in millionths of a sample frame per second.
    ULONG64 MicroRate() const { return microRate_; }

private:
    void Update();
    // Ticks from interval 0 up to (not including) `interval`.
    ULONG64 TicksBefore(ULONG64 interval) const;

    ULONG nominal_;
    double driftPpm_;
    bool highSpeed_;
    ULONG64 microRate_ = 0; // nominal × (10^6 + ppm), rounded
};

} // namespace TavrinSim
