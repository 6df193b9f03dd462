// The device's playback FIFO, in sample frames: OUT packets fill it, the device clock drains it.
// It starts draining once `startFrames` are queued (the clock's ticks before that are not
// counted); a drain that finds too few frames is an
// underrun (the FIFO empties and waits to be primed again), a packet that does not fit is an
// overrun (its excess is dropped). While draining it records the lowest and highest level.
#pragma once

#include "platform/base/Types.h"

namespace TavrinSim {

class DeviceFifo {
public:
    DeviceFifo(ULONG capacityFrames, ULONG startFrames)
        : capacity_(capacityFrames), start_(startFrames) {}

    void Push(ULONG frames);
    void Drain(ULONG64 frames);
    // Empty and not draining; counters kept.
    void Reset();

    ULONG Level() const { return level_; }
    bool Draining() const { return draining_; }
    ULONG64 Underruns() const { return underruns_; }
    ULONG64 Overruns() const { return overruns_; }
    // Lowest and highest level seen after a drain since the FIFO last started draining (0 and 0
    // before the first).
    ULONG MinLevel() const;
    ULONG MaxLevel() const { return max_; }

private:
    ULONG capacity_;
    ULONG start_;
    ULONG level_ = 0;
    bool draining_ = false;
    ULONG64 underruns_ = 0;
    ULONG64 overruns_ = 0;
    ULONG min_ = 0;
    ULONG max_ = 0;
};

} // namespace TavrinSim
