// Peak meters of the engine: one word per channel, the largest magnitude seen since the last Take.
// The array comes from the driver heap; the owner's lock guards it.
#pragma once

#include "platform/base/Types.h"

class PeakTable {
public:
    PeakTable() = default;
    ~PeakTable() { Free(); }
    PeakTable(const PeakTable&) = delete;
    PeakTable& operator=(const PeakTable&) = delete;

    // Replaces the array with n zeroed words; false (and no words) when that fails.
    bool Allocate(ULONG n);
    void Free();
    // Copies min(count, n) words out, then zeroes every word; returns the words copied.
    ULONG Take(ULONG* destination, ULONG n);

    ULONG* Values() const { return values; }
    ULONG Count() const { return count; }

private:
    ULONG* values = nullptr;
    ULONG count = 0;
};
