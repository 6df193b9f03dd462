// The modules the ASIO test host loads by name (the ASIO driver and the client library's
// stand-in), and what it says when one of them cannot be found.
#pragma once

#include <string>

namespace AsioHost {

inline constexpr const char* kHostModules[] = {"Lumeno.dll", "Pellicor.dll"};

// Why a module that LoadLibrary did not find is missing: its name, the shared object looked for
// and the folders of VX_MODULE_PATH that were searched.
std::string ModuleNotFound(const std::string& module);

// The message for the first of the host's modules that cannot be found; "" when all are there.
std::string MissingModule();

} // namespace AsioHost
