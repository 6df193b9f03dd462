/*
 * Climbs from the executable's folder to the build tree's module folder and exports it in
 * VX_MODULE_PATH; the constant at the end triggers this during static initialisation.
 */
#include "apps/common/BuildModuleFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Programs {

std::string BuildModuleFolder(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::path folder = fs::path(program).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        // Both must lie in the same folder: a CMakeCache.txt without "modules" beside it does not
        // end the climb.
        if (fs::is_regular_file(folder / "CMakeCache.txt", error) &&
            fs::is_directory(folder / "modules", error))
            return (folder / "modules").string();
        // The root is its own parent, so an absolute path would never become empty and the loop
        // would not end.
        if (folder == folder.parent_path())
            break;
    }
    return "";
}

bool UseBuildModuleFolder() {
    if (std::getenv("VX_MODULE_PATH"))
        return true;
    std::error_code error;
    const std::string folder =
        BuildModuleFolder(std::filesystem::read_symlink("/proc/self/exe", error).string());
    return !folder.empty() && setenv("VX_MODULE_PATH", folder.c_str(), 1) == 0;
}

namespace {

// Before main, and before any benchmark of a program whose main is the library's.
[[maybe_unused]] const bool moduleFolderUsed = UseBuildModuleFolder();

} // namespace

} // namespace Programs
