#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationThreadWorker.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"

VX::RCPtr<LDeviceCommunicationThreadWorker> LDeviceCommunicationThreadWorker::Create() {
    return VX::RCPtr<LDeviceCommunicationThreadWorker>(new LDeviceCommunicationThreadWorker());
}

int LDeviceCommunicationThreadWorker::Run(VX::RCPtr<VX::LRefCountedObject>& context) {
    // No reference of its own: the threader holds the context for as long as this runs, and an
    // extra reference here would let the last outside release return before the thread stops.
    auto* communication = dynamic_cast<LDeviceCommunicationInterface*>(context.Get());
    if (communication)
        communication->DeliverQueuedValues();
    return 0;
}
