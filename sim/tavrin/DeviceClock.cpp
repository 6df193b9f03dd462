/*
 * Derives tick counts from one integer rate instead of accumulating them. Each query is a
 * difference of TicksBefore values, so adjacent intervals add up without rounding loss. A change
 * of rate or drift therefore applies to whichever intervals are asked for afterwards, earlier ones
 * included.
 */
#include "sim/tavrin/DeviceClock.h"

#include <cmath>

namespace TavrinSim {

namespace {
// Millionths of a sample per second, in one bus interval: 10^6 × 1000 (frame) or × 8000.
constexpr unsigned __int128 kPerFrame = 1'000'000'000ull;
constexpr unsigned __int128 kPerMicroframe = 8'000'000'000ull;
} // namespace

DeviceClock::DeviceClock(ULONG nominalRate, double driftPpm, bool highSpeed)
    : nominal_(nominalRate), driftPpm_(driftPpm), highSpeed_(highSpeed) {
    Update();
}

void DeviceClock::SetRate(ULONG nominalRate) {
    nominal_ = nominalRate;
    Update();
}

void DeviceClock::SetDrift(double driftPpm) {
    driftPpm_ = driftPpm;
    Update();
}

void DeviceClock::Update() {
    // 48000 Hz at +100 ppm gives 48,004,800,000.
    microRate_ = static_cast<ULONG64>(std::llround(nominal_ * (1e6 + driftPpm_)));
}

ULONG64 DeviceClock::TicksBefore(ULONG64 interval) const {
    const unsigned __int128 per = highSpeed_ ? kPerMicroframe : kPerFrame;
    // Rounds down: 44100 Hz at full speed gives 396 before interval 9 and 441 before interval 10,
    // so interval 9 ticks 45 while most others tick 44. The product is formed in 128 bits because
    // it can outgrow 64.
    return static_cast<ULONG64>(static_cast<unsigned __int128>(interval) * microRate_ / per);
}

ULONG DeviceClock::TicksIn(ULONG64 interval) const {
    return static_cast<ULONG>(TicksBefore(interval + 1) - TicksBefore(interval));
}

ULONG64 DeviceClock::TicksBetween(ULONG64 first, ULONG64 last) const {
    // An empty or reversed range yields 0 instead of wrapping around.
    return last <= first ? 0 : TicksBefore(last) - TicksBefore(first);
}

ULONG DeviceClock::FeedbackValue() const {
    const unsigned __int128 per = highSpeed_ ? kPerMicroframe : kPerFrame;
    const unsigned __int128 one = highSpeed_ ? 1u << 16 : 1u << 14;
    // Adding half the divisor rounds to nearest. 48000 Hz without drift gives 48 × 16384 = 786432
    // at full speed and 6 × 65536 = 393216 at high speed.
    return static_cast<ULONG>((static_cast<unsigned __int128>(microRate_) * one + per / 2) / per);
}

} // namespace TavrinSim
