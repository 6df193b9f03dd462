// The debug-log options of the command line (upper-cased, as start-up scans them), and the
// folders and the resource tables of the shell.
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Debug/DebugStream.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace VX::test {

namespace {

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
        ApplyDebugOptions(c.line);
        EXPECT_EQ(settings.host, c.host) << c.line;
        EXPECT_EQ(settings.port, c.port) << c.line;
        EXPECT_NE(settings.currentStream, &std::cerr) << c.line;
    }
    settings.port = -1;
    settings.host.clear();
}

TEST(StartupOptionsTest, TheOptionAloneOpensTheConsole) {
    DebugOutputSettings& settings = GetDebugOutputSettings();
    ApplyDebugOptions("\"C:\\APP.EXE\" -DEBUG_CONSOLEX");
    EXPECT_EQ(settings.currentStream, &std::cerr);
    EXPECT_EQ(settings.port, -1);
}

TEST(StartupOptionsTest, FoldersByIdAndAnUnknownId) {
    const HINSTANCE module = nullptr;
    EXPECT_EQ(GetApplicationFolder(module, 1, "class T"), u"::");
    const StringT<WCHAR, char> program = GetApplicationFolder(module, 0, "class T");
    EXPECT_FALSE(program.IsEmpty());
    EXPECT_NE(program.c_str()[program.GetLength() - 1], u'\\');
    try {
        GetApplicationFolder(module, 7, "class LApplication");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Out of Range : Unknown Path ID. : "
                               "VX::MFCFrameworkApp<class LApplication>::GetFolder : "
                               "Application\\ApplicationBaseWin : Line 570");
    }
}

TEST(StartupOptionsTest, ResourceTablesNeedTheStringTablesBeforeTheSkin) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"App");
    // This program has no such resources: the string tables are skipped (a missing document is
    // no error), the skin is not.
    EXPECT_LT(LoadResourceTables(*factory, u"::", 9), 0);
    EXPECT_EQ(factory->GetResourceFolder(), u"::");
    EXPECT_EQ(factory->GetSkinCount(), 0);
    // A file that cannot be opened throws (start-up catches it).
    EXPECT_THROW(LoadResourceTables(*factory, u"C:\\NoSuchFolder", 9), std::runtime_error);
    EXPECT_EQ(factory->GetResourceFolder(), u"C:\\NoSuchFolder\\");
}

} // namespace

} // namespace VX::test
