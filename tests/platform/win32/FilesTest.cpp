/*
 * Exercises the Win32 file and search calls against a temporary host folder that DriveFixture
 * mounts as drive C. The tests act through Windows paths and handles, then look at the host side
 * through root_, so a result is confirmed independently of the calls under test. The last error is
 * part of most expectations and has to be read before another call can change it. Path spelling is
 * varied on purpose in case and slashes, because lookups must ignore both while the host keeps the
 * spelling a name was created with.
 */
#include "platform/win32/Files.h"

#include "platform/win32/FileSearch.h"
#include "tests/platform/win32/DriveFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Reads the bytes straight from the host, without the Win32 layer. A file that cannot be opened
// gives an empty string as well.
std::string ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lets a signed distance be written inline in a SetFilePointerEx call.
LARGE_INTEGER Large(LONGLONG v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
}

} // namespace

using FilesTest = DriveFixture;

TEST_F(FilesTest, CreateWriteReopenAndReadThroughHandles) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
    HANDLE file = CreateFileW(u"C:\\Data\\Foo.TXT", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A successful creation also sets the last error, here to ERROR_SUCCESS because the file is
    // new.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    LARGE_INTEGER size, position;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);
    // Four back from the end of 10 bytes is position 6, so the next read finds just "6789"
    // although 16 bytes are asked for.
    ASSERT_TRUE(SetFilePointerEx(file, Large(-4), &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 6);
    // The zero fill ends the string that EXPECT_STREQ compares, since ReadFile delivers bare
    // bytes.
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buffer, "6789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u) << "at the end: success with nothing read";
    EXPECT_FALSE(SetFilePointerEx(file, Large(-1), &position, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // Moving past the end is allowed and does not grow the file: the host content checked last is
    // still 10 bytes long.
    ASSERT_TRUE(SetFilePointerEx(file, Large(20), &position, FILE_BEGIN)) << "past the end";
    ASSERT_TRUE(CloseHandle(file));

    // The first handle shared nothing, so this second open depends on the CloseHandle above.
    file = CreateFileW(u"c:/data/foo.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED at = {};
    // A read of 2 bytes at offset 3 gives "34" and leaves the file position at 5, where the plain
    // read below continues.
    at.u.s.Offset = 3;
    ASSERT_TRUE(ReadFile(file, buffer, 2, &n, &at));
    EXPECT_EQ(std::string(buffer, 2), "34");
    EXPECT_EQ(at.InternalHigh, 2u);
    ASSERT_TRUE(ReadFile(file, buffer, 1, &n, nullptr));
    EXPECT_EQ(buffer[0], '5') << "the position moved past the OVERLAPPED read";
    // This handle was opened with GENERIC_READ alone, so the write is refused and the content
    // stays as it was.
    EXPECT_FALSE(WriteFile(file, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadHost(root_ / "Data" / "Foo.TXT"), "0123456789");
}

TEST_F(FilesTest, CreationDispositionsFollowWindows) {
    MakeFile("existing.bin", "old");
    // The rows share existing.bin and run in order. It holds "old" until the CREATE_ALWAYS row
    // empties it, so a row moved across that point needs another value in after.
    struct Case {
        const char* what;
        std::u16string path;
        DWORD access, disposition;
        bool ok;
        DWORD error;
        std::string after; // content of existing.bin afterwards
    } cases[] = {
        {"create new over existing", u"C:\\EXISTING.bin", GENERIC_WRITE, CREATE_NEW, false,
         ERROR_FILE_EXISTS, "old"},
        {"open existing", u"C:\\existing.BIN", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS,
         "old"},
        {"open always over existing", u"C:\\existing.bin", GENERIC_READ, OPEN_ALWAYS, true,
         ERROR_ALREADY_EXISTS, "old"},
        {"create always over existing", u"C:\\existing.bin", GENERIC_WRITE, CREATE_ALWAYS, true,
         ERROR_ALREADY_EXISTS, ""},
        {"missing file", u"C:\\missing.bin", GENERIC_READ, OPEN_EXISTING, false,
         ERROR_FILE_NOT_FOUND, ""},
        {"missing folder", u"C:\\nowhere\\x.bin", GENERIC_WRITE, CREATE_ALWAYS, false,
         ERROR_PATH_NOT_FOUND, ""},
        {"truncate without write access", u"C:\\existing.bin", GENERIC_READ, TRUNCATE_EXISTING,
         false, ERROR_INVALID_PARAMETER, ""},
        {"bad disposition", u"C:\\existing.bin", GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER,
         ""},
        {"a folder", u"C:\\", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, ""},
        {"a bad name", u"C:\\a>b", GENERIC_READ, OPEN_EXISTING, false, ERROR_INVALID_NAME, ""},
        {"a device without an opener", u"\\\\?\\usb#vid_1234#x", GENERIC_READ, OPEN_EXISTING, false,
         ERROR_FILE_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        // A marker that no row expects shows that CreateFileW sets the last error on success too:
        // ERROR_SUCCESS for a plain open, ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS
        // met an existing file.
        SetLastError(0xDEAD);
        HANDLE h = CreateFileW(c.path.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // The content is compared for rows that opened a file and for the refused CREATE_NEW. In
        // the other rows the value of after is not used.
        if (c.ok || c.error == ERROR_FILE_EXISTS) {
            EXPECT_EQ(ReadHost(root_ / "existing.bin"), c.after) << c.what;
        }
    }
    // OPEN_EXISTING must not have created the file it failed to find.
    EXPECT_FALSE(std::filesystem::exists(root_ / "missing.bin"));
}

// A second open must share what the first one has, and the first must share what the second
// asks for; an open without data access takes no part. Refused: ERROR_SHARING_VIOLATION, nothing
// opened, nothing truncated.
TEST_F(FilesTest, ShareModesOfOpenHandlesAreEnforced) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    // Sharing is tested in both directions. In the fourth row the first handle reads and shares
    // reading and writing, which admits the second reader. That one shares only writing, though,
    // so it does not tolerate the first handle's reading and is refused.
    struct Case {
        const char* what;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool refused;
    } cases[] = {
        {"two readers sharing reading", R, SR, R, SR, false},
        {"a writer beside a reader that shares only reading", R, SR, W, SR | SW, true},
        {"a reader beside an unshared writer", W, 0, R, SR | SW, true},
        {"a reader that does not share the first's reading", R, SR | SW, R, SW, true},
        {"a writer and a reader sharing each other's access", R, SR | SW, W, SR, false},
        {"both reading and writing, sharing both", RW, SR | SW, RW, SR | SW, false},
        {"no data access beside an unshared writer", W, 0, 0, 0, false},
        {"an unshared writer beside no data access", 0, 0, W, 0, false},
    };
    MakeFile("Shared.bin", "content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE first = CreateFileW(u"C:\\Shared.bin", c.firstAccess, c.firstShare, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // The other spelling of the path shows that sharing is tracked for the file and not for
        // the text used to open it.
        HANDLE second = CreateFileW(u"c:/shared.BIN", c.secondAccess, c.secondShare, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (c.refused) {
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
            CloseHandle(second);
        }
        // The next row opens the same file, so both handles must be gone before it starts.
        CloseHandle(first);
    }
    // A replacement is a write: refused while a handle does not share writing, and the file
    // keeps its bytes; once that handle is closed it goes through.
    HANDLE reader = CreateFileW(u"C:\\Shared.bin", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(u"C:\\Shared.bin", R, SR, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadHost(root_ / "Shared.bin"), "content");
    // Deleting on close is a delete access, which the reader does not share.
    EXPECT_EQ(CreateFileW(u"C:\\Shared.bin", R, SR | SW | SD, nullptr, OPEN_EXISTING,
                          FILE_FLAG_DELETE_ON_CLOSE, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(CloseHandle(reader));
    // With no other handle left, CREATE_ALWAYS may truncate even though it shares nothing.
    HANDLE writer = CreateFileW(u"C:\\Shared.bin", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadHost(root_ / "Shared.bin"), "");
    CloseHandle(writer);
}

TEST_F(FilesTest, DeleteOnCloseAndReadOnlyFiles) {
    HANDLE h = CreateFileW(u"C:\\scratch.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The file exists under its name while the handle is open, and closing the handle removes it.
    EXPECT_TRUE(std::filesystem::exists(root_ / "scratch.tmp"));
    CloseHandle(h);
    EXPECT_FALSE(std::filesystem::exists(root_ / "scratch.tmp"));

    // The read-only attribute does not hinder the handle that creates the file, which gets write
    // access. It takes effect for later opens and for deletion.
    h = CreateFileW(u"C:\\locked.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The archive attribute is reported as well, although creation asked only for read-only.
    EXPECT_EQ(GetFileAttributesW(u"C:\\LOCKED.txt"),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CreateFileW(u"C:\\locked.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(u"C:\\locked.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::exists(root_ / "locked.txt"));
}

TEST_F(FilesTest, FoldersAttributesAndDeletion) {
    EXPECT_TRUE(CreateDirectoryW(u"C:\\A", nullptr));
    // A name that differs only in case counts as the same folder.
    EXPECT_FALSE(CreateDirectoryW(u"c:\\a", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Missing parents are not created: B does not exist, so C cannot be made.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\B\\C", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The existing folder is found as A despite the lower-case path, while the new folder gets the
    // spelling b. The trailing slash is accepted.
    EXPECT_TRUE(CreateDirectoryW(u"C:/a/b/", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "A" / "b"));

    MakeFile("A/file.txt", "x");
    EXPECT_EQ(GetFileAttributesW(u"C:\\a"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\a\\FILE.TXT"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"C:\\a\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The error tells which part is missing: a missing file in an existing folder gives
    // ERROR_FILE_NOT_FOUND above, a missing folder gives ERROR_PATH_NOT_FOUND here.
    EXPECT_EQ(GetFileAttributesW(u"C:\\none\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"C:\\a|b"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    // DeleteFileW refuses folders, and with an access error rather than a not-found one.
    EXPECT_FALSE(DeleteFileW(u"C:\\A"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(u"C:\\a\\File.txt"));
    EXPECT_FALSE(DeleteFileW(u"C:\\a\\File.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, MoveFileExReplacesAFileOnlyWhenAskedAndNeverAFolder) {
    MakeFile("a/new.txt", "new");
    MakeFile("a/Old.txt", "old");
    std::filesystem::create_directories(root_ / "a" / "folder");
    // Without the replace flag an existing target blocks the move, even when its case differs:
    // old.txt finds Old.txt.
    EXPECT_FALSE(MoveFileExW(u"C:\\a\\new.txt", u"C:\\a\\old.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The replace flag covers files and does not extend to a folder at the target.
    EXPECT_FALSE(MoveFileExW(u"C:\\a\\new.txt", u"C:\\a\\Folder", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A folder is refused as the source too, although the target name is free.
    EXPECT_FALSE(MoveFileExW(u"C:\\a\\folder", u"C:\\a\\moved", 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExW(u"C:\\a\\none.txt", u"C:\\a\\x.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The source exists here, so the path error comes from the missing target folder.
    EXPECT_FALSE(MoveFileExW(u"C:\\a\\new.txt", u"C:\\b\\x.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // The target keeps the spelling it has on disk.
    EXPECT_TRUE(MoveFileExW(u"C:/A/NEW.TXT", u"C:\\a\\old.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHost(root_ / "a" / "Old.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(root_ / "a" / "new.txt"));
    // No file has this name yet, so the new file takes the spelling given in the call.
    EXPECT_TRUE(MoveFileExW(u"C:\\a\\old.txt", u"C:\\a\\folder\\Renamed.txt", 0));
    EXPECT_EQ(ReadHost(root_ / "a" / "folder" / "Renamed.txt"), "new");
}

// File handles and search handles share the HANDLE type, so each call has to check the kind of
// handle it is given.
TEST_F(FilesTest, HandlesOfOtherKindsAndClosedHandlesAreRefused) {
    HANDLE file = CreateFileW(u"C:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(u"C:\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    char byte;
    DWORD n;
    LARGE_INTEGER size;
    EXPECT_FALSE(ReadFile(search, &byte, 1, &n, nullptr)) << "a search is not a file";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(file, &data)) << "a file is not a search";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The refused FindClose must leave the file open, which the successful CloseHandle below
    // confirms.
    EXPECT_FALSE(FindClose(file));
    EXPECT_TRUE(FindClose(search));
    ASSERT_TRUE(CloseHandle(file));
    // The first entry is the value of the handle just closed. No handle is opened between the
    // close and this loop, so the value cannot have been given to a new object.
    for (HANDLE bad : {file, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(ReadFile(bad, &byte, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(WriteFile(bad, &byte, 1, &n, nullptr));
        EXPECT_FALSE(GetFileSizeEx(bad, &size));
        EXPECT_FALSE(SetFilePointerEx(bad, Large(0), nullptr, FILE_BEGIN));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(FilesTest, DeviceAndNarrowPathsGoThroughTheDeviceOpener) {
    // Static storage lets the lambda write to it without a capture.
    static std::u16string seen;
    plat::SetDeviceOpener([](LPCWSTR path, DWORD, DWORD, DWORD, DWORD) -> HANDLE {
        seen = path;
        // The opener's own error must reach the caller of CreateFileA unchanged.
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    });
    EXPECT_EQ(CreateFileA("\\\\?\\usb#vid_1234&pid_5678#{guid}\\control", GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // The opener takes wide paths, so the narrow one must have been converted on its way there,
    // with nothing else altered.
    EXPECT_EQ(seen, u"\\\\?\\usb#vid_1234&pid_5678#{guid}\\control");
    // The opener outlives the test unless removed, and the device row in
    // CreationDispositionsFollowWindows expects none to be set.
    plat::SetDeviceOpener(nullptr);

    // The bytes C3 BC and C3 9F are UTF-8 for two non-ASCII letters. The literal is split after
    // them because a hex escape takes in all hex digits that follow, and the next letter, e, is
    // one.
    HANDLE h = CreateFileA("C:\\Gr\xC3\xBC\xC3\x9F"
                           "e.txt",
                           GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(root_ / "Gr\xC3\xBC\xC3\x9F"
                                                "e.txt"));
}

using FileSearchTest = DriveFixture;

TEST_F(FileSearchTest, AFolderOfManyLongNamesIsListedWhole) {
    // Far more names than one read of the host folder returns.
    std::vector<std::u16string> expected;
    // Three-digit numbers with leading zeros make creation order equal name order, so the listing
    // can be compared with expected without sorting. The listing itself must therefore arrive in
    // name order.
    for (int i = 0; i < 600; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "font-with-a-long-name-to-fill-the-listing-%03d.ttf", i);
        MakeFile(std::string("Many/") + name);
        // Copying char by char into UTF-16 works because these names are plain ASCII.
        expected.emplace_back(name, name + std::strlen(name));
    }
    // This name must be left out by the *.ttf pattern.
    MakeFile("Many/other.txt");
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\Many\\*.ttf", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileW(h, &data));
    // Shows that the loop stopped at the end of the listing and not on another failure. It is read
    // before FindClose can change it.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    EXPECT_EQ(names, expected);
}

TEST_F(FileSearchTest, PatternsFindFilesWithoutRegardToCase) {
    MakeFile("Fonts/ARIAL.TTF", "12345");
    MakeFile("Fonts/DejaVuSans.ttf");
    MakeFile("Fonts/cambria.ttc");
    MakeFile("Fonts/readme.txt");
    // A folder with a matching name belongs in the result, as patterns look at names and not at
    // kinds.
    std::filesystem::create_directories(root_ / "Fonts" / "sub.ttf");

    // Collects the names a pattern finds, in listing order. FindFirstFileW already fills data with
    // the first match, hence the loop that stores before it advances. A search that finds nothing
    // returns an empty list.
    auto find = [](const std::u16string& pattern) {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.emplace_back(data.cFileName);
        while (FindNextFileW(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    EXPECT_EQ(find(u"C:\\fonts\\*.ttf"),
              (std::vector<std::u16string>{u"ARIAL.TTF", u"DejaVuSans.ttf", u"sub.ttf"}));
    EXPECT_EQ(find(u"c:/FONTS/*.TTC"), (std::vector<std::u16string>{u"cambria.ttc"}));
    // The dot entries come first, then the names sorted without regard to case. By plain character
    // codes DejaVuSans.ttf would precede cambria.ttc, since capitals come before small letters.
    EXPECT_EQ(find(u"C:\\Fonts\\*"),
              (std::vector<std::u16string>{u".", u"..", u"ARIAL.TTF", u"cambria.ttc",
                                           u"DejaVuSans.ttf", u"readme.txt", u"sub.ttf"}));
    EXPECT_EQ(find(u"C:\\Fonts\\arial.ttf"), (std::vector<std::u16string>{u"ARIAL.TTF"}));
    auto atRoot = find(u"C:\\*");
    EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), u"."), 0) << "no dot entries at a root";

    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\Fonts\\arial.ttf", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Five is the length of the content "12345" written above.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(h);
    h = FindFirstFileW(u"C:\\Fonts\\sub.ttf", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);

    // The folder exists and no name matches, so the file is reported missing. When the folder part
    // itself is absent, the error is ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW(u"C:\\Fonts\\*.otf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(u"C:\\Nowhere\\*.ttf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A file in the place of a folder counts as a missing path.
    EXPECT_EQ(FindFirstFileW(u"C:\\Fonts\\readme.txt\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Wildcards are accepted in the last part of the path alone. In a folder part they make the
    // name invalid, although F* would match Fonts.
    EXPECT_EQ(FindFirstFileW(u"C:\\F*\\*.ttf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
