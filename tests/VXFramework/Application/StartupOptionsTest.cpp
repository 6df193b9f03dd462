// The debug-log options of the command line (upper-cased, as start-up scans them), and the
// folders and the resource tables of the shell.
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Debug/DebugStream.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/Modules.h"
#include "platform/win32/ShellFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace VX::test {

namespace {

// One settings object serves every row, so each row starts again from OLDHOST and 7, and an
// unchanged pair means the option was refused as a whole. The port is read as leading digits: 12AB
// gives 12 and 01 gives 1. A single character after the colon changes nothing, even the 9 that
// would be in range. A port without a host, or with an empty one, replaces the port alone.
TEST(StartupOptionsTest, TheDebugTargetChangesOnlyForAPortFrom1To65535) {
    struct Case {
        const char* line;
        const char* host; // after the scan, from ("OLDHOST", 7)
        int port;
    };
    const Case cases[] = {
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:9999:MYHOST", "MYHOST", 9999},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:9999:MYHOST -X", "MYHOST", 9999},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:9999", "OLDHOST", 9999},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:9999: -X", "OLDHOST", 9999},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:65535:H", "H", 65535},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:01:H", "H", 1},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:12AB:H", "H", 12},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:9", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE::H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:99999:H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:65536", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:00:H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:-1:H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:99999999999999999999:H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -DEBUG_CONSOLE:AB:H", "OLDHOST", 7},
        {"\"C:\\APP.EXE\" -debug_console:9999:myhost", "OLDHOST", 7},
        {"\"C:\\APP.EXE\"", "OLDHOST", 7},
    };
    DebugOutputSettings& settings = GetDebugOutputSettings();
    for (const Case& c : cases) {
        settings.host = "OLDHOST";
        settings.port = 7;
        // The scan is case-sensitive: the lower-case row leaves both values alone, which is why
        // start-up has to upper-case the line first.
        ApplyDebugOptions(c.line);
        EXPECT_EQ(settings.host, c.host) << c.line;
        EXPECT_EQ(settings.port, c.port) << c.line;
        // An option followed by a colon, with a good port or a bad one, must not switch the stream
        // to the console; only the bare option does that.
        EXPECT_NE(settings.currentStream, &std::cerr) << c.line;
    }
    // The settings outlive this test, and the next one expects to find the port at -1.
    settings.port = -1;
    settings.host.clear();
}

TEST(StartupOptionsTest, TheOptionAloneOpensTheConsole) {
    DebugOutputSettings& settings = GetDebugOutputSettings();
    // The X after the name is not a colon, so this still counts as the option without a target:
    // the console opens and the port keeps its value.
    ApplyDebugOptions("\"C:\\APP.EXE\" -DEBUG_CONSOLEX");
    EXPECT_EQ(settings.currentStream, &std::cerr);
    EXPECT_EQ(settings.port, -1);
}

TEST(StartupOptionsTest, FoldersByIdAndAnUnknownId) {
    const HINSTANCE module = nullptr;
    // Id 1 yields no directory but the marker "::", the same one LoadResourceTables takes to mean
    // the program's resources.
    EXPECT_EQ(GetApplicationFolder(module, 1, "class T"), u"::");
    const StringT<WCHAR, char> program = GetApplicationFolder(module, 0, "class T");
    EXPECT_FALSE(program.IsEmpty());
    // Callers append their own separator, so the folder has to end without a backslash.
    EXPECT_NE(program.c_str()[program.GetLength() - 1], u'\\');
    try {
        GetApplicationFolder(module, 7, "class LApplication");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        // The third argument serves only to name the class in this text. The source line is part
        // of the expected message too, so the two must change together.
        EXPECT_STREQ(e.what(), "Out of Range : Unknown Path ID. : "
                               "VX::MFCFrameworkApp<class LApplication>::GetFolder : "
                               "Application\\ApplicationBaseWin : Line 570");
    }
}

TEST(StartupOptionsTest, DataFoldersAreNamedAfterTheCompanyAndTheProductAndMade) {
    // The process id in the name keeps test processes running side by side out of each other's
    // folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vx_folders_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const std::pair<int, const char*> folders[] = {{CSIDL_COMMON_APPDATA, "common"},
                                                   {CSIDL_LOCAL_APPDATA, "local"},
                                                   {CSIDL_PERSONAL, "documents"}};
    // Each shell folder gets a directory of its own, so an id that looked up the wrong one would
    // show in the path.
    for (const auto& [folder, name] : folders) {
        std::filesystem::create_directories(root / name);
        plat::SetShellFolder(folder, (root / name).string());
    }
    const HINSTANCE module = GetModuleHandleW(nullptr);
    // The slash and the colon cannot stand in a Windows folder name, so the path built from this
    // value has A_B_C instead.
    EXPECT_EQ(GetVersionValue(module, u"CompanyName"), u"A/B:C");
    for (LONG id : {2, 3}) {
        WCHAR base[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, id == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA,
                                   nullptr, 0, base),
                  S_OK);
        const StringT<WCHAR, char> expected =
            StringT<WCHAR, char>(base) + StringT<WCHAR, char>(u"\\A_B_C\\Shell_Test");
        EXPECT_EQ(GetApplicationFolder(module, id, "class T"), expected);
        // The lookup itself must have made both levels, since only the base directories were
        // created above.
        EXPECT_TRUE(std::filesystem::is_directory(root / (id == 2 ? "common" : "local") / "A_B_C" /
                                                  "Shell_Test"));
    }
    WCHAR documents[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    // Id 4 is the documents folder as the shell gives it, with no company or product appended.
    EXPECT_EQ(GetApplicationFolder(module, 4, "class T"), documents);
    {
        // The fault is tied to the local folder's argument, so id 3 comes back empty instead of
        // throwing while id 2, which asks for another folder, still succeeds.
        plat::ScopedUserFault fault("SHGetFolderPathW", u"CSIDL_LOCAL_APPDATA",
                                    plat::FaultPlan::Always());
        EXPECT_TRUE(GetApplicationFolder(module, 3, "class T").IsEmpty());
        EXPECT_FALSE(GetApplicationFolder(module, 2, "class T").IsEmpty());
    }
    // The shell must stop pointing at these directories before they are deleted.
    for (const auto& [folder, name] : folders)
        plat::SetShellFolder(folder, "");
    std::filesystem::remove_all(root);
}

TEST(StartupOptionsTest, ResourceTablesNeedTheStringTablesBeforeTheSkin) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"App");
    // This program has no such resources: the string tables are skipped (a missing document is
    // no error), the skin is not.
    EXPECT_LT(LoadResourceTables(*factory, u"::", 9), 0);
    // The folder is stored before anything is loaded, so it is already set when the skin fails.
    // The marker is kept as given, without a backslash.
    EXPECT_EQ(factory->GetResourceFolder(), u"::");
    EXPECT_EQ(factory->GetSkinCount(), 0);
    // A file that cannot be opened throws (start-up catches it).
    EXPECT_THROW(LoadResourceTables(*factory, u"C:\\NoSuchFolder", 9), std::runtime_error);
    // An ordinary folder gets its closing backslash, and it too is stored before the open fails
    // and throws.
    EXPECT_EQ(factory->GetResourceFolder(), u"C:\\NoSuchFolder\\");
    // Only the folder "::" names the resources; a folder that merely holds "::" is a folder.
    EXPECT_THROW(LoadResourceTables(*factory, u"C:\\No::Folder", 9), std::runtime_error);
    EXPECT_EQ(factory->GetResourceFolder(), u"C:\\No::Folder\\");
}

} // namespace

} // namespace VX::test
