/*
 * Tests how SHGetFolderPathW turns folder ids into C: paths, and checks the result on the host
 * through the fixture's root_. A lookup goes through the FolderPath helper or straight to the
 * call, and the returned path is then handed to the file functions to show that it really leads to
 * the expected host folder. Folder settings and injected faults are set up before the lookup they
 * affect. TearDown clears the settings again, so tests stay independent of each other.
 */
#include "platform/win32/ShellFolders.h"

#include "platform/base/UserFaults.h"
#include "platform/win32/FileSearch.h"
#include "platform/win32/Files.h"
#include "tests/platform/win32/DriveFixture.h"

#include <cstdlib>

namespace {

// Checks the result code itself and returns whatever the call left in the buffer. The buffer
// starts as "?" so that an empty result proves the call wrote a terminator; an untouched buffer
// would come back as "?".
std::u16string FolderPath(int folder, HRESULT expected = S_OK) {
    WCHAR path[MAX_PATH] = {u'?'};
    EXPECT_EQ(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path), expected);
    return path;
}

} // namespace

class ShellFoldersTest : public DriveFixture {
protected:
    void TearDown() override {
        // The settings are made through a free function and not held by the fixture, so each
        // folder id that the tests look up is reset here, before the base class takes its drive
        // down.
        for (int f : {CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PERSONAL, CSIDL_FONTS})
            plat::SetShellFolder(f, "");
        DriveFixture::TearDown();
    }
};

TEST_F(ShellFoldersTest, CreateFlagMakesTheFolderBelowDriveC) {
    for (int folder : {CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PERSONAL}) {
        SCOPED_TRACE(folder);
        // The plain lookup has to come first: once the create flag has made the folder, the same
        // id succeeds without the flag, as the third call shows.
        EXPECT_EQ(FolderPath(folder, E_FAIL), u"") << "missing and not asked to create";
        std::u16string path = FolderPath(folder | CSIDL_FLAG_CREATE);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(FolderPath(folder), path);
        // Callers append a backslash and a file name themselves, so the path must end without one.
        EXPECT_NE(path.back(), u'\\');
    }
    EXPECT_EQ(FolderPath(CSIDL_COMMON_APPDATA), u"C:\\ProgramData");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "ProgramData"));
    // An unset and an empty USER both fall back to "User", which is the folder name expected below
    // Users.
    const char* user = std::getenv("USER");
    std::string name = user && *user ? user : "User";
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "Users" / name / "AppData" / "Local"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "Users" / name / "Documents"));
}

TEST_F(ShellFoldersTest, SettingsPutAFolderOnAHostFolderOfTheirChoice) {
    auto documents = root_ / "elsewhere" / "docs";
    plat::SetShellFolder(CSIDL_PERSONAL, documents.string());
    std::u16string path = FolderPath(CSIDL_PERSONAL | CSIDL_FLAG_CREATE);
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    HANDLE h = CreateFileW((path + u"\\Note.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(documents / "Note.txt"));

    auto fonts = root_ / "fonts";
    MakeFile("fonts/ARIAL.TTF");
    // The variable is needed only during the lookup. It is removed before any assertion can leave
    // the test, and the search below still has to find the host folder through the path already
    // returned.
    setenv("VX_FOLDER_FONTS", fonts.c_str(), 1);
    std::u16string fontsPath = FolderPath(CSIDL_FONTS);
    unsetenv("VX_FOLDER_FONTS");
    WIN32_FIND_DATAW data;
    // The pattern is lower case and the file upper case, so a match needs a search that ignores
    // case, while cFileName must keep the spelling on disk.
    HANDLE search = FindFirstFileW((fontsPath + u"\\*.ttf").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"ARIAL.TTF");
    FindClose(search);
}

TEST_F(ShellFoldersTest, TheFontsFolderIsTheDejaVuFolderByDefault) {
    WCHAR path[MAX_PATH];
    // As the font scan asks: the default user's token and the default type.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1),
                               SHGFP_TYPE_DEFAULT, path),
              S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Fonts");
    WIN32_FIND_DATAW data;
    // Directory and file name both differ in case from the stored ones, and the result must again
    // have the stored spelling.
    HANDLE search = FindFirstFileW(u"C:\\WINDOWS\\fonts\\dejavusans.TTF", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "fonts-dejavu-core provides DejaVuSans.ttf";
    EXPECT_EQ(std::u16string(data.cFileName), u"DejaVuSans.ttf");
    FindClose(search);
}

TEST_F(ShellFoldersTest, UnknownFoldersAndMissingBuffersAreRefused) {
    WCHAR path[MAX_PATH];
    // Each of these three calls has one bad argument: the folder id, then the buffer, then the
    // type.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0001, nullptr, 0, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, 7, path), E_INVALIDARG);
}

TEST_F(ShellFoldersTest, TheFaultSiteFailsTheFolderItNamesAndCreatesNothing) {
    {
        // Nth(2) lets the first matching call pass, fails the second and lets the third pass,
        // which must return the same path as the first.
        plat::ScopedUserFault fault("SHGetFolderPathW", u"CSIDL_LOCAL_APPDATA",
                                    plat::FaultPlan::Nth(2));
        std::u16string first = FolderPath(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE);
        EXPECT_NE(first, u"");
        EXPECT_EQ(FolderPath(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, E_FAIL), u"");
        EXPECT_EQ(FolderPath(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE), first);
        EXPECT_EQ(FolderPath(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE), u"C:\\ProgramData")
            << "another folder is not counted";
    }
    // Without a folder name the fault applies whichever folder is asked for. The last check still
    // gets E_INVALIDARG and not E_FAIL, so the id is checked before the fault is consulted.
    plat::ScopedUserFault fault("SHGetFolderPathW", plat::FaultPlan::Always());
    EXPECT_EQ(FolderPath(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, E_FAIL), u"");
    const char* user = std::getenv("USER");
    EXPECT_FALSE(
        std::filesystem::exists(root_ / "Users" / (user && *user ? user : "User") / "Documents"))
        << "nothing created by a failed call";
    EXPECT_EQ(FolderPath(0x0001, E_INVALIDARG), u"") << "an unknown folder is refused first";
}
