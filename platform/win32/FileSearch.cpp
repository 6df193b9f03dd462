/*
 * Implements Windows file searches over host folders. FindFirstFileW splits the last component off
 * as the pattern, lists the mapped folder, sorts the matches and reads each one's details into a
 * SearchObject behind a handle. FindNextFileW then steps through that snapshot without going back
 * to the disk, so later changes in the folder do not show. FindClose ends the search.
 */
#include "platform/win32/FileSearch.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A search in progress: the matching entries, read at its start, and the next to hand out.
class SearchObject : public plat::Object {
public:
    static const plat::ObjectType kType;

    explicit SearchObject(std::vector<WIN32_FIND_DATAW> entries)
        : Object(kType), entries_(std::move(entries)) {}

    // The lock lets threads share a search handle, with each entry handed out once. At the end,
    // out is left unchanged.
    bool Next(WIN32_FIND_DATAW& out) {
        std::lock_guard guard(lock_);
        if (next_ >= entries_.size())
            return false;
        out = entries_[next_++];
        return true;
    }

private:
    std::mutex lock_;
    std::vector<WIN32_FIND_DATAW> entries_;
    size_t next_ = 0;
};

const plat::ObjectType SearchObject::kType{"Find"};

FILETIME ToFileTime(const timespec& t) {
    constexpr ULONGLONG kEpochOffset = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    // One second and 500 ns after 1970 adds 10,000,000 + 5 to the offset. A negative tv_sec wraps
    // as unsigned, and the sum wraps back to the right value before 1970.
    ULONGLONG v = kEpochOffset + static_cast<ULONGLONG>(t.tv_sec) * 10000000ULL +
                  static_cast<ULONGLONG>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

bool Entry(const std::string& hostPath, std::u16string_view name, WIN32_FIND_DATAW& out) {
    struct stat st;
    // stat follows symbolic links, so a link without a target is left out. The name must be
    // shorter than MAX_PATH to leave room for its terminating zero.
    if (::stat(hostPath.c_str(), &st) != 0 || name.size() >= MAX_PATH)
        return false;
    // Clearing the whole record supplies the zero after the copied name and a size of 0 for
    // folders.
    out = {};
    out.dwFileAttributes = plat::FileAttributesOf(st.st_mode);
    out.ftCreationTime = ToFileTime(st.st_ctim);
    out.ftLastAccessTime = ToFileTime(st.st_atim);
    out.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        // A 5 GiB file, 5,368,709,120 bytes, splits into high 1 and low 1,073,741,824.
        out.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
        out.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    std::copy(name.begin(), name.end(), out.cFileName);
    return true;
}

// Hands each name of a host folder to visit ("." and ".." too), read through a buffer on the
// stack: opendir would allocate a 32 KB one for every listing. False when the folder does not
// open.
template <class Visit>
bool ForEachName(const std::string& folder, Visit visit) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Aligned because the records are read in place. The name passed to visit points into this
    // buffer, so visit must copy what it wants to keep.
    alignas(dirent64) char buffer[4096];
    ssize_t filled;
    while ((filled = ::getdents64(descriptor, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            visit(entry->d_name);
            // Records differ in length, so each one gives the distance to the next.
            at += entry->d_reclen;
        }
    }
    ::close(descriptor);
    return true;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData)
        return Fail(ERROR_INVALID_PARAMETER);
    std::u16string_view text = plat::View(fileName);
    if (plat::IsDevicePath(text))
        return Fail(ERROR_FILE_NOT_FOUND);
    plat::WindowsPath path;
    if (DWORD e = plat::ParseWindowsPath(text, path, true); e != ERROR_SUCCESS)
        return Fail(e);
    if (path.components.empty() || path.trailingSeparator)
        return Fail(ERROR_FILE_NOT_FOUND);
    const std::u16string pattern = path.components.back();
    path.components.pop_back();
    // Remembered so that "." and ".." are left out of a listing of the root.
    const bool atRoot = path.components.empty();
    plat::HostPath folder;
    plat::MapWindowsPath(path, folder);
    std::vector<std::pair<std::u16string, std::string>> names; // Windows name, host name
    const bool listed = folder.exists && ForEachName(folder.path, [&](const char* entry) {
                            std::string host = entry;
                            std::u16string name = plat::Utf8ToUtf16(host);
                            if ((host == "." || host == "..") && atRoot)
                                return;
                            if (plat::MatchesPattern(pattern, name))
                                names.emplace_back(std::move(name), std::move(host));
                        });
    if (!listed)
        return Fail(ERROR_PATH_NOT_FOUND);
    // Names that differ only in case compare equal at first, so the exact comparison settles their
    // order: "A" comes before "a" however the folder lists them.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        int c = plat::Utf16CompareNoCase(a.first, b.first);
        return c != 0 ? c < 0 : a.first < b.first;
    });
    std::vector<WIN32_FIND_DATAW> entries;
    entries.reserve(names.size());
    WIN32_FIND_DATAW data;
    for (const auto& [name, host] : names)
        if (Entry(folder.path + "/" + host, name, data))
            entries.push_back(data);
    // Can be empty even when names matched, since Entry skips those it cannot read or fit.
    if (entries.empty())
        return Fail(ERROR_FILE_NOT_FOUND);
    auto search = plat::MakeRef<SearchObject>(std::move(entries));
    // Succeeds because entries was not empty. It moves the position to 1, so FindNextFileW goes on
    // with the second match.
    search->Next(*findData);
    HANDLE handle = plat::HandleTable::Process().Insert(*search);
    if (!handle)
        return Fail(ERROR_TOO_MANY_OPEN_FILES);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW findData) {
    auto object = plat::ReferenceHandle<SearchObject>(search);
    if (!object)
        return FALSE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Running out does not close the search; the handle stays open until FindClose.
    if (!object->Next(*findData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    // The type check keeps FindClose from closing a handle of another kind. Its temporary
    // reference is gone before CloseHandle runs.
    if (!plat::ReferenceHandle<SearchObject>(search))
        return FALSE;
    return CloseHandle(search);
}
