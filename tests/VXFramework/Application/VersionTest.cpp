// The version reader over the test program's own version block (German, English, French and a
// Japanese translation without strings) and two modules' blocks (German only; no translation
// list), its errors with and without the framework's texts, and the shell's document opening.
#include "VXFramework/Application/Version.h"

#include "platform/base/UserFaults.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Shell.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace VX {
namespace {

using test::MessageOf;
using test::TestFrameworkApp;

std::string Narrow(const StringT<WCHAR, char>& text) {
    return StringT<char, WCHAR>(text).c_str();
}

class VersionTest : public ::testing::Test {
protected:
    void TearDown() override {
        plat::SetUserDefaultLCID(0);
        plat::SetSystemDefaultLCID(0);
        plat::ClearUserFaults();
    }

    static void SetLanguages(LCID user, LCID system) {
        plat::SetUserDefaultLCID(user);
        plat::SetSystemDefaultLCID(system);
    }
};

TEST_F(VersionTest, TheTranslationIsTheUsersThenTheSystemsThenEnglishThenTheFirst) {
    struct Case {
        LCID user;
        LCID system;
        WORD language;
        WORD codePage;
        const char* productName;
    };
    const Case cases[] = {
        {0x040C, 0x0407, 0x040C, 0x04E4, "Programme d'essai"}, // the user's before the system's
        {0x0C0C, 0x0409, 0x040C, 0x04E4, "Programme d'essai"}, // primary language only
        {0x0412, 0x0407, 0x0407, 0x04B0, "Testprogramm"},      // no user match: the system's
        {0x0412, 0x0804, 0x0409, 0x04B0, "Test Program"},      // English over the first entry
        {0x0411, 0x0409, 0x0411, 0x04B0, ""},                  // a translation without strings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        SetLanguages(c.user, c.system);
        Version version(GetModuleHandleW(nullptr));
        EXPECT_EQ(version.GetLanguage(), c.language);
        EXPECT_EQ(version.GetCodePage(), c.codePage);
        EXPECT_EQ(Narrow(version.GetValue(u"ProductName")), c.productName);
        EXPECT_EQ(Narrow(version.GetValue(u"NoSuchValue")), "");
    }

    // German only, on an English system: no language matches and there is no English entry.
    SetLanguages(0x0409, 0x0409);
    HMODULE german = LoadLibraryW(u"VxVersionGerman.dll");
    ASSERT_NE(german, nullptr);
    {
        Version version(german);
        EXPECT_EQ(version.GetLanguage(), 0x0407);
        EXPECT_EQ(Narrow(version.GetValue(u"ProductName")), "Nur Deutsch");
        EXPECT_EQ(Narrow(version.GetValue(u"CompanyName")), "");
    }
    FreeLibrary(german);
}

TEST_F(VersionTest, AValueIsQueriedUnderTheTranslationsLowerCaseHexadecimalKey) {
    SetLanguages(0x0409, 0x0409);
    Version version(GetModuleHandleW(nullptr));
    EXPECT_EQ(Narrow(version.GetValue(u"CompanyName")), "Harlex");
    EXPECT_EQ(Narrow(version.GetValue(u"ProductVersion")), "7.1.0.9");
    // The query for one value, as the reader spells it, fails; the others are untouched.
    plat::ScopedUserFault fault("VerQueryValueW", u"\\StringFileInfo\\040904b0\\CompanyName",
                                plat::FaultPlan::Always());
    EXPECT_EQ(Narrow(version.GetValue(u"CompanyName")), "");
    EXPECT_EQ(Narrow(version.GetValue(u"ProductName")), "Test Program");
}

TEST_F(VersionTest, ErrorsNameTheirNumberAndLineWithAndWithoutTheFrameworksTexts) {
    struct Case {
        const char* site;       // the failing call, or null
        const char16_t* module; // loaded and read, or null for the program
        int id;
        int line;
    };
    const Case cases[] = {
        {"VerQueryValueW", nullptr, 900, 128},
        {nullptr, u"VxVersionBare.dll", 900, 128}, // a block without a translation list
        {"GetFileVersionInfoW", nullptr, 901, 133},
        {"GetFileVersionInfoSizeW", nullptr, 902, 143},
        {nullptr, nullptr, 903, 148}, // a handle that names no module
    };
    auto messageOf = [](const Case& c) {
        HMODULE module = c.module      ? LoadLibraryW(c.module)
                         : c.id == 903 ? reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7E57))
                                       : GetModuleHandleW(nullptr);
        if (!module)
            return std::string("(module not loaded)");
        std::string message;
        {
            std::optional<plat::ScopedUserFault> fault;
            if (c.site)
                fault.emplace(c.site, plat::FaultPlan::Always());
            message = MessageOf([&] { Version version(module); });
        }
        if (c.module)
            FreeLibrary(module);
        return message;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string where =
            " : VX::Version::Version : Application\\Version : Line " + std::to_string(c.line);
        EXPECT_EQ(messageOf(c), "Runtime Error : The application encountered problems during "
                                "startup and will now close.  (Error code = " +
                                    std::to_string(c.id) + ")" + where);

        RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
        EXPECT_EQ(messageOf(c), "Runtime Error : The application encountered problems during "
                                "startup and will now close.  (Error code = " +
                                    std::to_string(c.id) + ")" + where)
            << "a framework table without the text";
        app->GetFrameworkStringTable()->SetString(
            u"EXCEPTION_ID", u"The application has encountered Error ID %d.  Please contact "
                             u"Veltro Technical Support.");
        EXPECT_EQ(messageOf(c), "Runtime Error : The application has encountered Error ID " +
                                    std::to_string(c.id) +
                                    ".  Please contact Veltro Technical Support." + where);
        // A translated text is filled, never interpreted: only its first %d takes the number.
        app->GetFrameworkStringTable()->SetString(u"EXCEPTION_ID", u"Fehler %s%n %d %% %d");
        EXPECT_EQ(messageOf(c),
                  "Runtime Error : Fehler %s%n " + std::to_string(c.id) + " % %d" + where);
    }
}

TEST_F(VersionTest, OpenDocumentAsksTheShellToOpenTheTextAndReadsItsAnswer) {
    const struct {
        ULONG_PTR answer;
        HRESULT result;
    } answers[] = {{33, S_OK},           {kShellExecuteStarted, S_OK}, {32, E_FAIL},
                   {SE_ERR_FNF, E_FAIL}, {SE_ERR_NOASSOC, E_FAIL},     {0, E_FAIL}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        plat::SetShellRecordOnly(true, a.answer);
        plat::ClearShellExecutions();
        EXPECT_EQ(OpenDocument(u"https://support.example/tavrin?a=1&b=2"), a.result);
        std::vector<plat::ShellExecution> calls = plat::ShellExecutions();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].verb, "open");
        EXPECT_EQ(calls[0].file, "https://support.example/tavrin?a=1&b=2");
        EXPECT_EQ(calls[0].parameters, "");
        EXPECT_EQ(calls[0].showCommand, 1);
    }
    plat::SetShellRecordOnly(true);
    plat::ClearShellExecutions();
}

} // namespace
} // namespace VX
