// What the USB audio device reports to its owner, the device context. Slots in this order; the
// device calls them at PASSIVE_LEVEL from its configuration and property paths, or from its sync
// timer's work item.
#pragma once

#include "driver/UsbAudioProtocol.h"

class UsbAudioDeviceListener {
public:
    // 0: the clock source or the sync state changed: the clock-source state, the device's status
    // word and its sample rate.
    virtual void OnDeviceChanged(const UaClockSourceState& clockSource, ULONG statusWord,
                                 ULONG sampleRate) = 0;
    // 1: a new stream configuration was applied.
    virtual void OnTopologyChanged() = 0;
    // 2: the device's rate changed while its sync state did not.
    virtual void OnStateChanged() = 0;
    // 3: the device has finished configuring.
    virtual void OnRequestEvent() = 0;
    // 4: the same as slot 2; nothing in this product calls it.
    virtual void OnStateChangedAgain() = 0;

protected:
    ~UsbAudioDeviceListener() = default;
};
