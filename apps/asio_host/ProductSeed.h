// The product as the ASIO driver finds it on the simulated machine: the client library's stand-in
// knows one device ("dev-1"), and the registry holds the installer's values and the device's
// control-filter path. Shared by the test host and the half-buffer benchmark.
#pragma once

#include "platform/base/Types.h"

#include <string>

namespace AsioHost {

// Loads the stand-in (the reference is returned in clientLibrary, to be freed by the caller) and
// seeds it and the registry for the control filter at controlPath; false when either refused.
bool SeedProductDevice(const std::u16string& controlPath, HMODULE& clientLibrary);

} // namespace AsioHost
