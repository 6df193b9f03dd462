// LDriverStandardProperties: the generated module of buffer size and range, sample rate and rates,
// clock source, sources and status (device offsets 2 to 8).
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/GeneratedLeaf.h"

class LDriverStandardProperties : public LGeneratedLeaf<IDriverStandardProperties> {
public:
    LDriverStandardProperties();
    static VX::RCPtr<LDriverStandardProperties> Create();
};
