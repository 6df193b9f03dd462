// Writes a VS_VERSIONINFO block (platform/win32/Version.h) from a resource list's VERSION entry.
#pragma once

#include "platform/win32/rc/ResourceList.h"

#include <vector>

namespace plat::rc {

// Throws ListError when the block or one of its nodes would pass 65535 bytes.
std::vector<BYTE> BuildVersionBlock(const VersionInfo& info);

} // namespace plat::rc
