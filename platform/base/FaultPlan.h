// Which calls of a fault-injection site fail. A site (a pool tag, an allocating call of the kernel
// layer, a named call of a user-mode layer) numbers its calls from 1, counting from the moment its
// plan was set; the plan answers for each number whether that call fails. A seeded fraction is a
// pure function of (seed, call number), so a run repeats exactly.
#pragma once

#include "platform/base/Types.h"

namespace plat {

class FaultPlan {
public:
    static constexpr ULONG64 LastCall = ~ULONG64{0};

    // No call fails.
    static FaultPlan Never() { return FaultPlan(Kind::Never, 0, 0, 0, 0); }
    // Only call n fails.
    static FaultPlan Nth(ULONG64 n) { return FaultPlan(Kind::Range, n, n, 0, 0); }
    // Calls first .. last fail (inclusive; last = LastCall for every call from first on).
    static FaultPlan Calls(ULONG64 first, ULONG64 last) {
        return FaultPlan(Kind::Range, first, last, 0, 0);
    }
    // Every call fails.
    static FaultPlan Always() { return FaultPlan(Kind::Range, 1, LastCall, 0, 0); }
    // Each call fails with the given probability (0 .. 1), drawn from the seed.
    static FaultPlan Fraction(double probability, ULONG64 seed);

    bool Fails(ULONG64 call) const;
    bool IsNever() const { return kind == Kind::Never; }

private:
    enum class Kind { Never, Range, Fraction };
    constexpr FaultPlan(Kind k, ULONG64 f, ULONG64 l, ULONG64 threshold, ULONG64 s)
        : kind(k), first(f), last(l), fractionThreshold(threshold), seed(s) {}

    Kind kind;
    ULONG64 first;
    ULONG64 last;
    ULONG64 fractionThreshold; // a call fails when its draw is below this
    ULONG64 seed;
};

} // namespace plat
