// The device view: the streaming and attached indicators, the offsets its own modules hand back,
// the parts' look-up, the installed version read from the registry and the support link.
#include "UI/DeviceView.h"

#include "VXFramework/include/CursorNames.h"
#include "platform/win32/Kernel32.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"
#include "tests/UI/DeviceScreens.h"
#include "tests/VXFramework/ExceptionMessage.h"

#include <gtest/gtest.h>

namespace ui::test {
namespace {

using namespace VX;
using pellicor::test::Bool;
using VX::test::MessageOf;

// The value ProductCode under this key holds the name of the uninstall entry, so the look-up takes
// two steps: read the code here, then open the key of that name below kUninstallKey.
constexpr const char16_t* kDriversKey =
    u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
// The closing backslash is needed: the product code is appended directly, and the Wow64 test uses
// the same string as a prefix to recognise opens of an entry.
constexpr const char16_t* kUninstallKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A failed ASSERT leaves only this helper, not the test that called it. The test then runs on
// without the value and fails at its own expectation.
void SetString(const std::u16string& path, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: u"{A1B2}" has 6 characters, so (6 + 1) * 2
    // = 14 bytes are stored.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A value of any type and bytes.
void SetRaw(const std::u16string& path, const char16_t* name, DWORD type,
            const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is exactly that of the vector and nothing is appended, so a REG_SZ written here can
    // lack its terminator, end in half a character or hold no bytes at all.
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The UTF-16 bytes of a text, without its terminator.
std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(char16_t));
}

// The installer's values: the product code and, when a version is given, its uninstall entry.
std::function<void(ScreenFixture&)> Installed(const char16_t* version) {
    // The closure keeps the pointer, not a copy of the text, so the version must outlive it; the
    // callers pass string literals. It runs as the rig's beforeStart, ahead of Start().
    return [version](ScreenFixture&) {
        SetString(kDriversKey, u"ProductCode", u"{A1B2}");
        if (version)
            SetString(std::u16string(kUninstallKey) + u"{A1B2}", u"DisplayVersion", version);
    };
}

std::string Narrow(const LControl::Text& text) {
    // The returned std::string copies the characters before the temporary from ToNarrow() is
    // destroyed; handing out the c_str() pointer itself would leave it dangling.
    return text.ToNarrow().c_str();
}

class DeviceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clicks on the support button are then recorded for ShellExecutions() to return. The list
        // is emptied before and after each test, because the tests compare its total size.
        plat::SetShellRecordOnly(true);
        plat::ClearShellExecutions();
    }
    void TearDown() override {
        // A fault hook can refer to locals of the test that set it, so none may remain installed
        // once that test has ended.
        plat::ClearRegistryFaults();
        plat::ClearShellExecutions();
    }
};

TEST_F(DeviceViewTest, TheStreamingIndicatorShowsOffsetNineAndNothingElse) {
    // DeviceSkin picks the class from the name's prefix: "button" makes a Framework.Button,
    // anything else a Framework.Label. The view has to accept either as its indicator.
    for (const char* indicator : {"labelStreamingStatus", "buttonStreamingStatus"}) {
        SCOPED_TRACE(indicator);
        DeviceScreens screens(DeviceSkin(indicator));
        ASSERT_TRUE(screens.view);
        RCPtr<LControl> status = screens.Find(std::string("viewDevice/") + indicator);
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->IsEnabled(false)); // it only displays
        // Order matters: the empty value follows a true, so its "Not Streaming" has to come from a
        // real change and cannot be left over from the false before it.
        const struct {
            Variant value;
            const char* text;
            double shown;
        } cases[] = {{Bool(true), "Streaming", 1.0},
                     {Bool(false), "Not Streaming", 0.0},
                     {Bool(true), "Streaming", 1.0},
                     {Variant(), "Not Streaming", 0.0}};
        ParamDescriptor streaming;
        streaming.id = 9;
        for (const auto& c : cases) {
            EXPECT_EQ(screens.view->SetParamValueChild(streaming, c.value), 0);
            EXPECT_EQ(Narrow(status->GetText()), c.text);
            EXPECT_EQ(status->GetValue(), c.shown);
        }
        // The versions and the second status flag change nothing.
        screens.view->SetParamValueChild(streaming, Bool(true));
        // The indicator stands at "Streaming" and these offsets are sent false, so one mistaken
        // for offset 9 would turn the text to "Not Streaming". They are still accepted, with
        // result 0.
        for (std::int32_t offset : {0, 1, 10}) {
            ParamDescriptor other;
            other.id = offset;
            EXPECT_EQ(screens.view->SetParamValueChild(other, Bool(false)), 0);
            EXPECT_EQ(Narrow(status->GetText()), "Streaming");
        }
    }
}

TEST_F(DeviceViewTest, AnOffsetItsModulesDoNotOwnIsALogicError) {
    DeviceScreens screens;
    // The view's own modules take 0, 1, 9 and 10. The values tried lie in the gap between them (2,
    // 5, 8), just past the end (11) and below zero (-2).
    for (std::int32_t offset : {2, 5, 8, 11, -2}) {
        ParamDescriptor descriptor;
        descriptor.id = offset;
        // The text is compared whole, including the source name and the number at its end, so a
        // change to either in the thrown message fails here.
        EXPECT_EQ(MessageOf([&] { screens.view->SetParamValueChild(descriptor, Bool(true)); }),
                  "Logic Error : VX::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 174")
            << offset;
    }
}

TEST_F(DeviceViewTest, TheAttachedIndicatorAndThePanelFollowTheAttachedState) {
    DeviceScreens screens;
    RCPtr<LControl> attached = screens.Find("viewDevice/labelAttachedState");
    ASSERT_TRUE(attached);
    EXPECT_FALSE(attached->IsEnabled(false));
    // Going true, false, true checks the change in both directions. The panel is asked as well,
    // because the view has to pass the state on to it.
    for (bool state : {true, false, true}) {
        screens.view->SetAttachedState(state);
        EXPECT_EQ(screens.Text("viewDevice/labelAttachedState"),
                  state ? "Hardware Connected" : "Hardware Not Connected");
        EXPECT_EQ(attached->GetValue(), state ? 1.0 : 0.0);
        EXPECT_EQ(screens.view->GetDriverPropertiesPanel()->IsAttached(), state);
    }
}

TEST_F(DeviceViewTest, AMissingPartEndsTheLookUpsButTheModulesAndTheVersionAreThere) {
    // The look-ups follow the order of the parts in the skin, so leaving out labelAttachedState
    // also costs the view the version label and the support button, though both are still on the
    // screen.
    DeviceScreens screens(DeviceSkin("labelStreamingStatus", "labelAttachedState"),
                          Installed(u"7.0.0.3503"));
    ASSERT_TRUE(screens.view);
    EXPECT_TRUE(screens.view->GetStreamingStatusControl());
    EXPECT_FALSE(screens.view->GetAttachedStateControl());
    EXPECT_FALSE(screens.view->GetVersionNumberLabel()); // after the missing one
    EXPECT_FALSE(screens.view->GetSupportButton());
    EXPECT_TRUE(screens.view->GetVersions());
    EXPECT_TRUE(screens.view->GetAudioStatus());
    screens.view->SetAttachedState(true); // no indicator to show it on
    // Text() finds the label by its path, independently of the view. The view holds no pointer to
    // it, so the installed 7.0.0.3503 is not written there.
    EXPECT_EQ(screens.Text("viewDevice/labelVersionNumber"), "N/A");
    // The button can be clicked, but the view never got hold of it, so the click opens no page.
    screens.Click(screens.Find("viewDevice/buttonSupport"));
    EXPECT_TRUE(plat::ShellExecutions().empty());
}

TEST_F(DeviceViewTest, TheVersionComesFromTheUninstallEntryOfTheProductCode) {
    const struct {
        const char* what;
        std::function<void(ScreenFixture&)> installed;
        // An empty function is skipped by DeviceScreens, so this case starts with neither value
        // written.
        const char* shown;
    } cases[] = {{"nothing installed", {}, "N/A"},
                 {"a product code without its entry", Installed(nullptr), "N/A"},
                 {"both", Installed(u"7.0.0.3503"), "7.0.0.3503"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceScreens screens(DeviceSkin(), c.installed);
        EXPECT_EQ(screens.Text("viewDevice/labelVersionNumber"), c.shown);
    }
}

// Values an installer (or a hand in the registry) left of another type or shape: the label shows a
// text that is there, "N/A" where none can be read, and nothing worse happens.
TEST_F(DeviceViewTest, RegistryValuesOfAnotherTypeOrShapeAreSurvived) {
    const std::u16string entry = std::u16string(kUninstallKey) + u"{A1B2}";
    const std::vector<BYTE> dword = {1, 0, 0, 0};
    // A value record of an int32 (as the framework's values are stored), no text.
    const std::vector<BYTE> intRecord = {16, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0};
    const struct {
        const char* what;
        // The writes are stored as functions because they must run inside the DeviceScreens
        // constructor, once its rig exists and before start-up, not while this table is being
        // built.
        std::function<void()> write;
        const char* shown;
    } cases[] = {
        {"a product code of four bytes",
         [&] { SetRaw(kDriversKey, u"ProductCode", REG_DWORD, dword); }, "N/A"},
        {"a product code that is no text",
         [&] {
             SetRaw(kDriversKey, u"ProductCode", REG_BINARY, intRecord);
             // A valid entry for {A1B2} is written too, so "N/A" shows that the code itself could
             // not be used, not that its entry was missing.
             SetString(entry, u"DisplayVersion", u"7.0.0.3503");
         },
         "N/A"},
        {"an empty product code", [&] { SetString(kDriversKey, u"ProductCode", u""); }, "N/A"},
        {"a product code without its terminator",
         [&] {
             // Only the 12 bytes of the six characters are stored. The code must still come out as
             // exactly {A1B2}, or the entry written next would not be found.
             SetRaw(kDriversKey, u"ProductCode", REG_SZ, Utf16Bytes(u"{A1B2}"));
             SetString(entry, u"DisplayVersion", u"7.0.0.3503");
         },
         "7.0.0.3503"},
        {"a version of an odd number of bytes",
         [&] {
             SetString(kDriversKey, u"ProductCode", u"{A1B2}");
             std::vector<BYTE> odd = Utf16Bytes(u"7.1");
             // "7.1" gives 6 bytes and this makes 7. The half character at the end must be dropped
             // without disturbing the text before it.
             odd.push_back('x');
             SetRaw(entry, u"DisplayVersion", REG_SZ, odd);
         },
         "7.1"},
        {"a version of four bytes",
         [&] {
             SetString(kDriversKey, u"ProductCode", u"{A1B2}");
             SetRaw(entry, u"DisplayVersion", REG_DWORD, dword);
         },
         "N/A"},
        {"a version that is no text",
         [&] {
             SetString(kDriversKey, u"ProductCode", u"{A1B2}");
             // The expected text here is empty, unlike the "N/A" of the four-byte version above.
             SetRaw(entry, u"DisplayVersion", REG_BINARY, intRecord);
         },
         ""},
        {"an empty version",
         [&] {
             SetString(kDriversKey, u"ProductCode", u"{A1B2}");
             // No bytes are stored, not even a terminator, so the value exists with length zero
             // and shows as an empty text rather than "N/A".
             SetRaw(entry, u"DisplayVersion", REG_SZ, {});
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceScreens screens(DeviceSkin(), [&](ScreenFixture&) { c.write(); });
        EXPECT_EQ(screens.Text("viewDevice/labelVersionNumber"), c.shown);
        // The view works on.
        screens.Post(9, Bool(true));
        // Post() goes through the notification centre and idle time, so this also shows that the
        // main control still passes values on to the view.
        EXPECT_EQ(screens.Text("viewDevice/labelStreamingStatus"), "Streaming");
    }
}

// A 32-bit program on a 64-bit system reads the uninstall entry from the 64-bit view; the answer
// is asked of "kernel32" at run time, and no such module means no.
TEST_F(DeviceViewTest, UnderWow64TheUninstallEntryIsReadFromThe64BitView) {
    // The 64-bit view is expected only when the process is under WOW64 and kernel32 can be found.
    // In the third case the process is under WOW64, but there is no module to ask, so the plain
    // view is used.
    const struct {
        bool wow64;
        bool kernel32;
        bool view64;
    } cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wow64 " << c.wow64 << " kernel32 " << c.kernel32);
        std::vector<REGSAM> uninstallOpens;
        plat::RegistryFaults faults;
        faults.beforeOpenKey = [&](LPCWSTR subKey, REGSAM desired) {
            // The sub-key may be null, and rfind(..., 0) == 0 tests for a prefix, so opens of
            // other keys, such as the drivers key, are not recorded.
            if (subKey && std::u16string(subKey).rfind(kUninstallKey, 0) == 0)
                uninstallOpens.push_back(desired);
        };
        // All three settings must be in place before DeviceScreens is built, because the version
        // is read during its construction.
        plat::SetWow64Process(c.wow64);
        plat::SetModuleAbsent(u"kernel32", !c.kernel32);
        plat::SetRegistryFaults(faults);
        DeviceScreens screens(DeviceSkin(), Installed(u"7.0.0.3503"));
        // Everything is reset before the checks: a failing ASSERT returns at once, and TearDown
        // clears only the registry faults, so the module and process settings would carry over
        // into later tests.
        plat::ClearRegistryFaults();
        plat::SetModuleAbsent(u"kernel32", false);
        plat::SetWow64Process(false);
        EXPECT_EQ(screens.Text("viewDevice/labelVersionNumber"), "7.0.0.3503");
        ASSERT_EQ(uninstallOpens.size(), 1u);
        // Only the access flag tells the cases apart, since the label shows the same version in
        // all three. The size check above makes index 0 valid.
        EXPECT_EQ((uninstallOpens[0] & KEY_WOW64_64KEY) != 0, c.view64);
    }
}

TEST_F(DeviceViewTest, EachClickOnTheSupportButtonOpensTheSupportPageOnce) {
    DeviceScreens screens;
    RCPtr<LButton> support = screens.view->GetSupportButton();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->GetCursorId(), screens.app->LoadCursorByName(CursorNames::Hand()));
    LControl::Text page;
    // The expected address is taken from the application's string table, so the test follows the
    // table instead of repeating its text.
    ASSERT_TRUE(screens.app->GetApplicationStringTable()->GetString(u"URL_SUPPORT", page));
    // The record accumulates, so after click n it must hold exactly n calls: 1, then 2. A handler
    // registered twice would already give 2 after the first click.
    for (size_t clicks = 1; clicks <= 2; ++clicks) {
        screens.Click(support);
        std::vector<plat::ShellExecution> calls = plat::ShellExecutions();
        ASSERT_EQ(calls.size(), clicks);
        EXPECT_EQ(calls.back().verb, "open");
        EXPECT_EQ(calls.back().file, Narrow(page));
    }
    // A click of another control that reaches the handler does nothing.
    RCPtr<LControl> other = screens.Find("viewDevice/labelProductName");
    // The handler is called directly with a label as the sender. It answers 1, and the count stays
    // at the 2 left by the loop.
    EXPECT_EQ(screens.view->OnSupportClick(RCPtr<LNotificationDistributor>(other.Get()),
                                           CreateNotification(u"NID_LEFT_CLICK", nullptr)),
              1);
    EXPECT_EQ(plat::ShellExecutions().size(), 2u);
}

} // namespace
} // namespace ui::test
