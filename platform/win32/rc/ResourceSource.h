// The source that the resource compiler generates for a module: assembly that lays the resource
// section (platform/win32/ResourceSection.h) into the ELF section ".vxrsrc", embedding each file
// with .incbin, and a static object that registers the section when the module is loaded.
#pragma once

#include "platform/win32/rc/ResourceList.h"

#include <string>
#include <vector>

namespace plat::rc {

// The source for the entries; `listPath` is named in its first line. Reads each file (its
// content hash goes into the source, so that a changed file changes the source and no compiler
// cache can keep the old bytes); throws ListError when a file cannot be read.
std::string GenerateResourceSource(const std::vector<ListEntry>& entries,
                                   const std::string& listPath);

} // namespace plat::rc
