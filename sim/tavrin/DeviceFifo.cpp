/*
 * Tracks only a fill level, not samples: Push raises it and starts draining at the threshold, and
 * Drain lowers it until an underrun stops it.
 */
#include "sim/tavrin/DeviceFifo.h"

#include <algorithm>

namespace TavrinSim {

void DeviceFifo::Push(ULONG frames) {
    // With capacity 100 and level 90, pushing 20 counts one overrun and adds 10.
    const ULONG room = capacity_ - level_;
    if (frames > room) {
        ++overruns_;
        frames = room;
    }
    level_ += frames;
    if (!draining_ && level_ >= start_) {
        draining_ = true;
        min_ = MAXULONG; // measured after each drain from now on
        max_ = 0;
    }
}

void DeviceFifo::Drain(ULONG64 frames) {
    if (!draining_ || frames == 0) {
        return;
    }
    // Draining exactly the level leaves 0 and is no underrun; on an underrun the remaining frames
    // are discarded.
    if (frames > level_) {
        ++underruns_;
        level_ = 0;
        draining_ = false;
        return;
    }
    level_ -= static_cast<ULONG>(frames);
    min_ = std::min(min_, level_);
    max_ = std::max(max_, level_);
}

ULONG DeviceFifo::MinLevel() const {
    return min_ == MAXULONG ? 0 : min_;
}

void DeviceFifo::Reset() {
    level_ = 0;
    draining_ = false;
}

} // namespace TavrinSim
