/*
 * Runs the C runtime's descriptor calls against a drive C: that is backed by a host folder, root_,
 * supplied by the fixture. Tests open a file by its Windows path, work on the descriptor, and then
 * often look at the host file directly to see what was really stored. Failures are checked through
 * the returned value and errno, and for sharing conflicts through the Win32 last error as well.
 */
#include "platform/win32/LowIo.h"

#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"

#include "tests/platform/win32/DriveFixture.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The binary flag is required: an open that names no mode is refused with EINVAL.
constexpr int kReadWriteCreate = _O_RDWR | _O_CREAT | _O_BINARY;

// Reads past the layer under test, straight from the host's file system, so that a mistake made
// alike in writing and reading cannot hide.
std::string ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

using LowIoTest = DriveFixture;

TEST_F(LowIoTest, AFileCreatedWithOneSpellingOpensWithAnother) {
    std::filesystem::create_directories(root_ / "Data");
    int fd = -1;
    ASSERT_EQ(
        _wsopen_s(&fd, u"C:\\Data\\Foo.TXT", kReadWriteCreate, _SH_DENYNO, _S_IREAD | _S_IWRITE),
        0);
    ASSERT_EQ(_write(fd, "hello", 5), 5);
    ASSERT_EQ(_close(fd), 0);
    // The host file keeps the spelling it was created with.
    EXPECT_EQ(ReadHost(root_ / "Data" / "Foo.TXT"), "hello");

    // Drive letter, separators and letter case all differ from the first open, yet the same file
    // must be found.
    ASSERT_EQ(_wsopen_s(&fd, u"c:/data/foo.txt", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0), 0);
    // Zero-filled, so the five bytes read form a terminated string.
    char buffer[8] = {};
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    struct _stat st;
    ASSERT_EQ(_fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "Data"), {}), 1)
        << "no second file with the other spelling";
}

TEST_F(LowIoTest, SeeksPastTheEndAndReadsAtTheEndBehaveAsTheRuntimeLibrary) {
    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\seek.bin", kReadWriteCreate, _SH_DENYNO, _S_IREAD | _S_IWRITE),
              0);
    ASSERT_EQ(_write(fd, "0123456789", 10), 10);
    char buffer[16];
    // The write left the position at 10, which is the end of the file.
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0) << "at the end: 0, not an error";
    EXPECT_EQ(_lseek(fd, 20, SEEK_SET), 20) << "past the end is allowed";
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(_lseek(fd, 0, SEEK_END), 10) << "seeking alone does not grow the file";
    // Five past the end of ten bytes is 15. The single byte written there makes the file 16 long
    // and leaves bytes 10 to 14 as a gap.
    EXPECT_EQ(_lseek(fd, 5, SEEK_END), 15);
    ASSERT_EQ(_write(fd, "X", 1), 1);
    EXPECT_EQ(_lseek(fd, 0, SEEK_END), 16);
    // From 16 back by 6 is 10, the start of the gap, so the read returns five zeros and the X.
    EXPECT_EQ(_lseek(fd, -6, SEEK_CUR), 10);
    ASSERT_EQ(_read(fd, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0\0X", 6), 0) << "the gap reads as zeros";

    errno = 0;
    EXPECT_EQ(_lseek(fd, -1, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 16) << "a refused seek does not move";
    // 16 + 0x7FFFFFFF is 0x8000000F, too large for the signed 32-bit result, so the call fails and
    // the position stays at 16.
    EXPECT_EQ(_lseek(fd, 0x7FFFFFFF, SEEK_CUR), -1) << "beyond 32 bits";
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 16);
    // 3 is none of the three seek origins.
    EXPECT_EQ(_lseek(fd, 0, 3), -1);
    // The 64-bit variant does reach such offsets. Nothing is written there, so the file does not
    // grow.
    EXPECT_EQ(_lseeki64(fd, 0x100000000LL, SEEK_SET), 0x100000000LL);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(LowIoTest, OpenFlagsDoWhatTheySay) {
    MakeFile("existing.txt", "abc");
    // Spelled differently from the file on the host, so these cases depend on the lookup ignoring
    // letter case as well.
    const std::u16string existing = u"C:\\EXISTING.txt";
    struct Case {
        const char* what;
        std::u16string path;
        int flags, share, permission;
        errno_t error;
    } cases[] = {
        {"exclusive create of an existing file", existing, kReadWriteCreate | _O_EXCL, _SH_DENYNO,
         0, EEXIST},
        {"missing file without create", u"C:\\missing.txt", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0,
         ENOENT},
        {"missing folder", u"C:\\nowhere\\x.txt", kReadWriteCreate, _SH_DENYNO, 0, ENOENT},
        {"text mode", existing, _O_RDONLY | _O_TEXT, _SH_DENYNO, 0, EINVAL},
        {"no mode", existing, _O_RDONLY, _SH_DENYNO, 0, EINVAL},
        {"bad share flag", existing, _O_RDONLY | _O_BINARY, 0x50, 0, EINVAL},
        {"bad access", existing, _O_WRONLY | _O_RDWR | _O_BINARY, _SH_DENYNO, 0, EINVAL},
        {"a folder", u"C:\\", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0, EACCES},
        {"a device", u"\\\\?\\usb#vid_1234", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0, ENOENT},
        {"a bad name", u"C:\\a|b", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0, EINVAL},
    };
    for (const auto& c : cases) {
        // Starts at 7 to show that a failed open stores -1.
        int fd = 7;
        EXPECT_EQ(_wsopen_s(&fd, c.path.c_str(), c.flags, c.share, c.permission), c.error)
            << c.what;
        EXPECT_EQ(fd, -1) << c.what;
    }
    // None of the refused opens, including those with the create flag, may change the contents.
    EXPECT_EQ(ReadHost(root_ / "existing.txt"), "abc");
    // Without a place for the descriptor the call reports EINVAL.
    EXPECT_EQ(_wsopen_s(nullptr, existing.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0), EINVAL);

    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, existing.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0), 0);
    errno = 0;
    EXPECT_EQ(_write(fd, "x", 1), -1) << "read-only descriptor";
    EXPECT_EQ(errno, EBADF);
    _close(fd);

    ASSERT_EQ(_wsopen_s(&fd, existing.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY, _SH_DENYNO, 0),
              0);
    // Append mode overrides this seek: the "d" lands after "abc" and does not replace the "a".
    _lseek(fd, 0, SEEK_SET);
    _write(fd, "d", 1);
    _close(fd);
    EXPECT_EQ(ReadHost(root_ / "existing.txt"), "abcd") << "append writes at the end";

    // The file is emptied by the open itself; no write is needed.
    ASSERT_EQ(_wsopen_s(&fd, existing.c_str(), _O_RDWR | _O_TRUNC | _O_BINARY, _SH_DENYNO, 0), 0);
    _close(fd);
    EXPECT_EQ(ReadHost(root_ / "existing.txt"), "");

    ASSERT_EQ(_wsopen_s(&fd, u"C:\\temp.bin", kReadWriteCreate | _O_TEMPORARY, _SH_DENYNO,
                        _S_IREAD | _S_IWRITE),
              0);
    EXPECT_TRUE(std::filesystem::exists(root_ / "temp.bin"));
    _close(fd);
    EXPECT_FALSE(std::filesystem::exists(root_ / "temp.bin")) << "temporary files go at close";

    // Leaving out _S_IWRITE makes the new file read-only on the host, although this first
    // descriptor was opened for writing too.
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\readonly.bin", kReadWriteCreate, _SH_DENYNO, _S_IREAD), 0);
    _close(fd);
    EXPECT_EQ(std::filesystem::status(root_ / "readonly.bin").permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

// The runtime's share flags take part in the same checks as CreateFile's share modes: a refused
// open is EACCES, with ERROR_SHARING_VIOLATION as the last error.
TEST_F(LowIoTest, ShareFlagsAreEnforcedAgainstEveryOpenOfTheFile) {
    MakeFile("Settings.ini", "a=1");
    int first = -1;
    // This descriptor only reads, but denies writing to others for as long as it is open.
    ASSERT_EQ(_wsopen_s(&first, u"C:\\Settings.ini", _O_RDONLY | _O_BINARY, _SH_DENYWR, 0), 0);
    int second = -1;
    // The second open shares everything, so it is refused only because of what the first one
    // denies.
    EXPECT_EQ(_wsopen_s(&second, u"C:\\Settings.ini", _O_RDWR | _O_BINARY, _SH_DENYNO, 0), EACCES);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(second, -1);
    // CreateFileW meets the same descriptor and fails in the same way, which shows that both
    // interfaces share one set of checks.
    HANDLE writer =
        CreateFileW(u"C:\\Settings.ini", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Readers that allow reading may come.
    ASSERT_EQ(_wsopen_s(&second, u"C:\\Settings.ini", _O_RDONLY | _O_BINARY, _SH_DENYWR, 0), 0);
    EXPECT_EQ(_close(second), 0);
    // _SH_DENYRW keeps every other open out; its close lets them in.
    EXPECT_EQ(_close(first), 0);
    ASSERT_EQ(_wsopen_s(&first, u"C:\\Settings.ini", _O_RDWR | _O_BINARY, _SH_DENYRW, 0), 0);
    EXPECT_EQ(_wsopen_s(&second, u"C:\\Settings.ini", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0),
              EACCES);
    EXPECT_EQ(_close(first), 0);
    ASSERT_EQ(_wsopen_s(&second, u"C:\\Settings.ini", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0), 0);
    EXPECT_EQ(_close(second), 0);
}

TEST_F(LowIoTest, OnlyOpenDescriptorsOfThisLayerAreAccepted) {
    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\x.bin", kReadWriteCreate, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
    ASSERT_EQ(_close(fd), 0);
    char byte = 0;
    struct _stat st;
    // One descriptor already closed, one negative, two that the host normally uses for standard
    // input and error, and one never opened. The standard ones must be refused too, or a program
    // could read, write or close the host's own streams.
    for (int bad : {fd, -1, 0, 2, 12345}) {
        errno = 0;
        EXPECT_EQ(_read(bad, &byte, 1), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(_write(bad, &byte, 1), -1);
        EXPECT_EQ(_lseek(bad, 0, SEEK_SET), -1);
        EXPECT_EQ(_fstat(bad, &st), -1);
        EXPECT_EQ(_close(bad), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(LowIoTest, UnlinkRemovesFilesButNotFolders) {
    MakeFile("Dir/File.txt");
    // The path differs in letter case from the host file, and deletion has to find it just as
    // opening does.
    EXPECT_EQ(_wunlink(u"C:\\dir\\file.TXT"), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ / "Dir" / "File.txt"));
    errno = 0;
    EXPECT_EQ(_wunlink(u"C:\\dir\\file.TXT"), -1);
    EXPECT_EQ(errno, ENOENT);
    // A folder that exists is refused with EACCES, unlike the missing file before it, and stays in
    // place.
    EXPECT_EQ(_wunlink(u"C:\\Dir"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "Dir"));
}
