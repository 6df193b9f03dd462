/*
 * Builds the data folder's path from the environment; a variable set to an empty text counts as
 * unset, and no folder is created.
 */
#include "platform/base/DataFolder.h"

#include <cstdlib>
#include <filesystem>

namespace plat {

std::string PlatformDataFolder() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return {};
    return (base / "Tavrin").string();
}

} // namespace plat
