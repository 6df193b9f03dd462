// File: the framework's binary file on a runtime-library file descriptor, with positioned reads and
// writes that report failures as exceptions. The descriptor lives in a counted holder that copies
// of a File share; it is closed only through the File that holds its last reference. Beside it,
// the path functions: make sure a folder exists, test for a file, expand a path to its long form,
// list a folder's files by pattern and make a text a valid file name. The path functions never
// throw.
#pragma once

#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class File {
public:
    // The flags word.
    enum : ULONG {
        kRead = 0x10000,          // read access; reading is always allowed
        kWritable = 0x20000,      // opened for reading and writing; Write allowed
        kMustNotExist = 0x40000,  // with kCreate: the file must not exist yet
        kCreate = 0x80000,        // create the file when it does not exist
        kDeleteOnClose = 0x100000 // delete the file when it is closed
    };

    // Opens at once (see Open); its exceptions leave the constructor.
    File(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name, ULONG flags);
    // A second File on the same descriptor.
    File(const File& other) = default;
    File& operator=(const File&) = delete;
    // Close, then the holder is released: the last File of a shared descriptor closes it.
    virtual ~File();

    // Opens path + "\" + name (the backslash always inserted), or the path alone when the name is
    // empty: 0, or 1 when the file is open already (nothing changes). Throws
    // Exception<std::runtime_error> "invalid pathname" for an empty path and "open" when the
    // file cannot be opened; the File stays as it was.
    virtual int Open(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name,
                     ULONG flags);
    // Closes the descriptor (and deletes the file with kDeleteOnClose) unless another File shares
    // it. Always 0.
    virtual int Close();
    // Reads at a position from the start, or at the current position for -1: the bytes read, 0
    // at the end. Throws "lseek" when the position cannot be reached, "read" on a read error.
    virtual int Read(void* buffer, ULONG count, LONG position);
    // Writes at a position from the start, or at the current position for -1: the bytes written.
    // Throws "file is read only" without kWritable, "lseek" and "write" as Read does.
    virtual int Write(const void* buffer, ULONG count, LONG position);
    // Moves the position (origin 0 start, 1 current, 2 end): the new position, or -1.
    virtual LONG Seek(LONG offset, int origin);

    // The size in bytes; throws "fstat" when it cannot be read.
    ULONG GetLength();
    bool IsOpen() const { return static_cast<bool>(m_descriptor); }

private:
    int Descriptor() const { return m_descriptor ? m_descriptor->GetValue() : -1; }

    RCPtr<LHolder<int>> m_descriptor;
    StringT<WCHAR, char> m_name;
    StringT<WCHAR, char> m_fullPath;
    ULONG m_flags;
};

// 1 (S_FALSE) when the folder exists, E_FAIL when the path is a file, else 0 when the folder and
// its missing parents could be made, E_FAIL when not.
HRESULT EnsureFolderExists(const StringT<WCHAR, char>& path);
// Makes every folder on the path ("\" or "/" after the first character), and the whole path
// unless it names a file. True when the folder (or the folder of the named file) now exists.
bool CreateFolderPath(const StringT<WCHAR, char>& path, bool namesFile);
// True when the path exists and is not a folder.
bool FileExists(const StringT<WCHAR, char>& path);
// The path's long form, or the path unchanged when it has none (a missing path, or a long form
// of 260 characters or more).
StringT<WCHAR, char> GetLongFilePath(const StringT<WCHAR, char>& path);
// Empties out, then lists folder + "\" + name for every entry of the folder that matches the
// pattern and is not a folder, in the system's order: the count, E_NOTIMPL when the folder is
// no folder, E_FAIL when the search broke off (the entries found stay).
int ListFilesInFolder(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& pattern,
                      StringArrayT<WCHAR, char>& out);
// A copy with each of \ / : * ? " < > | & ; , ^ ( ) replaced by "_".
StringT<WCHAR, char> MakeValidFileName(const StringT<WCHAR, char>& name);

} // namespace VX
