// What the streaming engine reports upward: the audio client manager implements it. Slots in this
// order.
#pragma once

#include "platform/base/Types.h"

struct StreamConfig;

class IsoStreamEngineListener {
public:
    // StreamEvent codes.
    static constexpr ULONG RingsCleared = 0;
    static constexpr ULONG RingsClearedForRestart = 1;
    static constexpr ULONG PositionsReset = 2;

    // 0: a configuration was taken. Called with the engine's cycle lock held (no cycle runs), not
    // its lock, at DISPATCH_LEVEL.
    virtual void ConfigChanged(const StreamConfig* config) = 0;
    // 1: serves the clients for one device cycle, on the engine's cycle path at DISPATCH_LEVEL
    // with its cycle lock held (not its lock). captureBuffers holds one buffer per capture
    // sub-stream (null without capture); devicePosition is where a newly placed render client
    // writes first; flags are the device's status bits, 0x100 after a restart. Returns the frames
    // until the engine must call again, or -1 when no client needs the stream.
    virtual LONG ProcessPeriod(LONG generation, void* const* captureBuffers, ULONG frames,
                               ULONG devicePosition, ULONG flags) = 0;
    // 2: the rate changed; called without the engine's locks.
    virtual void RateChanged(LONG generation, ULONG rate) = 0;
    // 3: at least one client runs. Called with engine locks held: it takes none of the listener's
    // locks.
    virtual bool IsStreaming() = 0;
    // 4: the rings were cleared (0), cleared for a restart (1), or the positions reset (2);
    // called without the engine's locks.
    virtual void StreamEvent(ULONG code) = 0;

protected:
    ~IsoStreamEngineListener() = default;
};
