// The process's registry: the one RegistryStore that every face of the registry uses, kept in a
// text file between runs.
//
// On first use the store loads the file named by the environment variable VX_REGISTRY_FILE, or
// by default $XDG_DATA_HOME/Tavrin/Registry.txt ($HOME/.local/share/... without XDG_DATA_HOME);
// VX_REGISTRY_FILE set to the empty string keeps the store in memory only. A missing file and a
// file of 0 bytes are an empty registry. A file that cannot be loaded (a folder, bad text) is
// reported on stderr with the line where it failed; the store then starts empty and detached, so
// that the bad file is left as it was.
// Changes are written back when the process exits, and by FlushProcessRegistry.
//
// Tests start from a fresh store in memory with ResetProcessRegistry.
#pragma once

#include "platform/base/RegistryStore.h"

#include <string>

namespace plat {

RegistryStore& ProcessRegistry();

// The file the process's store is kept in; empty when it lives in memory only.
std::string ProcessRegistryFile();

// Saves the store to its file when it changed since it was loaded or last saved. True when
// there was nothing to do or the save worked; error says why it did not.
bool FlushProcessRegistry(std::string* error = nullptr);

// Empties the store back to its standard keys and detaches it from its file.
void ResetProcessRegistry();

} // namespace plat
