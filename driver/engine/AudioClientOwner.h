// What the audio client manager forwards to its owner, the device context. Slots in this order.
#pragma once

#include "platform/base/Types.h"

class AudioClientOwner {
public:
    // 0: the engine cleared its rings (flag 0), cleared them for a restart (1) or reset its
    // positions (2).
    virtual void OnClientsChanged(ULONG flag) = 0;
    // 1: the engine took a new rate.
    virtual void OnClientsRestarted(LONG generation, ULONG rate) = 0;

protected:
    ~AudioClientOwner() = default;
};
