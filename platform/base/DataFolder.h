// The host folder where the platform layers keep the simulated machine's per-user data (the
// registry file, the drive roots): $XDG_DATA_HOME/Tavrin, else $HOME/.local/share/Tavrin; empty
// when neither variable is set.
#pragma once

#include <string>

namespace plat {

std::string PlatformDataFolder();

} // namespace plat
