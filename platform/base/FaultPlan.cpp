/*
 * Turns a probability into a 64-bit threshold and decides for each call number whether it fails,
 * without keeping state.
 */
#include "platform/base/FaultPlan.h"

#include <cmath>

namespace plat {

namespace {

// SplitMix64 finalizer: a well-mixed 64-bit draw for each (seed, call).
ULONG64 Draw(ULONG64 seed, ULONG64 call) {
    ULONG64 z = seed + call * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

FaultPlan FaultPlan::Fraction(double probability, ULONG64 seed) {
    // Written as a negation so that NaN also ends here.
    if (!(probability > 0))
        return Never();
    // At 1 the threshold would be 2^64, which does not fit in 64 bits.
    if (probability >= 1)
        return Always();
    // For example, 0.25 gives 2^62.
    auto threshold = static_cast<ULONG64>(std::ldexp(probability, 64));
    return FaultPlan(Kind::Fraction, 0, 0, threshold, seed);
}

bool FaultPlan::Fails(ULONG64 call) const {
    switch (kind) {
    case Kind::Never:
        return false;
    case Kind::Range:
        return call >= first && call <= last;
    case Kind::Fraction:
        return Draw(seed, call) < fractionThreshold;
    }
    return false;
}

} // namespace plat
