/*
 * Answers a folder request by building the folder's fixed Windows path, mounting that path on the
 * host folder now in force, and mapping it back to see whether it exists there. kFolders ties each
 * supported CSIDL to its fault name, variable and default, and WindowsFolder needs a matching case
 * for each entry. Overrides set through SetShellFolder live in a map guarded by overridesLock.
 */
#include "platform/win32/ShellFolders.h"

#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/win32/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

struct Folder {
    int csidl;
    const char16_t* name; // the fault site's argument
    const char* variable;
    const char* defaultHost; // null: below drive C
};

constexpr Folder kFolders[] = {
    {CSIDL_COMMON_APPDATA, u"CSIDL_COMMON_APPDATA", "VX_FOLDER_COMMON_APPDATA", nullptr},
    {CSIDL_LOCAL_APPDATA, u"CSIDL_LOCAL_APPDATA", "VX_FOLDER_LOCAL_APPDATA", nullptr},
    {CSIDL_PERSONAL, u"CSIDL_PERSONAL", "VX_FOLDER_PERSONAL", nullptr},
    {CSIDL_FONTS, u"CSIDL_FONTS", "VX_FOLDER_FONTS", "/usr/share/fonts/truetype/dejavu"},
};

plat::UserFaultSite folderSite("SHGetFolderPathW");

const Folder* FindFolder(int csidl) {
    for (const Folder& f : kFolders)
        if (f.csidl == csidl)
            return &f;
    return nullptr;
}

std::u16string UserName() {
    const char* user = std::getenv("USER");
    // An unset USER and an empty one both give "User". The result is then parsed as a path, and
    // requiring exactly one component keeps a name with a separator from adding a folder level.
    std::u16string name = plat::Utf8ToUtf16(user && *user ? user : "User");
    plat::WindowsPath check;
    // A host name that Windows would refuse as a folder name falls back to a plain one.
    return plat::ParseWindowsPath(u"C:\\" + name, check) == ERROR_SUCCESS &&
                   check.components.size() == 1
               ? name
               : u"User";
}

std::u16string WindowsFolder(int csidl) {
    switch (csidl) {
    case CSIDL_COMMON_APPDATA:
        return u"C:\\ProgramData";
    case CSIDL_LOCAL_APPDATA:
        return u"C:\\Users\\" + UserName() + u"\\AppData\\Local";
    case CSIDL_PERSONAL:
        return u"C:\\Users\\" + UserName() + u"\\Documents";
    case CSIDL_FONTS:
        return u"C:\\Windows\\Fonts";
    }
    return {};
}

std::mutex overridesLock;
std::map<int, std::string>& Overrides() {
    // Never destroyed, so it stays usable during program exit. Callers must hold overridesLock for
    // as long as they use the reference.
    static auto* overrides = new std::map<int, std::string>;
    return *overrides;
}

// The host folder a setting gives, or empty for the place below drive C.
std::string HostSetting(const Folder& folder) {
    {
        // The string is copied out while the lock is held, so a concurrent SetShellFolder cannot
        // invalidate it.
        std::lock_guard guard(overridesLock);
        if (auto it = Overrides().find(folder.csidl); it != Overrides().end())
            return it->second;
    }
    // A variable that is set but empty counts as unset and falls through to the default.
    if (const char* env = std::getenv(folder.variable); env && *env)
        return env;
    return folder.defaultHost ? folder.defaultHost : "";
}

} // namespace

namespace plat {

void SetShellFolder(int folder, const std::string& hostFolder) {
    std::lock_guard guard(overridesLock);
    if (hostFolder.empty())
        Overrides().erase(folder);
    else
        Overrides()[folder] = hostFolder;
}

} // namespace plat

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD flags, LPWSTR path) {
    if (!path || flags > SHGFP_TYPE_DEFAULT)
        return E_INVALIDARG;
    // Emptied before the remaining checks, so each later failure leaves an empty string. The
    // argument failure above does not touch the buffer.
    path[0] = 0;
    // Strips the flag bits before the lookup: 0x801C (local app data with the create flag) becomes
    // 0x001C. The create flag is read from the unstripped value further down.
    const Folder* known = FindFolder(folder & ~CSIDL_FLAG_MASK);
    if (!known)
        return E_INVALIDARG;
    if (folderSite.Fails(known->name))
        return E_FAIL;
    const std::u16string windows = WindowsFolder(known->csidl);
    // The mount follows the setting at every call, so a changed setting takes effect at once.
    plat::MountFolder(windows, HostSetting(*known));
    plat::HostPath host;
    if (plat::MapWindowsPath(windows, host) != ERROR_SUCCESS)
        return E_FAIL;
    if (!host.exists) {
        if (!(folder & CSIDL_FLAG_CREATE))
            return E_FAIL;
        std::error_code ec;
        // Missing parent folders are created too. The error_code form reports failure without
        // throwing, and a folder that appeared in the meantime is not an error.
        std::filesystem::create_directories(host.path, ec);
        if (ec)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    // MAX_PATH counts the terminator, so the longest path that fits has MAX_PATH - 1 units.
    if (windows.size() >= MAX_PATH)
        return E_FAIL;
    plat::Utf16Copy(path, MAX_PATH, windows.c_str());
    return S_OK;
}
