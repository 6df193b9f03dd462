/*
 * Files are opened, read, written and measured through the runtime's descriptor calls, and a
 * failure there becomes an exception, while the path functions answer by return value. Open puts
 * the descriptor into a counted holder only once the file is open; the other methods fetch it from
 * there, and Close acts only when its reference is the last. Copies share the descriptor and with
 * it one file position, so a seek through one File moves the others too.
 */
#include "VXFramework/Utilities/Storage/VXFile.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "platform/win32/FileSearch.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/LowIo.h"
#include "platform/win32/Paths.h"

#include <cstdio>

namespace VX {

namespace {

constexpr std::string_view kSource = "Utilities\\Storage\\VXFile";

[[noreturn]] void Throw(std::string_view operation, int line, std::string_view detail) {
    ThrowException<std::runtime_error>({operation, kSource, line}, detail);
}

// Moves to a position from the start, unless it is -1 (the current position); throws "lseek"
// unless the seek lands exactly there.
void SeekForAccess(int descriptor, LONG position, std::string_view operation, int line) {
    // A failed seek returns -1, which cannot equal the position here because -1 has been sorted
    // out already; a position of -2 therefore throws too.
    if (position != -1 && _lseek(descriptor, position, SEEK_SET) != position)
        Throw(operation, line, "lseek");
}

const StringT<WCHAR, char>& Backslash() {
    static const StringT<WCHAR, char> backslash(u"\\");
    return backslash;
}

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// A path whose attributes cannot be read counts as missing, whatever the reason.
bool PathExists(const StringT<WCHAR, char>& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const StringT<WCHAR, char>& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

File::File(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name, ULONG flags)
    : m_flags(flags) {
    // Within a constructor this virtual call reaches File's own Open, not an override in a derived
    // class; the Close in the destructor behaves the same way.
    Open(path, name, flags);
}

File::~File() {
    Close();
}

int File::Open(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name, ULONG flags) {
    if (m_descriptor)
        return 1;
    StringT<WCHAR, char> fullPath;
    if (!name.IsEmpty()) {
        fullPath = path + Backslash() + name;
    } else {
        if (path.IsEmpty())
            Throw("VX::File::Open", 294, "invalid pathname");
        fullPath = path;
    }
    int openFlags = _O_BINARY | ((flags & kWritable) ? _O_RDWR : _O_RDONLY);
    // kMustNotExist has an effect only together with kCreate; alone it is ignored.
    if (flags & kCreate)
        openFlags |= (flags & kMustNotExist) ? _O_CREAT | _O_EXCL : _O_CREAT;
    // The holder is made before the file is opened, so an exception from making it cannot leave an
    // open descriptor without an owner.
    RCPtr<LHolder<int>> holder = LHolder<int>::Create();
    int descriptor = -1;
    if (_wsopen_s(&descriptor, fullPath.c_str(), openFlags, _SH_DENYNO, _S_IREAD | _S_IWRITE) !=
            0 ||
        descriptor < 0)
        Throw("VX::File::Open", 422, "open");
    holder->SetValue(descriptor);
    m_descriptor = holder;
    if (!name.IsEmpty())
        m_name = name;
    m_fullPath = fullPath;
    m_flags = flags;
    return 0;
}

int File::Close() {
    // While other Files share the holder, this one keeps its reference and stays open. Destroying
    // the File drops that reference, so the last one left finds a count of 1 and closes.
    if (!m_descriptor || m_descriptor->GetReferenceCount() != 1)
        return 0;
    _close(m_descriptor->GetValue());
    // Under Windows rules a file held open like this cannot be unlinked, so the delete has to
    // follow the close.
    if (m_flags & kDeleteOnClose)
        _wunlink(m_fullPath.c_str());
    m_descriptor = nullptr;
    return 0;
}

int File::Read(void* buffer, ULONG count, LONG position) {
    SeekForAccess(Descriptor(), position, "VX::File::Read", 476);
    int read = _read(Descriptor(), buffer, count);
    if (read < 0)
        Throw("VX::File::Read", 503, "read");
    return read;
}

int File::Write(const void* buffer, ULONG count, LONG position) {
    // Checked before the seek, so a refused write leaves the shared position where it was.
    if (!(m_flags & kWritable))
        Throw("VX::File::Write", 598, "file is read only");
    SeekForAccess(Descriptor(), position, "VX::File::Write", 607);
    int written = _write(Descriptor(), buffer, count);
    if (written < 0)
        Throw("VX::File::Write", 643, "write");
    // A write that stored fewer bytes than asked is no exception; the caller has to compare the
    // result with count.
    return written;
}

LONG File::Seek(LONG offset, int origin) {
    return _lseek(Descriptor(), offset, origin);
}

ULONG File::GetLength() {
    struct _stat status;
    if (_fstat(Descriptor(), &status) != 0)
        Throw("VX::File::GetLength", 113, "fstat");
    return static_cast<ULONG>(status.st_size);
}

HRESULT EnsureFolderExists(const StringT<WCHAR, char>& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_FALSE : E_FAIL;
    return CreateFolderPath(path, false) ? S_OK : E_FAIL;
}

bool CreateFolderPath(const StringT<WCHAR, char>& path, bool namesFile) {
    const ULONG length = path.GetLength();
    const WCHAR* text = path.c_str();
    LONG lastSeparator = -1;
    // Starting at 1 keeps a leading separator from giving an empty path. For "C:\a\b" the
    // separators at 2 and 4 make the loop try "C:" and then "C:\a". Failures are ignored because
    // existing folders and drives fail as well; the existence test at the end decides.
    for (ULONG i = 1; i < length; ++i) {
        if (IsSeparator(text[i])) {
            CreateDirectoryW(path.Left(i).c_str(), nullptr);
            lastSeparator = static_cast<LONG>(i);
        }
    }
    if (!namesFile) {
        CreateDirectoryW(text, nullptr);
        return PathExists(path);
    }
    // Without a separator the file has no folder part, so nothing had to be made.
    return lastSeparator < 0 || PathExists(path.Left(static_cast<ULONG>(lastSeparator)));
}

bool FileExists(const StringT<WCHAR, char>& path) {
    return PathExists(path) && !IsFolder(path);
}

StringT<WCHAR, char> GetLongFilePath(const StringT<WCHAR, char>& path) {
    WCHAR buffer[MAX_PATH];
    DWORD length = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
    // On success the length excludes the terminator; when the buffer is too small the call returns
    // the size it needs, so a value of MAX_PATH or more means nothing usable was written.
    if (length == 0 || length >= MAX_PATH)
        return path;
    StringT<WCHAR, char> longPath;
    longPath.Assign(buffer, length);
    return longPath;
}

int ListFilesInFolder(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& pattern,
                      StringArrayT<WCHAR, char>& out) {
    out.RemoveAll();
    // The folder is looked at apart only when the search finds nothing (the empty path, which
    // the search would read as the root, is no folder).
    if (folder.IsEmpty())
        return E_NOTIMPL;
    const StringT<WCHAR, char> prefix = folder + Backslash();
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((prefix + pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return IsFolder(folder) ? 0 : E_NOTIMPL;
    do {
        // This also drops the "." and ".." entries, which are folders.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            out.AppendItem(prefix + StringT<WCHAR, char>(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    // Read before FindClose, which may overwrite the last error.
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? static_cast<int>(out.GetCount()) : E_FAIL;
}

StringT<WCHAR, char> MakeValidFileName(const StringT<WCHAR, char>& name) {
    StringT<WCHAR, char> valid(name);
    // One character replaces one, so the length stays, but different names can meet: "a:b" and
    // "a?b" both become "a_b".
    valid.ReplaceChars(u"\\/:*?\"<>|&;,^()", u'_');
    return valid;
}

} // namespace VX
