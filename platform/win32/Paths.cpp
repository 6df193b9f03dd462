/*
 * Turns Windows path text into a drive letter and a list of components, finds that on the host's
 * file system, and answers the two Win32 path queries from it. Text goes through ParseWindowsPath
 * first; MapWindowsPath then picks a starting folder, a mount or else the drive's root, and walks
 * down one component at a time. The drive overrides and the mount table are process-wide, each
 * behind its own mutex, and are consulted during a mapping, so a change affects later lookups and
 * not a HostPath already returned. MatchesPattern works on text alone and uses neither the disk
 * nor that state.
 */
#include "platform/win32/Paths.h"

#include "platform/base/DataFolder.h"
#include "platform/base/Utf16.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace plat {

namespace {

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

bool IsLetter(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

WCHAR UpperLetter(WCHAR c) {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c;
}

// Separators are not tested here because ParseWindowsPath has already split the text on them.
bool IsBadNameChar(WCHAR c, bool wildcards) {
    if (c < 0x20)
        return true;
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
        return true;
    case u'*':
    case u'?':
        return !wildcards;
    default:
        return false;
    }
}

struct DriveRoots {
    std::mutex lock;
    std::map<WCHAR, std::string> overrides;
};

// The object is allocated once and not freed, so code running during static destruction can still
// take the lock.
DriveRoots& Roots() {
    static DriveRoots* roots = new DriveRoots;
    return *roots;
}

struct Mount {
    WindowsPath folder;
    std::string host;
};

struct Mounts {
    std::mutex lock;
    std::vector<Mount> list;
};

Mounts& MountTable() {
    static Mounts* mounts = new Mounts;
    return *mounts;
}

// Whole components are compared, so a mount at "C:\Fonts" holds "C:\fonts\a.ttf" but not
// "C:\Fonts2\a.ttf". An empty prefix, the root of a drive, matches every path.
bool SameComponents(const std::vector<std::u16string>& prefix,
                    const std::vector<std::u16string>& path) {
    if (prefix.size() > path.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!Utf16EqualNoCase(prefix[i], path[i]))
            return false;
    return true;
}

// The mount that holds the path, the deepest when several do.
std::optional<Mount> FindMount(const WindowsPath& path) {
    Mounts& mounts = MountTable();
    std::lock_guard guard(mounts.lock);
    const Mount* best = nullptr;
    // An entry with an empty host is a mount that MountFolder has removed, so it is passed over.
    for (const Mount& m : mounts.list)
        if (!m.host.empty() && m.folder.drive == path.drive &&
            SameComponents(m.folder.components, path.components) &&
            (!best || m.folder.components.size() > best->folder.components.size()))
            best = &m;
    // The entry is copied while the guard is still held, because best points into a vector that
    // another thread may grow.
    return best ? std::optional<Mount>(*best) : std::nullopt;
}

// Expects an upper-case letter, which DriveRoot ensures: for 'D' it reads VX_DRIVE_D and otherwise
// ends in "drive_d". A variable that is set but empty counts as unset.
std::string DefaultRoot(WCHAR letter) {
    std::string variable = "VX_DRIVE_";
    variable.push_back(static_cast<char>(letter));
    if (const char* env = std::getenv(variable.c_str()); env && *env)
        return env;
    std::string base = PlatformDataFolder();
    std::filesystem::path folder = base.empty() ? std::filesystem::temp_directory_path() / "Tavrin"
                                                : std::filesystem::path(base);
    std::string name = "drive_";
    name.push_back(static_cast<char>(letter - u'A' + 'a'));
    return (folder / name).string();
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case; empty when none.
std::string FindNoCase(const std::string& folder, std::u16string_view name) {
    // A folder that cannot be opened gives the same empty result as one without a match.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        // readdir promises no order, so keeping the smallest name makes the choice independent of
        // how the folder is stored.
        if (Utf16EqualNoCase(Utf8ToUtf16(candidate), name) && (best.empty() || candidate < best))
            best = candidate;
    }
    ::closedir(dir);
    return best;
}

} // namespace

std::u16string WindowsPath::ToString() const {
    std::u16string out{drive, u':'};
    for (const auto& c : components)
        out += u"\\" + c;
    // The root has no components to supply its backslash, so it is added here; the single test
    // also keeps a root with trailingSeparator set from getting two.
    if (components.empty() || trailingSeparator)
        out += u'\\';
    return out;
}

bool IsDevicePath(std::u16string_view path) {
    return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
           (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3]);
}

// out is written only on success, so a caller's value survives a refused text.
DWORD ParseWindowsPath(std::u16string_view text, WindowsPath& out, bool wildcards) {
    if (text.empty())
        return ERROR_PATH_NOT_FOUND;
    if (text.find(u'\0') != std::u16string_view::npos)
        return ERROR_INVALID_NAME;
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
        return ERROR_BAD_PATHNAME; // a device or a network path
    WindowsPath path;
    // The drive prefix is removed before splitting, so "d:x" and "D:\x" give the same result, in
    // line with every relative path starting at the root.
    if (text.size() >= 2 && IsLetter(text[0]) && text[1] == u':') {
        path.drive = UpperLetter(text[0]);
        text.remove_prefix(2);
    }
    path.trailingSeparator = !text.empty() && IsSeparator(text.back());
    size_t pos = 0;
    // The bound is inclusive so that the empty run after a trailing separator is visited too. For
    // "a\" the passes start at 0 and 2, and the next start, 3, ends the loop.
    while (pos <= text.size()) {
        size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::u16string component(text.substr(pos, end - pos));
        pos = end + 1;
        // In "x*\" the last run is the empty one after the separator, so "x*" is not last and is
        // refused even with wildcards allowed.
        const bool last = end >= text.size();
        for (WCHAR c : component)
            if (IsBadNameChar(c, wildcards && last))
                return ERROR_INVALID_NAME;
        // This test must come before the stripping below, which would reduce ".." to nothing and
        // lose the step up.
        if (component == u"..") {
            if (!path.components.empty())
                path.components.pop_back();
            continue;
        }
        // This is also how "." disappears: it is stripped to an empty component and then skipped.
        while (!component.empty() && (component.back() == u'.' || component.back() == u' '))
            component.pop_back();
        if (!component.empty())
            path.components.push_back(std::move(component));
    }
    out = std::move(path);
    return ERROR_SUCCESS;
}

// A path that does not exist is no error here: the result is ERROR_SUCCESS either way, and callers
// must read exists and parentExists.
DWORD MapWindowsPath(const WindowsPath& path, HostPath& out) {
    HostPath host;
    size_t first = 0;
    bool exists;
    if (std::optional<Mount> mount = FindMount(path)) {
        host.path = std::move(mount->host);
        // The mounted components have no counterpart below the host folder, so their names keep
        // the spelling given to MountFolder.
        host.foundNames = std::move(mount->folder.components);
        first = host.foundNames.size();
        exists = IsDirectory(host.path);
        // Below the mount, the last component's folder is what counts.
        if (first == path.components.size())
            host.parentExists =
                IsDirectory(std::filesystem::path(host.path).parent_path().string());
    } else {
        host.path = DriveRoot(path.drive);
        std::error_code ec;
        // A failure to create the root is not reported through ec but shows in the IsDirectory
        // test that follows.
        std::filesystem::create_directories(host.path, ec);
        exists = host.parentExists = IsDirectory(host.path);
    }
    // foundNames may hold only components that exist, so the mount's names are withdrawn when its
    // host folder is missing.
    if (!exists)
        host.foundNames.clear();
    // For the last component parentExists is settled before the lookup can clear exists. With
    // "C:\a\b" where only a exists, the second pass finds a to be a folder and then fails on b,
    // leaving parentExists true and exists false.
    for (size_t i = first; i < path.components.size(); ++i) {
        const std::u16string& component = path.components[i];
        // The first component's folder is the root or the mount, known already to be one.
        if (i + 1 == path.components.size())
            host.parentExists = exists && (i == first || IsDirectory(host.path));
        std::string name = Utf16ToUtf8(component);
        // The folder is scanned only when the exact name misses. After the first missing component
        // the rest are appended as spelled, so path still says where the file would be.
        if (exists && !Exists(host.path + "/" + name)) {
            std::string found = FindNoCase(host.path, component);
            if (found.empty())
                exists = false;
            else
                name = found;
        }
        host.path += "/" + name;
        if (exists)
            host.foundNames.push_back(Utf8ToUtf16(name));
    }
    host.exists = exists;
    out = std::move(host);
    return ERROR_SUCCESS;
}

DWORD MapWindowsPath(std::u16string_view text, HostPath& out) {
    WindowsPath path;
    if (DWORD e = ParseWindowsPath(text, path); e != ERROR_SUCCESS)
        return e;
    return MapWindowsPath(path, out);
}

// Text that does not parse is ignored without a report.
void MountFolder(std::u16string_view windowsFolder, const std::string& hostFolder) {
    WindowsPath folder;
    if (ParseWindowsPath(windowsFolder, folder) != ERROR_SUCCESS)
        return;
    Mounts& mounts = MountTable();
    std::lock_guard guard(mounts.lock);
    for (Mount& m : mounts.list) {
        // Equal sizes turn the prefix test into equality, so each folder has one entry. Removing a
        // mount stores the empty host in that entry instead of erasing it.
        if (m.folder.drive == folder.drive &&
            m.folder.components.size() == folder.components.size() &&
            SameComponents(m.folder.components, folder.components)) {
            m.host = hostFolder;
            return;
        }
    }
    if (!hostFolder.empty())
        mounts.list.push_back(Mount{std::move(folder), hostFolder});
}

void SetDriveRoot(WCHAR letter, const std::string& root) {
    DriveRoots& roots = Roots();
    std::lock_guard guard(roots.lock);
    if (root.empty())
        roots.overrides.erase(UpperLetter(letter));
    else
        roots.overrides[UpperLetter(letter)] = root;
}

std::string DriveRoot(WCHAR letter) {
    letter = UpperLetter(letter);
    DriveRoots& roots = Roots();
    {
        // The inner scope releases the lock before DefaultRoot reads the environment and builds
        // the path.
        std::lock_guard guard(roots.lock);
        if (auto it = roots.overrides.find(letter); it != roots.overrides.end())
            return it->second;
    }
    return DefaultRoot(letter);
}

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
    // "*.*" needs its own case because the loop below would demand a literal dot and reject
    // "README".
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    // Iterative match with one backtrack point for the last "*".
    size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    // On a mismatch the last "*" takes one more character and matching resumes behind it. For
    // "a*c" and "abcbc", mark moves from 1 to 4, where the final "c" ends both texts.
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || Utf16FoldCase(pattern[p]) == Utf16FoldCase(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Remaining stars match an empty run, so "ab*" accepts "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace plat

namespace {

// Copies text and its terminator when they fit; the result is the Win32 length convention
// (characters copied without the terminator, or the size needed with it).
DWORD ReturnPath(const std::u16string& text, LPWSTR buffer, DWORD length) {
    // "C:\a" has 4 characters: a length of 4 leaves no room for the terminator and returns 5,
    // while a length of 5 copies and returns 4.
    if (!buffer || length <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

} // namespace

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view text = plat::View(fileName);
    std::u16string full;
    // Device paths are returned as given, since ParseWindowsPath would refuse them. Other text is
    // normalised without looking at the disk, with wildcards allowed so that search patterns pass.
    if (plat::IsDevicePath(text)) {
        full = text;
    } else {
        plat::WindowsPath path;
        if (DWORD e = plat::ParseWindowsPath(text, path, true); e != ERROR_SUCCESS) {
            SetLastError(e);
            return 0;
        }
        full = path.ToString();
    }
    DWORD r = ReturnPath(full, buffer, bufferLength);
    // ReturnPath gives exactly full.size() only when it has copied, so filePart is left untouched
    // when the buffer was too small. In "C:\a\b" the last backslash is at 4 and filePart points to
    // index 5; with a trailing backslash it becomes null.
    if (filePart && r == full.size()) {
        size_t last = full.find_last_of(u'\\');
        *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
    }
    return r;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
    if (!shortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    plat::WindowsPath path;
    plat::HostPath host;
    DWORD e = plat::ParseWindowsPath(plat::View(shortPath), path);
    if (e == ERROR_SUCCESS)
        e = plat::MapWindowsPath(path, host);
    if (e == ERROR_SUCCESS && !host.exists)
        e = host.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return 0;
    }
    // For an existing path foundNames has one entry per component, so the swap changes only the
    // spelling and keeps the drive and any trailing separator.
    path.components = host.foundNames;
    return ReturnPath(path.ToString(), longPath, bufferLength);
}
