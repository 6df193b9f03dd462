// DeviceCommunicationReceiver: what the device communication hands the values it receives to
// (the root module). Lists arrive one at a time, in the order the library produced them, on the
// receive worker's thread; a sync token arrives on the thread that posted it.
#pragma once

#include "VXFramework/Utilities/Storage/ParamLists.h"

class DeviceCommunicationReceiver {
public:
    // A ParamValues list [value, ID, qualifier]...
    virtual void ReceiveParamValues(const VX::ParamValues& values) = 0;
    // Not called by the device communication.
    virtual HRESULT ReceiveOther(std::int32_t a, std::int32_t b, std::int32_t c) = 0;

protected:
    ~DeviceCommunicationReceiver() = default;
};
