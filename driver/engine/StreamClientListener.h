// What a stream client reports to its owner (an audio pin or the ASIO channel). Slots in this
// order; all are called by the client manager at DISPATCH_LEVEL, from the engine's cycle or from
// the client's own operations.
#pragma once

#include "platform/base/Types.h"

class StreamClient;

class StreamClientListener {
public:
    // StatusChanged bits besides the device's own status flags.
    static constexpr ULONG StatusDataLost =
        1; // render written too late, capture or ASIO output missed
    static constexpr ULONG StatusOverflow = 2; // capture frames dropped
    static constexpr ULONG StatusRestart = 0x100;

    // 0: render, the handed-over buffer has been written (or refused); capture, the current host
    // buffer is full.
    virtual void ProcessPeriod(StreamClient* client) = 0;
    // 1: the client's generation is stale; the owner re-reads the configuration and reconfigures
    // the client.
    virtual void FormatChanged(StreamClient* client, LONG generation) = 0;
    // 2: status bits to OR into the owner's status.
    virtual void StatusChanged(StreamClient* client, ULONG bits) = 0;
    // 3: an ASIO client has been placed in the device's stream: its first output goes in now.
    virtual void Placed(StreamClient*) {}

protected:
    ~StreamClientListener() = default;
};
