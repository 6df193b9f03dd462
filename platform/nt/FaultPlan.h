// The kernel layer's fault plans are the common ones (platform/base/FaultPlan.h).
#pragma once

#include "platform/base/FaultPlan.h"

namespace NtSim {

using plat::FaultPlan;

} // namespace NtSim
