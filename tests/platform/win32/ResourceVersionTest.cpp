// Resources and version blocks compiled into this program (resources/Program.list) and into the
// module VxResourceModule (resources/Module.list), read back through the Win32 calls.
#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes unchanged. A file that does not open gives an empty vector rather
// than an error, so a caller that relies on the contents has to check the size.
std::vector<BYTE> FileBytes(const std::string& name) {
    std::ifstream in(std::string(VX_TEST_RESOURCES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name or type may be a small integer carried in the pointer, which must not be dereferenced, so
// this is tested first. ID 7 prints as #7 and a null pointer as #0.
std::string Text(const WCHAR* s) {
    return IS_INTRESOURCE(s) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(s))
                             : plat::Utf16ToUtf8(plat::View(s));
}

// The bytes of a resource of this program, through the four calls.
std::vector<BYTE> ResourceBytes(LPCWSTR name, LPCWSTR type) {
    HRSRC resource = FindResourceW(nullptr, name, type);
    // A missing resource and a failed load or lock both come back as an empty vector, so callers
    // cannot tell them apart.
    if (!resource)
        return {};
    // The result of LoadResource goes on unchecked because LockResource answers null for null,
    // which a test below confirms.
    auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    if (!bytes)
        return {};
    return {bytes, bytes + SizeofResource(nullptr, resource)};
}

// Takes what follows the last backslash. Without a backslash rfind gives npos, and npos + 1 wraps
// to 0, which keeps the whole name.
std::u16string ProgramFileName() {
    WCHAR path[520];
    DWORD n = GetModuleFileNameW(nullptr, path, 520);
    std::u16string full(path, n);
    return full.substr(full.rfind(u'\\') + 1);
}

// Asks for the size first and then fills a buffer of exactly that size. Either call failing gives
// an empty block, which the tests check before they query it.
std::vector<BYTE> VersionBlock(const std::u16string& fileName) {
    // Any value but zero will do here: the size call has to overwrite it with zero, and the check
    // below would not notice a call that left a zero alone.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(fileName.c_str(), 0, size, block.data()))
        return {};
    return block;
}

// A text value of a block, without its terminator; "(none)" when the query fails.
std::u16string Query(const std::vector<BYTE>& block, const char16_t* path) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length))
        return u"(none)";
    std::u16string text(static_cast<const char16_t*>(value), length);
    // The length of a string value counts its terminator, so one trailing null is dropped. An
    // empty value that is present therefore gives an empty text and not "(none)".
    if (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

// Faults, default locales and loaded modules belong to the whole process, so they are put back
// after each test, even one that stopped at a failed assertion.
struct ResourceVersionTest : ::testing::Test {
    ~ResourceVersionTest() override {
        plat::ClearUserFaults();
        plat::SetUserDefaultLCID(0);
        plat::SetSystemDefaultLCID(0);
        // Each FreeLibrary drops one reference, so the loop runs until the module is really gone.
        // The test that reads the version from the file depends on finding it unloaded.
        while (HMODULE m = GetModuleHandleW(u"VxResourceModule"))
            FreeLibrary(m);
    }
};

} // namespace

TEST_F(ResourceVersionTest, EmbeddedFilesReadBackExactlyUnderAnyLetterCase) {
    std::vector<BYTE> image = FileBytes("Noise Image.png");
    std::vector<BYTE> document = FileBytes("Strings.xml");
    // Without this floor a missing file would go unnoticed: FileBytes and ResourceBytes both give
    // an empty vector on failure, and two empty vectors compare equal.
    ASSERT_GT(image.size(), 200000u);
    ASSERT_GT(document.size(), 2u);
    ASSERT_EQ(document[0], 0xFF); // a UTF-16 document with its byte-order mark
    ASSERT_EQ(document[1], 0xFE);

    // The rows reach the same bytes by names in several letter cases, by ID and by the text form
    // of an ID: #7 stands for the integer 7, and #10 for RT_RCDATA.
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        const std::vector<BYTE>* bytes;
    } cases[] = {
        {u"NOISE_IMAGE_PNG", u"GDIPLUS", &image},
        {u"noise_image_png", u"gdiplus", &image},
        {u"Noise_Image_Png", u"GdiPlus", &image},
        {u"APP_STRINGS", u"VXXML", &document},
        {u"app_Strings", u"vxxml", &document},
        {MAKEINTRESOURCEW(7), u"VXXML", &document},
        {u"#7", u"VxXml", &document},
        {u"strings", RT_RCDATA, &document},
        {u"STRINGS", u"#10", &document},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> read = ResourceBytes(c.name, c.type);
        EXPECT_EQ(read.size(), c.bytes->size()) << Text(c.name) << " " << Text(c.type);
        // Compared as one bool, so a mismatch reports the name and type of the resource instead of
        // its bytes.
        EXPECT_TRUE(read == *c.bytes) << Text(c.name) << " " << Text(c.type);
    }
    // The program's module handle is the null module.
    HRSRC resource = FindResourceW(GetModuleHandleW(nullptr), u"noise_image_png", u"GDIPLUS");
    // Both spellings and both module handles must lead to the same resource handle, not merely to
    // equal contents.
    EXPECT_EQ(resource, FindResourceW(nullptr, u"NOISE_IMAGE_PNG", u"GDIPLUS"));
    EXPECT_EQ(SizeofResource(GetModuleHandleW(nullptr), resource), image.size());
}

TEST_F(ResourceVersionTest, WhatIsNotThereGivesNullAndItsError) {
    // The error tells which part of the lookup failed. No resource has the type PNG, so the type
    // is missing; RT_RCDATA does exist in this program, so there the name is missing. A null name
    // or type is refused as a parameter.
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } cases[] = {
        {u"NOISE_IMAGE", u"GDIPLUS", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(8), u"VXXML", ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"#8", u"VXXML", ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"NOISE_IMAGE_PNG", u"PNG", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"NOISE_IMAGE_PNG", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"NOISE_IMAGE_PNG", MAKEINTRESOURCEW(11), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, u"GDIPLUS", ERROR_INVALID_PARAMETER},
        {u"NOISE_IMAGE_PNG", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left, so the code read below was set by this call.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr) << Text(c.name);
        EXPECT_EQ(GetLastError(), c.error) << Text(c.name);
    }

    // A module without resources, and a handle that names no module.
    HMODULE plain = LoadLibraryW(u"VxTestModule");
    ASSERT_NE(plain, nullptr);
    // Both handles give the same error: having no resources and not being a module are not told
    // apart here.
    for (HMODULE module : {plain, reinterpret_cast<HMODULE>(0x1000)}) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(module, u"NOISE_IMAGE_PNG", u"GDIPLUS"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    }

    // A resource handle of one module is not one of another's, and a made-up one is none.
    HRSRC resource = FindResourceW(nullptr, u"NOISE_IMAGE_PNG", u"GDIPLUS");
    ASSERT_NE(resource, nullptr);
    // The handle is good for the program but was not found in this module, so loading gives null
    // and the size is 0.
    EXPECT_EQ(LoadResource(plain, resource), nullptr);
    EXPECT_EQ(SizeofResource(plain, resource), 0u);
    // The address of a local is a readable pointer that FindResourceW never handed out, so
    // LoadResource must turn it down instead of reading what lies there.
    int local = 0;
    SetLastError(0);
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&local)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    // Drops the reference taken above; the fixture only unloads VxResourceModule.
    FreeLibrary(plain);
}

// Both resources were built from the same PNG file, so only the hot spots tell them apart.
TEST_F(ResourceVersionTest, CursorAndIconCarryTheirHotSpot) {
    std::vector<BYTE> png = FileBytes("Cross.png");
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        int x, y;
    } cases[] = {{MAKEINTRESOURCEW(102), RT_CURSOR, 5, 27}, {u"LOGO", RT_ICON, 16, 16}};
    for (const Case& c : cases) {
        plat::ImageResource image;
        // Stops the test on failure, since the checks below read the image that this call fills
        // in.
        ASSERT_TRUE(plat::FindImageResource(nullptr, c.name, c.type, image)) << Text(c.name);
        EXPECT_EQ(image.hotSpotX, c.x);
        EXPECT_EQ(image.hotSpotY, c.y);
        EXPECT_TRUE(std::vector<BYTE>(image.png.begin(), image.png.end()) == png);
    }
    plat::ImageResource image;
    SetLastError(0);
    // ID 102 exists as a cursor only. The icon type is present through LOGO, so the error is about
    // the name and not the type.
    EXPECT_FALSE(plat::FindImageResource(nullptr, MAKEINTRESOURCEW(102), RT_ICON, image));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ResourceVersionTest, GermanOnlyVersionBlockAnswersItsTranslationAndStrings) {
    // The default locales are set to US English, 0x0409, so the German answers below can only come
    // from the block itself.
    plat::SetUserDefaultLCID(0x0409);
    plat::SetSystemDefaultLCID(0x0409);
    std::vector<BYTE> block = VersionBlock(ProgramFileName());
    ASSERT_FALSE(block.empty());
    // The same block under a path and in other letter cases: only the last component counts.
    std::u16string upper = ProgramFileName();
    for (auto& c : upper)
        c = plat::Utf16ToUpper(c);
    EXPECT_TRUE(VersionBlock(u"D:\\Elsewhere\\" + upper) == block);

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // One translation is two WORDs, the language and then the code page, which makes four bytes.
    ASSERT_EQ(length, 4u);
    WORD translation[2];
    // Copied out because the value points into a byte buffer, where the alignment of a WORD is not
    // a given.
    std::memcpy(translation, value, sizeof translation);
    EXPECT_EQ(translation[0], 0x0407);
    EXPECT_EQ(translation[1], 0x04B0);

    EXPECT_EQ(Query(block, u"\\StringFileInfo\\040704B0\\CompanyName"), u"Veltro Technologie GmbH");
    EXPECT_EQ(Query(block, u"\\stringfileinfo\\040704b0\\COMPANYNAME"), u"Veltro Technologie GmbH");
    // The path may lack its leading backslash and may double one between two parts. The blanks
    // around the value belong to it and must survive.
    EXPECT_EQ(Query(block, u"StringFileInfo\\\\040704B0\\ProductName"),
              u"  Tavrin Systemsteuerung  ");
    // A string that is present but empty answers with an empty text, whereas an absent one fails
    // the query.
    EXPECT_EQ(Query(block, u"\\StringFileInfo\\040704B0\\Comments"), u"");
    // There is no falling back to another language: the block has no 040904B0 table, and the US
    // English defaults do not change that.
    EXPECT_EQ(Query(block, u"\\StringFileInfo\\040904B0\\CompanyName"), u"(none)");
    EXPECT_EQ(Query(block, u"\\StringFileInfo\\040704B0\\LegalCopyright"), u"(none)");

    ASSERT_TRUE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040704B0\\CompanyName", &value, &length));
    // The name has 23 characters, and the terminator makes 24. The length counts characters here,
    // but bytes for the translation and the fixed part.
    EXPECT_EQ(length, 24u) << "characters with the terminator";

    // A single backslash and an empty path both name the fixed part at the root of the block.
    for (const char16_t* root : {u"\\", u""}) {
        ASSERT_TRUE(VerQueryValueW(block.data(), root, &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, value, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
        // Each DWORD holds two numbers, high half first: 0x00020005 is 2.5 and 31 is 0.31, so the
        // file version is 2.5.0.31.
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00020005u);
        EXPECT_EQ(fixed.dwFileVersionLS, 31u);
        EXPECT_EQ(fixed.dwProductVersionMS, 0x00020005u);
        EXPECT_EQ(fixed.dwProductVersionLS, 0u);
        EXPECT_EQ(fixed.dwFileType, VFT_APP);
    }
}

TEST_F(ResourceVersionTest, ModuleVersionIsReadLoadedOrFromItsFile) {
    // If the module were already loaded, the next read would not show that its file alone is
    // enough.
    ASSERT_EQ(GetModuleHandleW(u"VxResourceModule"), nullptr);
    std::vector<BYTE> fromFile = VersionBlock(u"VxResourceModule.dll");
    ASSERT_FALSE(fromFile.empty());
    EXPECT_EQ(GetModuleHandleW(u"VxResourceModule"), nullptr) << "read without loading it";

    // This reference is not released in the test; the loop in the fixture's destructor does it.
    HMODULE module = LoadLibraryW(u"VxResourceModule");
    ASSERT_NE(module, nullptr);
    std::vector<BYTE> loaded = VersionBlock(u"C:\\Program Files\\Tavrin\\vxresourcemodule.DLL");
    // Loaded or not, the module must give the same block byte for byte, so callers need not care
    // which source was used.
    EXPECT_TRUE(loaded == fromFile);
    EXPECT_EQ(Query(loaded, u"\\StringFileInfo\\041104B0\\ProductName"), u"リソース");
    EXPECT_EQ(Query(loaded, u"\\StringFileInfo\\040904B0\\ProductName"), u"Resource Module");

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(loaded.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Two translations of four bytes each, matching the Japanese 0411 and the English 0409 tables
    // queried above.
    EXPECT_EQ(length, 8u);
    ASSERT_TRUE(VerQueryValueW(loaded.data(), u"\\", &value, &length));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileType, VFT_DLL);

    struct Case {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {u"NoSuchModule.dll", ERROR_FILE_NOT_FOUND},
        {u"VxTestModule.dll", ERROR_RESOURCE_DATA_NOT_FOUND}, // from its file: no resources
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    // The size call and the read call must agree on the error for each name, so both are tried
    // with the last error cleared before each.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeW(c.name, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        BYTE buffer[64];
        SetLastError(0);
        EXPECT_FALSE(GetFileVersionInfoW(c.name, 0, sizeof buffer, buffer));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ResourceVersionTest, ShortBufferGetsABlockCutToIt) {
    std::u16string name = ProgramFileName();
    std::vector<BYTE> whole = VersionBlock(name);
    // Makes sure that 100 bytes really is a cut, and that the comparison below stays inside the
    // whole block.
    ASSERT_GT(whole.size(), 100u);
    std::vector<BYTE> cut(100);
    ASSERT_TRUE(GetFileVersionInfoW(name.c_str(), 0, DWORD(cut.size()), cut.data()));
    // The first WORD of a block is its length, low byte first. It is rewritten to 100 to match the
    // buffer, while everything from byte 2 on equals the whole block.
    EXPECT_EQ(cut[0] | cut[1] << 8, 100);
    EXPECT_TRUE(std::equal(cut.begin() + 2, cut.end(), whole.begin() + 2));
    LPVOID value = nullptr;
    UINT length = 0;
    // The root header takes 40 bytes with its key and padding, and the fixed part 52, so it ends
    // at byte 92 and survives the cut at 100.
    EXPECT_TRUE(VerQueryValueW(cut.data(), u"\\", &value, &length)); // the first 92 bytes
    // The strings did not survive the cut. The query has to respect the shortened length and fail,
    // not read on past the buffer.
    EXPECT_EQ(Query(cut, u"\\StringFileInfo\\040704B0\\CompanyName"), u"(none)");

    // Five bytes cannot hold even the three WORDs that open a block, so this call fails instead of
    // cutting.
    BYTE tiny[5];
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, sizeof tiny, tiny));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, 100, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Each fault lives in its own scope and ends with it, so the calls of one scope do not meet the
// fault of another.
TEST_F(ResourceVersionTest, FaultSitesFailTheirCalls) {
    std::u16string name = ProgramFileName();
    std::vector<BYTE> block = VersionBlock(name);
    ASSERT_FALSE(block.empty());
    {
        // The fault is tied to the bare file name, yet it also strikes the call that passes a path
        // in front of it. The other module's file is not affected.
        plat::ScopedUserFault fault("GetFileVersionInfoSizeW", name, plat::FaultPlan::Always());
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeW((u"C:\\" + name).c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
        EXPECT_NE(GetFileVersionInfoSizeW(u"VxResourceModule.dll", nullptr), 0u);
    }
    {
        // Nth(1) fails the first call only. The second one succeeds and fills the block again,
        // which the next scope still queries.
        plat::ScopedUserFault fault("GetFileVersionInfoW", plat::FaultPlan::Nth(1));
        EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, DWORD(block.size()), block.data()));
        EXPECT_TRUE(GetFileVersionInfoW(name.c_str(), 0, DWORD(block.size()), block.data()));
    }
    {
        // The key is written in other letter cases than the queried path and must match all the
        // same. Queries for other paths keep working.
        plat::ScopedUserFault fault("VerQueryValueW", u"\\VARFILEINFO\\Translation",
                                    plat::FaultPlan::Always());
        EXPECT_EQ(Query(block, u"\\VarFileInfo\\Translation"), u"(none)");
        EXPECT_NE(Query(block, u"\\StringFileInfo\\040704B0\\CompanyName"), u"(none)");
    }
    {
        // The key #102 is the text form of the integer ID. Finding the cursor still works, because
        // the fault belongs to LoadResource alone, and other resources still load.
        plat::ScopedUserFault load("LoadResource", u"#102", plat::FaultPlan::Always());
        HRSRC cursor = FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_CURSOR);
        ASSERT_NE(cursor, nullptr);
        SetLastError(0);
        EXPECT_EQ(LoadResource(nullptr, cursor), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_FALSE(ResourceBytes(u"noise_image_png", u"GDIPLUS").empty());
    }
    {
        // Finding and loading succeed here, so the empty result comes from the null check after
        // LockResource in ResourceBytes.
        plat::ScopedUserFault lock("LockResource", plat::FaultPlan::Always());
        EXPECT_TRUE(ResourceBytes(u"noise_image_png", u"GDIPLUS").empty());
    }
}
