// The last few plans a ring worked out for its transfers, each with what it was worked out for: the
// host layouts, channels and mode of the transfer and, for routes through a gain matrix, the matrix
// rows and their generation. A transfer that finds its plan runs it; one that does not works the
// plan out into the oldest slot. Finding and working out allocate, wait and lock nothing.
#pragma once

#include "driver/ring/BufferPool.h"
#include "driver/ring/SubStreamLayout.h"

#include <cstring>

// What a transfer's plan depends on.
struct PlanKey {
    const SubStreamList& host;
    ULONG hostFirstChannel;
    ULONG ringFirstChannel;
    ULONG channels;
    const void* rows;   // the gain rows, or null
    ULONG64 generation; // of the rows' cells
    bool add = false;   // the mode the plan moves in
};

template <class Plan, ULONG Count>
class KeptPlans {
public:
    // The kept plan for key, or the one build(plan) works out now (true when it fits); null when it
    // does not fit, so that the caller works the transfer out as it goes.
    template <class Build>
    const Plan* Find(const PlanKey& key, Build build) {
        for (Slot& slot : slots)
            if (slot.valid && slot.Matches(key))
                return slot.fits ? &slot.plan : nullptr;
        if (key.host.count > BufferPool::MaxSubStreams)
            return nullptr;
        Slot& slot = slots[next];
        next = (next + 1) % Count;
        slot.valid = true;
        slot.hostCount = key.host.count;
        std::memcpy(slot.hostLayouts, key.host.layouts, sizeof(SubStreamLayout) * key.host.count);
        slot.hostFirstChannel = key.hostFirstChannel;
        slot.ringFirstChannel = key.ringFirstChannel;
        slot.channels = key.channels;
        slot.rows = key.rows;
        slot.generation = key.generation;
        slot.add = key.add;
        slot.fits = build(slot.plan);
        return slot.fits ? &slot.plan : nullptr;
    }

    void Forget() {
        for (Slot& slot : slots)
            slot.valid = false;
    }

private:
    struct Slot {
        bool Matches(const PlanKey& key) const {
            return hostCount == key.host.count && generation == key.generation &&
                   rows == key.rows && add == key.add && hostFirstChannel == key.hostFirstChannel &&
                   ringFirstChannel == key.ringFirstChannel && channels == key.channels &&
                   std::memcmp(hostLayouts, key.host.layouts,
                               sizeof(SubStreamLayout) * key.host.count) == 0;
        }

        bool valid = false;
        bool fits = false; // the transfer takes no more than the plan holds
        ULONG hostCount = 0;
        SubStreamLayout hostLayouts[BufferPool::MaxSubStreams] = {};
        ULONG hostFirstChannel = 0;
        ULONG ringFirstChannel = 0;
        ULONG channels = 0;
        const void* rows = nullptr;
        ULONG64 generation = 0;
        bool add = false;
        Plan plan;
    };

    Slot slots[Count];
    ULONG next = 0;
};
