// LVersions: the generated module of the two version values (device offsets 0 and 1).
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/GeneratedLeaf.h"

class LVersions : public LGeneratedLeaf<IVersions> {
public:
    LVersions();
    static VX::RCPtr<LVersions> Create();
};
