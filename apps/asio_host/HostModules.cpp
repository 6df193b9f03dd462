/*
 * Checks that the host's modules can be found before they are needed and words the message when
 * one cannot. The message names the shared object looked for and the folders listed in the
 * environment, and an empty string means nothing is missing.
 */
#include "apps/asio_host/HostModules.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Modules.h"

#include <cstdlib>

namespace AsioHost {

namespace {

// The folders of VX_MODULE_PATH, as LoadLibrary searches them, joined by ", ".
std::string SearchedFolders() {
    const char* env = std::getenv("VX_MODULE_PATH");
    const std::string list = env ? env : "";
    std::string folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        // Empty entries are skipped: "/a::/b" gives "/a, /b", and an unset variable gives an empty
        // result.
        if (end > start)
            folders += (folders.empty() ? "" : ", ") + list.substr(start, end - start);
        start = end + 1;
    }
    return folders;
}

} // namespace

std::string ModuleNotFound(const std::string& module) {
    std::string base = module;
    // The suffix is matched in lower case only, and a name that is just ".dll" is kept whole.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
        base.resize(base.size() - 4);
    const std::string folders = SearchedFolders();
    return "module " + module + " not found: no " + base + ".so in " +
           (folders.empty() ? std::string("any folder (VX_MODULE_PATH names none)")
                            : folders + " (VX_MODULE_PATH)");
}

std::string MissingModule() {
    for (const char* module : kHostModules)
        if (plat::FindModuleFile(plat::Utf8ToUtf16(module)).empty())
            return ModuleNotFound(module);
    return "";
}

} // namespace AsioHost
