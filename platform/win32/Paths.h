// Windows paths on this machine: every file call of the layers turns a Windows path into a host
// path here.
//
// Model: each drive letter is a folder on the host, its root. The root of drive X comes from
// SetDriveRoot, else from the environment variable VX_DRIVE_X, else it is
// $XDG_DATA_HOME/Tavrin/drive_x ($HOME/.local/share/... without XDG_DATA_HOME); it is created on
// first use. "\" and "/" both separate components; empty components and "." are dropped, ".."
// goes up one component but never above the drive's root, and trailing dots and blanks of a
// component are dropped, as Windows does. A path without a drive is on drive C, and a relative
// path is relative to the current directory, which is always "C:\". A mounted folder (see
// MountFolder) lies on its own host folder instead of below its drive's root. Each component is
// looked up in its folder by its exact name first and otherwise without regard to letter case
// (ASCII and Latin-1 letters, see Utf16.h), so "ARIAL.TTF" finds "arial.ttf"; of several names that
// differ only in case the first in byte order wins.
//
// Not files: device paths ("\\.\..." and "\\?\..."), which belong to the kernel-streaming layer,
// and network paths ("\\server\share"); names with characters that Windows refuses in names
// (< > : " | ? * and control characters) or with an embedded NUL.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

#include <string>
#include <string_view>
#include <vector>

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

namespace plat {

// A Windows path after normalisation: drive letter (upper case), components, and whether the
// text ended with a separator.
struct WindowsPath {
    WCHAR drive = u'C';
    std::vector<std::u16string> components;
    bool trailingSeparator = false;

    // "C:\a\b", "C:\" for the root, with a trailing "\" when the text had one.
    std::u16string ToString() const;
};

// The path of a file on the host, and how much of it exists.
struct HostPath {
    std::string path;
    bool exists = false;       // the whole path
    bool parentExists = false; // the folder holding the last component
    // The names as found on disk, one per component that exists.
    std::vector<std::u16string> foundNames;
};

bool IsDevicePath(std::u16string_view path);

// ERROR_SUCCESS, or ERROR_INVALID_NAME (bad character, embedded NUL), ERROR_PATH_NOT_FOUND
// (empty path), ERROR_BAD_PATHNAME (device or network path). With wildcards, "*" and "?" are
// allowed in the last component.
DWORD ParseWindowsPath(std::u16string_view text, WindowsPath& out, bool wildcards = false);

// Parses and looks the path up on the host.
DWORD MapWindowsPath(std::u16string_view text, HostPath& out);
DWORD MapWindowsPath(const WindowsPath& path, HostPath& out);

// The folder that stands for drive letter (any case); an empty root returns the drive to its
// setting or default.
void SetDriveRoot(WCHAR letter, const std::string& root);
std::string DriveRoot(WCHAR letter);

// Makes a Windows folder stand for a host folder, whatever its drive's root is (the shell folders
// use it: the fonts folder is the host's fonts). An empty host folder removes the mount.
void MountFolder(std::u16string_view windowsFolder, const std::string& hostFolder);

// Windows pattern match of a name ("*" any run, "?" one character; "*.*" matches every name),
// without regard to case.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

} // namespace plat
