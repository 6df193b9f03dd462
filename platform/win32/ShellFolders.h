// Shell folders: SHGetFolderPathW for the folders the programs ask for.
//
// Each folder has a fixed Windows path and lies on the host where its setting says:
// SetShellFolder, else the environment variable named below, else its default place.
//
//   CSIDL_COMMON_APPDATA  C:\ProgramData                  VX_FOLDER_COMMON_APPDATA  below drive C
//   CSIDL_LOCAL_APPDATA   C:\Users\<user>\AppData\Local   VX_FOLDER_LOCAL_APPDATA   below drive C
//   CSIDL_PERSONAL        C:\Users\<user>\Documents       VX_FOLDER_PERSONAL        below drive C
//   CSIDL_FONTS           C:\Windows\Fonts                VX_FOLDER_FONTS           the Debian
//   DejaVu
//                                                                                   fonts folder
//
// (<user> is the host user's name.) A folder with a host setting is mounted there (see
// Paths.h). With CSIDL_FLAG_CREATE a missing folder is created; without it a missing folder
// gives E_FAIL. Any token and either SHGFP_TYPE give the same paths. Other folders give
// E_INVALIDARG.
//
// Fault site (platform/base/UserFaults.h): "SHGetFolderPathW" by the folder's name without its
// flags ("CSIDL_COMMON_APPDATA", "CSIDL_LOCAL_APPDATA", "CSIDL_PERSONAL", "CSIDL_FONTS"); a
// failed call gives E_FAIL and an empty path.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

#include <string>

struct HWND__;
using HWND = HWND__*;

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// path receives at most MAX_PATH characters with the terminator.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

namespace plat {

// Puts a shell folder on a host folder; an empty host folder returns it to its environment
// setting or default.
void SetShellFolder(int folder, const std::string& hostFolder);

} // namespace plat
