// LAudioStatus: the generated module of the streaming flag and the second status flag (device
// offsets 9 and 10).
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/GeneratedLeaf.h"

class LAudioStatus : public LGeneratedLeaf<IAudioStatus> {
public:
    LAudioStatus();
    static VX::RCPtr<LAudioStatus> Create();
};
