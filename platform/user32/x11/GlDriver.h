// The DRI driver GLX loads for a display: kept loaded for the life of the process.
#pragma once

namespace plat::x11 {

// GLX loads the driver when a display's configurations are first asked for and unloads it when
// the display closes, at the process's end, while the driver's own caches still hold allocations
// only it can reach (reported as leaks once it is gone). Call after GLX has loaded it.
void KeepGlDriverLoaded();

} // namespace plat::x11
