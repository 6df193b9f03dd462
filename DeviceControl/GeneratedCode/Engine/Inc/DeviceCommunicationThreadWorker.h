// LDeviceCommunicationThreadWorker: the receive worker. Each time the device communication's
// event is set, its threader runs Run with the device communication as the context, which drains
// the receive queue into the receiver.
#pragma once

#include "VXFramework/Utilities/Threading/ThreadWorker.h"

class LDeviceCommunicationThreadWorker : public VX::LThreadWorker {
public:
    static VX::RCPtr<LDeviceCommunicationThreadWorker> Create();

    // 0; does nothing when the context is no LDeviceCommunicationInterface.
    int Run(VX::RCPtr<VX::LRefCountedObject>& context) override;
};
