// Where a program of the build finds the modules it loads by name (the driver, Lumeno, the
// stand-ins): the "modules" folder of the build tree the program lies in, that is of the nearest
// folder above the program's own that holds CMakeCache.txt. A program that links this object
// (build_module_folder) has VX_MODULE_PATH set to that folder before its main runs, unless its
// caller set VX_MODULE_PATH (even to nothing): the build's programs and benchmarks then run as
// written, from any working folder.
#pragma once

#include <string>

namespace Programs {

// The build's module folder for the program file at `program`; "" when the program lies in no
// build tree with a module folder.
std::string BuildModuleFolder(const std::string& program);

// VX_MODULE_PATH as given, else set to this process's build module folder (/proc/self/exe);
// false when it stays unset.
bool UseBuildModuleFolder();

} // namespace Programs
