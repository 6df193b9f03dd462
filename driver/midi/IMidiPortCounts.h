// What the MIDI engine needs of its device: how many MIDI ports the hardware has, which sizes the
// engine's port queues. The USB audio device implements it.
#pragma once

#include "platform/base/Types.h"

class IMidiPortCounts {
public:
    virtual void GetMidiPortCounts(ULONG* inputs, ULONG* outputs) = 0;

protected:
    ~IMidiPortCounts() = default;
};
