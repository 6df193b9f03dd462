// The program's resource module: the module whose resources the framework loads (GDIPLUS
// images, VXXML documents). Set during application start-up from the application's instance
// handle; null until then, which names the program itself.
#pragma once

#include "platform/base/Types.h"

namespace VX {

HMODULE GetResourceModule();
void SetResourceModule(HMODULE module);

} // namespace VX
