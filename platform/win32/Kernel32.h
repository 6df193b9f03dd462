// The functions of the built-in module "kernel32.dll" (Modules.h) that a program looks up at run
// time rather than linking them: IsWow64Process. The process is a 64-bit one on a 64-bit system,
// so the answer is FALSE; a test makes it TRUE (plat::SetWow64Process) to take the path of a
// 32-bit program on a 64-bit system.
#pragma once

#include "platform/base/Types.h"

// For the current process (its pseudo-handle): TRUE with the answer in wow64Process.
// ERROR_INVALID_PARAMETER for a null pointer, ERROR_INVALID_HANDLE for any other handle.
BOOL IsWow64Process(HANDLE process, PBOOL wow64Process);

namespace plat {

// What IsWow64Process answers from now on.
void SetWow64Process(bool wow64);

} // namespace plat
