// The application object: what AfxWinInit fills in, OLE start and the fault sites of both, and
// profile values in the registry, read back after the store was saved and loaded again.
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistryText.h"
#include "platform/base/UserFaults.h"
#include "platform/mfc/Mfc.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Each start-up is tried with a planned failure and without. The CWinApp is local because only one
// may exist at a time, and the next test makes its own.
TEST(ApplicationTest, WinInitFillsTheApplicationAndBothStartUpsFailOnDemand) {
    CWinApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetThread(), &app);
    EXPECT_THROW(CWinApp second, std::logic_error);
    WCHAR line[] = u"-DEBUG_CONSOLE";
    {
        // The fault lasts for this block only, so the same call succeeds after it. A failed start
        // must leave the application untouched, hence the null instance.
        plat::ScopedUserFault fault("AfxWinInit", plat::FaultPlan::Always());
        EXPECT_FALSE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, line, SW_SHOWDEFAULT));
        EXPECT_EQ(app.m_hInstance, nullptr);
    }
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, line, SW_SHOWDEFAULT));
    EXPECT_EQ(app.m_hInstance, GetModuleHandleW(nullptr));
    EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleW(nullptr));
    // Compares pointers: the application keeps the caller's buffer, which must outlive it.
    EXPECT_EQ(app.m_lpCmdLine, line);
    EXPECT_EQ(app.m_nCmdShow, SW_SHOWDEFAULT);
    EXPECT_EQ(std::u16string(app.m_pszExeName), u"platform_mfc_test");
    EXPECT_EQ(std::u16string(app.m_pszAppName), u"platform_mfc_test");
    EXPECT_TRUE(app.InitApplication());
    EXPECT_TRUE(app.InitInstance());

    const int before = plat::OleInitCalls();
    EXPECT_TRUE(AfxOleInit());
    {
        // Only the second call inside this scope fails, so the first and third succeed.
        plat::ScopedUserFault fault("AfxOleInit", plat::FaultPlan::Nth(2));
        EXPECT_TRUE(AfxOleInit());
        EXPECT_FALSE(AfxOleInit());
        EXPECT_TRUE(AfxOleInit());
    }
    // One call before the fault and three under it make 4: the failed attempt counts too.
    EXPECT_EQ(plat::OleInitCalls(), before + 4);
    AfxWinTerm();
}

TEST(ProfileTest, BinaryValuesLiveUnderTheRegistryKeyAndTheProgramName) {
    plat::ResetProcessRegistry();
    CWinApp app;
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
    // The fill gives 1, 8, 15 and so on, wrapping past 255 (index 37 gives 260, stored as 4). As
    // no two of the 44 bytes are equal, a shifted or cut copy would show.
    std::vector<BYTE> placement(44);
    for (size_t i = 0; i < placement.size(); ++i)
        placement[i] = static_cast<BYTE>(i * 7 + 1);

    // Non-null on purpose, so that the null found after the failed read proves the call reset it.
    LPBYTE data = reinterpret_cast<LPBYTE>(1);
    UINT bytes = 1;
    EXPECT_FALSE(app.WriteProfileBinary(u"S", u"WP", placement.data(), 44))
        << "no registry key yet";
    EXPECT_FALSE(app.GetProfileBinary(u"S", u"WP", &data, &bytes));
    EXPECT_EQ(data, nullptr);

    app.SetRegistryKey(u"Ostrum");
    EXPECT_EQ(std::u16string(app.m_pszRegistryKey), u"Ostrum");
    EXPECT_EQ(std::u16string(app.m_pszProfileName), u"platform_mfc_test");
    ASSERT_TRUE(app.WriteProfileBinary(u"S", u"WP", placement.data(), 44));

    // The store written out and read back, as between two runs.
    plat::RegistryStore& store = plat::ProcessRegistry();
    // The reset between saving and loading ensures the values come from the text. The reference is
    // used again after the reset, so the reset must empty the store in place.
    const std::string saved = plat::RegistryToText(store);
    plat::ResetProcessRegistry();
    plat::RegistryTextError error;
    ASSERT_TRUE(plat::RegistryFromText(saved, store, error)) << error.ToString();

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Ostrum\\platform_mfc_test\\S", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    // Larger than needed; the query lowers size to the 44 bytes stored, and the vector is cut to
    // that before comparing.
    std::vector<BYTE> stored(64);
    DWORD type = 0, size = static_cast<DWORD>(stored.size());
    ASSERT_EQ(RegQueryValueExW(key, u"WP", nullptr, &type, stored.data(), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    stored.resize(size);
    EXPECT_EQ(stored, placement);

    ASSERT_TRUE(app.GetProfileBinary(u"S", u"WP", &data, &bytes));
    // The caller owns the returned array and must free it with delete[], which the array form of
    // unique_ptr does.
    std::unique_ptr<BYTE[]> owned(data);
    EXPECT_EQ(std::vector<BYTE>(data, data + bytes), placement);

    DWORD number = 5;
    // An empty value is still a value: reading it later succeeds with 0 bytes, whereas the missing
    // ones fail.
    ASSERT_TRUE(app.WriteProfileBinary(u"S", u"Empty", nullptr, 0));
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Ostrum\\platform_mfc_test\\S", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
    struct Missing {
        const char* what;
        LPCWSTR section;
        LPCWSTR entry;
    };
    for (const Missing& row :
         {Missing{"a missing value", u"S", u"Other"}, Missing{"a missing section", u"T", u"WP"},
          Missing{"a value of another type", u"S", u"Number"}}) {
        SCOPED_TRACE(row.what);
        // Set to junk again for each row, so a reset left over from the previous row cannot pass
        // for this one's.
        data = reinterpret_cast<LPBYTE>(1);
        bytes = 1;
        EXPECT_FALSE(app.GetProfileBinary(row.section, row.entry, &data, &bytes));
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(bytes, 0u);
    }
    ASSERT_TRUE(app.GetProfileBinary(u"S", u"Empty", &data, &bytes));
    delete[] data;
    EXPECT_EQ(bytes, 0u);
    plat::ResetProcessRegistry();
}

} // namespace
