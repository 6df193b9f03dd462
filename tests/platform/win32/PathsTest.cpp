/*
 * Checks how Windows paths are parsed, matched against patterns and mapped to files of the host.
 * The first two tests work on strings alone, while the PathMappingTest ones build real files under
 * root_, which stands for drive C:, and compare the mapped host path with them. The last two tests
 * cover the calls that fill a caller's buffer, where the returned number is a length on success
 * and a needed size when the buffer is too small.
 */
#include "platform/win32/Paths.h"

#include "platform/win32/LastError.h"
#include "tests/platform/win32/DriveFixture.h"

#include <cstdlib>

using namespace plat;

TEST(PathsTest, WindowsPathsNormaliseAsWindowsDoes) {
    struct Case {
        std::u16string in;
        DWORD error;
        std::u16string out;
    } cases[] = {
        {u"C:\\data\\a.bin", ERROR_SUCCESS, u"C:\\data\\a.bin"},
        {u"c:/data//a.bin", ERROR_SUCCESS, u"C:\\data\\a.bin"},
        {u"C:\\data\\\\a.bin", ERROR_SUCCESS,
         u"C:\\data\\a.bin"}, // folder with a trailing "\" + name
        {u"C:\\..\\..\\x", ERROR_SUCCESS, u"C:\\x"},
        {u"C:\\a\\.\\b\\..\\c", ERROR_SUCCESS, u"C:\\a\\c"},
        {u"C:\\a\\b\\..\\..\\..\\..", ERROR_SUCCESS, u"C:\\"},
        {u"\\x", ERROR_SUCCESS, u"C:\\x"},
        {u"rel\\y", ERROR_SUCCESS, u"C:\\rel\\y"},
        {u"d:foo", ERROR_SUCCESS, u"D:\\foo"},
        {u"C:\\a.. \\b.", ERROR_SUCCESS, u"C:\\a\\b"},
        {u"C:\\", ERROR_SUCCESS, u"C:\\"},
        {u"C:\\a\\", ERROR_SUCCESS, u"C:\\a\\"},
        {u"", ERROR_PATH_NOT_FOUND, u""},
        {u"C:\\a<b", ERROR_INVALID_NAME, u""},
        {u"C:\\a*b", ERROR_INVALID_NAME, u""},
        {u"C:\\a:b", ERROR_INVALID_NAME, u""},
        {u"C:\\a\x01", ERROR_INVALID_NAME, u""},
        {std::u16string(u"C:\\a\0b", 6), ERROR_INVALID_NAME, u""},
        {u"\\\\.\\device", ERROR_BAD_PATHNAME, u""},
        {u"//?/device", ERROR_BAD_PATHNAME, u""},
        {u"\\\\server\\share", ERROR_BAD_PATHNAME, u""},
    };
    // The table covers climbing past the root, which is dropped: "C:\a\b" followed by four ".."
    // gives "C:\". The row with a NUL inside passes its length of 6 explicitly, as a plain literal
    // would end at the NUL and look valid.
    for (const auto& c : cases) {
        WindowsPath path;
        EXPECT_EQ(ParseWindowsPath(c.in, path), c.error) << std::string(c.in.begin(), c.in.end());
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(path.ToString(), c.out);
        }
    }
    WindowsPath pattern;
    // The fourth argument lets wildcards through; without it the table above expects "C:\a*b" to
    // be refused.
    EXPECT_EQ(ParseWindowsPath(u"C:\\fonts\\*.t?f", pattern, true), ERROR_SUCCESS);
    EXPECT_EQ(ParseWindowsPath(u"C:\\f*\\x", pattern, true), ERROR_INVALID_NAME)
        << "wildcards only in the last component";
    // ParseWindowsPath gives device and server paths the same error, so this check is what tells
    // the two apart.
    EXPECT_TRUE(IsDevicePath(u"\\\\?\\usb#vid_1234"));
    EXPECT_FALSE(IsDevicePath(u"\\\\server\\share"));
}

// "*.*" must match a name without a dot, and "*" an empty one. In "*a*b" against "xxaYYb" the
// stars take "xx" and "YY"; with "xxaYYbc" a "c" is left over, so the match fails.
TEST(PathsTest, PatternsMatchWithoutRegardToCase) {
    struct Case {
        std::u16string pattern, name;
        bool match;
    } cases[] = {
        {u"*.ttf", u"ARIAL.TTF", true},
        {u"*.ttf", u"arial.ttc", false},
        {u"*.*", u"README", true},
        {u"*", u"", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"*a*b", u"xxaYYb", true},
        {u"*a*b", u"xxaYYbc", false},
        {u"Dejavu*.TTF", u"DejaVuSans-Bold.ttf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match)
            << std::string(c.pattern.begin(), c.pattern.end()) << " "
            << std::string(c.name.begin(), c.name.end());
}

using PathMappingTest = DriveFixture;

TEST_F(PathMappingTest, ComponentsAreFoundWithoutRegardToCaseAndExactNamesWin) {
    MakeFile("Data/Foo.TXT", "x");
    // These two names differ only in case, so the test needs a host file system that keeps them as
    // separate files.
    MakeFile("Data/same.txt", "lower");
    MakeFile("Data/SAME.txt", "upper");
    HostPath host;
    ASSERT_EQ(MapWindowsPath(u"c:/data/foo.txt", host), ERROR_SUCCESS);
    EXPECT_TRUE(host.exists);
    EXPECT_EQ(host.path, (root_ / "Data" / "Foo.TXT").string());
    EXPECT_EQ(host.foundNames, (std::vector<std::u16string>{u"Data", u"Foo.TXT"}));

    ASSERT_EQ(MapWindowsPath(u"C:\\DATA\\same.txt", host), ERROR_SUCCESS);
    EXPECT_EQ(host.path, (root_ / "Data" / "same.txt").string());
    // No file is spelled "Same.TXT", so both candidates match only without case. "S" (0x53) sorts
    // before "s" (0x73), which makes SAME.txt the fixed choice.
    ASSERT_EQ(MapWindowsPath(u"C:\\DATA\\Same.TXT", host), ERROR_SUCCESS);
    EXPECT_EQ(host.path, (root_ / "Data" / "SAME.txt").string()) << "first in byte order";

    // Missing components keep the spelling asked for. parentExists separates a path that lacks
    // only its last name from one whose folder is missing too.
    ASSERT_EQ(MapWindowsPath(u"C:\\Data\\New\\file.bin", host), ERROR_SUCCESS);
    EXPECT_FALSE(host.exists);
    EXPECT_FALSE(host.parentExists);
    EXPECT_EQ(host.path, (root_ / "Data" / "New" / "file.bin").string());
    ASSERT_EQ(MapWindowsPath(u"C:\\Data\\file.bin", host), ERROR_SUCCESS);
    EXPECT_FALSE(host.exists);
    EXPECT_TRUE(host.parentExists);
}

TEST_F(PathMappingTest, DotDotNeverClimbsAboveTheDriveRoot) {
    HostPath host;
    ASSERT_EQ(MapWindowsPath(u"C:\\..\\..\\x", host), ERROR_SUCCESS);
    EXPECT_EQ(host.path, (root_ / "x").string());
    // A relative path starts at the root of C:, so the three ".." have nothing to remove and the
    // rest lands below root_.
    ASSERT_EQ(MapWindowsPath(u"..\\..\\..\\etc\\passwd", host), ERROR_SUCCESS);
    EXPECT_EQ(host.path, (root_ / "etc" / "passwd").string());
    EXPECT_FALSE(host.exists);
}

TEST_F(PathMappingTest, EachDriveHasItsOwnRootFromASettingOrTheEnvironment) {
    auto other = root_ / "elsewhere";
    // The root is set with "d" and looked up through "D:", so the drive letter's case must not
    // matter.
    SetDriveRoot(u'd', other.string());
    HostPath host;
    ASSERT_EQ(MapWindowsPath(u"D:\\f", host), ERROR_SUCCESS);
    EXPECT_EQ(host.path, (other / "f").string());
    EXPECT_TRUE(std::filesystem::is_directory(other)) << "a root is made on first use";
    SetDriveRoot(u'D', "");

    setenv("VX_DRIVE_E", (root_ / "env").c_str(), 1);
    // The variable is looked up again on later calls: once it is unset, the same drive must give
    // another root.
    EXPECT_EQ(DriveRoot(u'e'), (root_ / "env").string());
    unsetenv("VX_DRIVE_E");
    EXPECT_NE(DriveRoot(u'E'), (root_ / "env").string());
}

TEST_F(PathMappingTest, FullPathNamesFollowTheBufferProtocol) {
    WCHAR buffer[32];
    WCHAR* part = nullptr;
    // "C:\" is 3 characters, "Fonts\" 6 and "arial.ttf" 9, so the length is 18 without the
    // terminator. A buffer of 18 is therefore one short, and the call returns 19.
    DWORD n = GetFullPathNameW(u"c:/Data/../Fonts/arial.ttf", 32, buffer, &part);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Fonts\\arial.ttf");
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(std::u16string(part), u"arial.ttf");
    EXPECT_EQ(GetFullPathNameW(u"c:/Data/../Fonts/arial.ttf", 18, buffer, &part), 19u)
        << "too small: the size with the terminator";
    // A trailing separator leaves no file part, so the pointer set by the earlier call must be
    // reset to null.
    EXPECT_EQ(GetFullPathNameW(u"C:\\Fonts\\", 32, buffer, &part), 9u);
    EXPECT_EQ(part, nullptr);
    // A device path is copied out as it stands, although ParseWindowsPath refuses such paths.
    EXPECT_EQ(GetFullPathNameW(u"\\\\.\\dev", 32, buffer, nullptr), 7u);
    EXPECT_EQ(std::u16string(buffer), u"\\\\.\\dev");
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameW(u"C:\\a|b", 32, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PathMappingTest, LongPathNamesGiveTheNamesOnDisk) {
    MakeFile("Program Files/Ostrum/Tavrin.exe");
    WCHAR buffer[64];
    DWORD n = GetLongPathNameW(u"c:\\PROGRAM FILES\\ostrum\\tavrin.EXE", buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Program Files\\Ostrum\\Tavrin.exe");
    EXPECT_EQ(n, 34u);
    // The name has 34 characters, so 34 units lack room for the terminator. A null buffer of size
    // 0 asks for the same number.
    EXPECT_EQ(GetLongPathNameW(u"c:\\PROGRAM FILES\\ostrum\\tavrin.EXE", buffer, 34), 35u);
    EXPECT_EQ(GetLongPathNameW(u"c:\\PROGRAM FILES\\ostrum\\tavrin.EXE", nullptr, 0), 35u);
    SetLastError(0);
    // The error depends on what is missing: the folder exists here and only the file does not,
    // while below the folder itself is absent.
    EXPECT_EQ(GetLongPathNameW(u"C:\\Program Files\\missing.exe", buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLongPathNameW(u"C:\\Nowhere\\missing.exe", buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
