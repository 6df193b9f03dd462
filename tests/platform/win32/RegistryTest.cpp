/*
 * Checks the Win32 registry calls against an in-process registry: size queries, enumeration,
 * access rights, views, text conversion, handle lifetime, deletion and injected errors. A test
 * usually seeds keys through RegistrySeed, which writes to ProcessRegistry() directly, then opens
 * handles and compares status codes and output arguments with what Windows callers rely on. The
 * fixture resets the shared registry before each test and counts open handles after it, so a test
 * must close what it opens.
 */
#include "platform/win32/Registry.h"

#include "platform/base/RegistryData.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

const std::u16string kCommon =
    u"SOFTWARE\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessRegistry(); }
    void TearDown() override { EXPECT_EQ(OpenRegistryKeyCount(), 0u) << "a key was left open"; }

    // Gives a new builder over the live registry, so data can be added even while a test holds
    // handles. The value calls in a chain write to the key named by the Key call before them.
    static RegistrySeed Seed() { return RegistrySeed(ProcessRegistry()); }

    // A failed open is recorded but does not stop the test, and null is returned. The caller owns
    // the key and must close it, or TearDown fails.
    static HKEY Open(HKEY root, const std::u16string& path, REGSAM access) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, access, &key), ERROR_SUCCESS);
        return key;
    }
};

std::vector<BYTE> Bytes(const void* p, size_t n) {
    auto b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}

} // namespace

TEST_F(RegistryTest, QueryFollowsTheTwoCallSizeProtocolForEveryType) {
    const std::vector<BYTE> blob(44, 0x5A);
    Seed()
        .Key(u"HKLM\\" + kCommon)
        .String(u"SoftwarePath", u"C:\\Program Files\\Ostrum")
        .Dword(u"Rate", 48000)
        .Qword(u"Big", 1ULL << 40)
        .Binary(u"WP", blob)
        .MultiString(u"List", {u"a", u"bc"})
        .Raw(u"Unterminated", REG_SZ, {'a', 0, 'b', 0});
    struct Case {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"SoftwarePath", REG_SZ, RegSzData(u"C:\\Program Files\\Ostrum")},
        {u"Rate", REG_DWORD, RegDwordData(48000)},
        {u"Big", REG_QWORD, RegQwordData(1ULL << 40)},
        {u"WP", REG_BINARY, blob},
        {u"List", REG_MULTI_SZ, RegMultiSzData({u"a", u"bc"})},
        {u"Unterminated", REG_SZ, {'a', 0, 'b', 0}}, // handed back as stored, no terminator added
    };
    HKEY key = Open(HKEY_LOCAL_MACHINE, kCommon, KEY_READ);
    // Each value goes through the steps a caller takes: ask for the size, try a buffer one byte
    // short, then an exact one, then a larger one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const DWORD size = static_cast<DWORD>(c.data.size());
        DWORD type = 0, cb = 0;
        ASSERT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, nullptr, &cb),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(cb, size);

        // Eight extra bytes filled with 0xEE stand behind the data, so both a partial copy and a
        // write past the end become visible.
        std::vector<BYTE> buffer(size + 8, 0xEE);
        // Each case holds at least 4 bytes, so taking one off cannot wrap; a case with empty data
        // would break this step.
        cb = size - 1;
        EXPECT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, buffer.data(), &cb),
                  ERROR_MORE_DATA);
        EXPECT_EQ(cb, size);
        EXPECT_EQ(buffer, std::vector<BYTE>(size + 8, 0xEE)) << "a short buffer is left alone";

        cb = size;
        ASSERT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, buffer.data(), &cb),
                  ERROR_SUCCESS);
        EXPECT_EQ(cb, size);
        EXPECT_EQ(Bytes(buffer.data(), size), c.data);
        EXPECT_EQ(buffer[size], 0xEE) << "nothing is written past the data";

        // On input cb is the capacity, 8 more than needed; on return it must be the size of the
        // data.
        cb = size + 8;
        ASSERT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, nullptr, buffer.data(), &cb),
                  ERROR_SUCCESS);
        EXPECT_EQ(cb, size);
    }
    DWORD cb = 0;
    BYTE byte;
    // A data pointer without a size pointer is refused, since the call could not know the
    // capacity. With both null the query just tells that the value exists.
    EXPECT_EQ(RegQueryValueExW(key, u"Rate", nullptr, nullptr, &byte, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Rate", &reserved, nullptr, nullptr, &cb),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Rate", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreFileNotFoundAndTouchNothing) {
    Seed().Key(u"HKLM\\" + kCommon).String(u"DriverName", u"x");
    // A non-null start value proves that the failed open itself sets the result to null.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nobody", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nobody\\Deeper", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    key = Open(HKEY_LOCAL_MACHINE, kCommon, KEY_READ);
    // 77 and 99 are markers: when the value is missing, neither the type nor the size may be
    // written.
    DWORD type = 77, cb = 99;
    BYTE buffer[8] = {};
    EXPECT_EQ(RegQueryValueExW(key, u"ProductCode", nullptr, &type, buffer, &cb),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(cb, 99u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndEnumerationEndsWithNoMoreItems) {
    // The keys are seeded in the opposite order to the one expected. Plain character order would
    // put "Z" (0x5A) before "a" (0x61), so getting alpha first shows that sorting ignores case.
    Seed().Key(u"HKCU\\Software\\Veltro\\Tavrin\\Zeta");
    Seed().Key(u"HKCU\\Software\\Veltro\\Tavrin\\alpha").Dword(u"Value", 1);
    HKEY key = Open(HKEY_CURRENT_USER, u"software\\VELTRO\\tavrin", KEY_READ);

    std::vector<std::u16string> names;
    WCHAR name[255];
    DWORD i = 0;
    LSTATUS e;
    for (;; ++i) {
        // The length goes in as the capacity with terminator and comes out as the characters
        // without it. It must be set again for each index, or the next name would be measured
        // against the previous one's length.
        DWORD length = 255;
        e = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (e != ERROR_SUCCESS)
            break;
        EXPECT_EQ(length, std::char_traits<WCHAR>::length(name));
        names.emplace_back(name, length);
    }
    EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Zeta"}));

    // The path is relative to an open key rather than a root, and KEY_QUERY_VALUE alone must be
    // enough to enumerate values.
    HKEY sub = Open(key, u"ALPHA", KEY_QUERY_VALUE);
    WCHAR valueName[16];
    DWORD nameLength = 16, type = 0, data = 0, cb = sizeof data;
    ASSERT_EQ(RegEnumValueW(sub, 0, valueName, &nameLength, nullptr, &type,
                            reinterpret_cast<BYTE*>(&data), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(valueName), u"Value");
    EXPECT_EQ(nameLength, 5u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, 1u);
    nameLength = 16;
    EXPECT_EQ(RegEnumValueW(sub, 1, valueName, &nameLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // "Value" has 5 characters and needs 6 units with its terminator, so a capacity of 5 is one
    // short.
    nameLength = 5;
    EXPECT_EQ(RegEnumValueW(sub, 0, valueName, &nameLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    DWORD narrowLength = 16;
    char narrow[16];
    // The narrow call must keep the order of the wide one, so index 1 is again Zeta.
    ASSERT_EQ(RegEnumKeyExA(key, 1, narrow, &narrowLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "Zeta");
    RegCloseKey(sub);
    RegCloseKey(key);
}

TEST_F(RegistryTest, SubKeyNamesNeedRoomForTheirTerminator) {
    // The letters fix the order: the "m" name of 255 characters sorts first and is index 0, the
    // "n" name of 254 is index 1.
    const std::u16string name254(254, u'n'), name255(255, u'm');
    Seed().Key(u"HKLM\\SOFTWARE\\Long\\" + name254);
    Seed().Key(u"HKLM\\SOFTWARE\\Long\\" + name255);
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Long", KEY_READ);
    WCHAR buffer[256];
    DWORD length = 255;
    EXPECT_EQ(RegEnumKeyExW(key, 1, buffer, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << "254 characters fit in 255";
    EXPECT_EQ(std::u16string(buffer), name254);
    length = 255;
    EXPECT_EQ(RegEnumKeyExW(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA)
        << "255 characters do not";
    // One unit more makes room for the terminator, yet the length returned leaves it out and is
    // 255.
    length = 256;
    EXPECT_EQ(RegEnumKeyExW(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 255u);

    // The outputs start with values other than the expected ones, such as "x" and 9, so that the
    // zeros checked below must have been written by the call. The key has two sub-keys but no
    // values or class of its own.
    WCHAR cls[260] = {u'x'};
    DWORD clsLength = 260, subKeys = 0, maxSub = 0, maxClass = 9, values = 9, maxName = 9,
          maxData = 9;
    FILETIME time = {};
    ASSERT_EQ(RegQueryInfoKeyW(key, cls, &clsLength, nullptr, &subKeys, &maxSub, &maxClass, &values,
                               &maxName, &maxData, nullptr, &time),
              ERROR_SUCCESS);
    EXPECT_EQ(cls[0], 0);
    EXPECT_EQ(clsLength, 0u);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSub, 255u);
    EXPECT_EQ(maxClass, 0u);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(maxName, 0u);
    EXPECT_EQ(maxData, 0u);
    EXPECT_NE(time.dwHighDateTime, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, RightsAskedForAtOpenAreEnforced) {
    // The value sits on Sub, so Rights itself has a sub-key to enumerate but no value. The
    // expectations in the loop depend on that.
    Seed().Key(u"HKCU\\Software\\Rights\\Sub").Dword(u"v", 1);
    struct Case {
        REGSAM access;
        bool query, enumerate, set, create;
    } cases[] = {
        {KEY_READ, true, true, false, false},
        {GENERIC_READ, true, true, false, false},
        {KEY_WRITE, false, false, true, true},
        {GENERIC_WRITE, false, false, true, true},
        {KEY_QUERY_VALUE, true, false, false, false},
        {KEY_SET_VALUE, false, false, true, false},
        {KEY_ALL_ACCESS, true, true, true, true},
        {MAXIMUM_ALLOWED, true, true, true, true},
        {KEY_READ | KEY_WOW64_64KEY, true, true, false, false},
    };
    auto expect = [](bool allowed) { return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        HKEY key = Open(HKEY_CURRENT_USER, u"Software\\Rights", c.access);
        DWORD cb = 0, one = 1;
        // Asking for a value that does not exist separates the two outcomes: "not found" means the
        // right was granted and the lookup ran, "denied" means the call stopped at the handle's
        // rights.
        EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, nullptr, &cb),
                  c.query ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        WCHAR name[8];
        DWORD length = 8;
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  expect(c.enumerate));
        // The enumeration above may have left the length of "Sub" in here, so the capacity is
        // restored.
        length = 8;
        // Listing values is governed by the right to query, not by the right to enumerate
        // sub-keys; the row with KEY_QUERY_VALUE alone tells them apart.
        EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  c.query ? ERROR_NO_MORE_ITEMS : ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegSetValueExW(key, u"w", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
                  expect(c.set));
        // Deleting a value needs the same right as setting one. It also takes "w" away again, so
        // the next row finds the key without values.
        EXPECT_EQ(RegDeleteValueW(key, u"w"), c.set ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        HKEY sub = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(
            RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
            expect(c.create));
        // sub stays null when creation is denied. When it succeeds the new key must be deleted
        // again, or the next row that may create would get REG_OPENED_EXISTING_KEY.
        if (sub) {
            EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
            RegCloseKey(sub);
            EXPECT_EQ(RegDeleteKeyW(key, u"New"), ERROR_SUCCESS);
        }
        // Opening an existing sub-key through the create call needs no right to create.
        ASSERT_EQ(
            RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
            ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        RegCloseKey(sub);
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, TheThirtyTwoBitViewIsSeparateFromTheProcessView) {
    // As an installer leaves it: the 32-bit view names the control panel, both name the library.
    Seed()
        .Key(u"HKLM\\" + kCommon, RegistryView::Wow64_32)
        .String(u"SoftwarePath", u"C:\\Program Files (x86)\\Ostrum")
        .String(u"ControlPanelApp", u"Tavrin.exe")
        .String(u"DriverName", u"Veltro ASIO");
    Seed().Key(u"HKLM\\" + kCommon).String(u"SoftwarePath", u"C:\\Program Files\\Ostrum");

    const std::string common(kCommon.begin(), kCommon.end());
    // The same path is opened twice and only the view flag differs. Without a flag the open uses
    // the native view, so each handle must give the text seeded in its own view.
    HKEY wow = nullptr, native = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, common.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &wow),
        ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, common.c_str(), 0, KEY_READ, &native),
              ERROR_SUCCESS);
    char text[261];
    DWORD cb = sizeof text;
    ASSERT_EQ(
        RegQueryValueExA(wow, "SoftwarePath", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb),
        ERROR_SUCCESS);
    EXPECT_STREQ(text, "C:\\Program Files (x86)\\Ostrum");
    cb = sizeof text;
    ASSERT_EQ(RegQueryValueExA(native, "SoftwarePath", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &cb),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "C:\\Program Files\\Ostrum");
    cb = sizeof text;
    // This value was seeded in the 32-bit view alone; finding it here would mean that lookups fall
    // through from one view to the other.
    EXPECT_EQ(RegQueryValueExA(native, "ControlPanelApp", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &cb),
              ERROR_FILE_NOT_FOUND);

    HKEY both = nullptr;
    // KEY_WOW64_RES covers the bits of both views, and a request for both at once is refused
    // instead of one being picked.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ | KEY_WOW64_RES, &both),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(wow);
    RegCloseKey(native);
}

TEST_F(RegistryTest, NarrowCallsConvertTextWithUtf8AndLeaveOtherDataAlone) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Narrow", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The literal is split before the last letter because "e" is a hex digit: written together,
    // the escape would read on and become \x9Fe.
    const char text[] = "Gr\xC3\xBC\xC3\x9F"
                        "e"; // "Grüße": 5 characters, 7 bytes + NUL
    ASSERT_EQ(
        RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    // These bytes are not valid UTF-8 and contain a zero, so any text conversion of binary data
    // would change or shorten them.
    const BYTE raw[] = {0xC3, 0x00, 0xFF};
    ASSERT_EQ(RegSetValueExA(key, "Raw", 0, REG_BINARY, raw, sizeof raw), ERROR_SUCCESS);

    // The wide side sees UTF-16 with the terminator counted.
    DWORD cb = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    // Five characters and the terminator are 6 UTF-16 units, which makes 12 bytes.
    EXPECT_EQ(cb, 12u);
    // The narrow side gets the same bytes back, sized in bytes.
    ASSERT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, sizeof text);
    char back[sizeof text];
    // A short narrow buffer is measured against the UTF-8 size: 7 bytes offered, 8 reported. The
    // next call passes that reported size on unchanged, so it succeeds only if cb was updated.
    cb = sizeof text - 1;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &cb),
              ERROR_MORE_DATA);
    EXPECT_EQ(cb, sizeof text);
    ASSERT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(back, text, sizeof text), 0);
    BYTE rawBack[3];
    cb = 3;
    ASSERT_EQ(RegQueryValueExA(key, "Raw", nullptr, nullptr, rawBack, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(rawBack, raw, 3), 0);
    RegCloseKey(key);
}

TEST_F(RegistryTest, CreatedKeysAndValuesPersistAcrossHandlesLikeTheMfcProfile) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    const std::u16string section = u"Software\\Veltro\\Tavrin\\{3C8C7FCA}_ControlPanel";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, section.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The pattern i * 7 is cut to a byte, so index 43 gives 301 - 256 = 45. The 44 bytes all
    // differ, which makes a shifted or swapped byte show up.
    std::vector<BYTE> placement(44);
    for (size_t i = 0; i < placement.size(); ++i)
        placement[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(RegSetValueExW(key, u"WP", 0, REG_BINARY, placement.data(), 44), ERROR_SUCCESS);
    RegCloseKey(key);

    // The key is reached again through HKEY_USERS and the user's SID, which must lead to the same
    // key as HKEY_CURRENT_USER. The disposition proves it: a separate tree would report a newly
    // created key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS,
                              (std::u16string(kRegistryUserSid) + u"\\" + section).c_str(), 0,
                              nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    std::vector<BYTE> back(44);
    DWORD cb = 44, type = 0;
    // The value was stored as "WP" and is asked for as "wp", so value names ignore case as key
    // names do.
    ASSERT_EQ(RegQueryValueExW(key, u"wp", nullptr, &type, back.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(back, placement);
    RegCloseKey(key);
}

TEST_F(RegistryTest, InvalidAndClosedHandlesAreRefused) {
    Seed().Key(u"HKCU\\Software\\H").Dword(u"v", 1);
    HKEY key = Open(HKEY_CURRENT_USER, u"Software\\H", KEY_ALL_ACCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    DWORD cb = 4, value = 0;
    WCHAR name[8];
    DWORD length = 8;
    HKEY out = nullptr;
    // The handles refused here are one already closed, null, a made-up number and a value built
    // with the macro for predefined keys. The loop opens nothing successfully, so the closed
    // handle's number is not given out again while it is tested.
    for (HKEY bad : {key, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x1234),
                     VX_PREDEFINED_HKEY(0x80000005)}) {
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExW(bad, u"x", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(
            RegQueryValueExW(bad, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb),
            ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(bad, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(bad, u"v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyW(bad, u"v"), ERROR_INVALID_HANDLE);
        // None of the failed opens and creates may leave something in the result that a caller
        // could take for a key.
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "predefined keys need no closing";
    // Without a place for the result the open must fail; a handle opened here could not be closed
    // by anyone.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\H", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, BadNamesAndPathsChangeNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bad", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // One character over the limit, so the boundary itself is tested; the key name below is built
    // the same way.
    const std::u16string tooLong(REG_MAX_VALUE_NAME + 1, u'v');
    DWORD one = 1, cb = 4;
    EXPECT_EQ(RegSetValueExW(key, tooLong.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, tooLong.c_str(), nullptr, nullptr, nullptr, &cb),
              ERROR_INVALID_PARAMETER);
    // A null pointer is an error only in view of the size: 4 bytes are promised and none can be
    // read.
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, nullptr, 4), ERROR_NOACCESS);
    HKEY sub = nullptr;
    const std::u16string longKey(REG_MAX_KEY_NAME + 1, u'k');
    EXPECT_EQ(
        RegCreateKeyExW(key, longKey.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
        ERROR_INVALID_PARAMETER);
    // A doubled separator leaves an empty name between "a" and "b". The path must be refused
    // before "a" is created, which the count of sub-keys at the end confirms.
    EXPECT_EQ(RegCreateKeyExW(key, u"a\\\\b", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(key, u"\\a", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(key, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_INVALID_PARAMETER);
    RegistryKeyInfo info;
    RegKey stored;
    // Reads the stored key directly instead of through the Win32 handle. Zero sub-keys and zero
    // values show that the refused calls left nothing half done.
    ASSERT_EQ(
        ProcessRegistry().OpenKey(nullptr, u"HKCU\\Software\\Bad", RegistryView::Native, stored),
        RegResult::Ok);
    ASSERT_EQ(ProcessRegistry().QueryInfo(stored, info), RegResult::Ok);
    EXPECT_EQ(info.subKeys, 0u);
    EXPECT_EQ(info.values, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeysNeedsThemEmptyAndLeavesOpenHandlesDeleted) {
    Seed().Key(u"HKCU\\Software\\Del\\Child\\Grandchild");
    HKEY parent = Open(HKEY_CURRENT_USER, u"Software\\Del", KEY_ALL_ACCESS);
    HKEY child = Open(parent, u"Child", KEY_ALL_ACCESS);
    // Child still contains Grandchild, and deletion does not reach down the tree, so the inner key
    // has to go first.
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(child, u"Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(child, u"Grandchild"), ERROR_FILE_NOT_FOUND);
    // The key is deleted while the child handle is open. The handle stays valid as a handle:
    // queries report ERROR_KEY_DELETED, and it must still be closed.
    EXPECT_EQ(RegDeleteKeyW(parent, u"child"), ERROR_SUCCESS);
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(child, u"", nullptr, nullptr, nullptr, &cb), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_ACCESS_DENIED);
    // Rights belong to the handle, not to the key: the read-only handle is denied a deletion that
    // the parent handle, opened with full access, then carries out.
    HKEY readOnly = Open(HKEY_CURRENT_USER, u"Software\\Del", KEY_READ);
    EXPECT_EQ(RegDeleteKeyW(readOnly, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(parent, u""), ERROR_SUCCESS);
    // Both handles now refer to a deleted key, yet they still count as open until they are closed.
    RegCloseKey(readOnly);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, InjectedFaultsReachEachReaderErrorPath) {
    Seed()
        .Key(u"HKLM\\" + kCommon)
        .String(u"SoftwarePath", u"C:\\x")
        .Key(u"HKLM\\" + kCommon + u"\\Instances\\A");
    Seed().Key(u"HKLM\\" + kCommon + u"\\Instances\\B");
    Seed().Key(u"HKLM\\" + kCommon + u"\\Instances\\C");

    // The key exists, so the error can only come from the fault. A failed open must also clear the
    // result and must not count a handle.
    RegistryFaults faults;
    faults.openKey = ERROR_ACCESS_DENIED;
    SetRegistryFaults(faults);
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommon.c_str(), 0, KEY_READ, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(OpenRegistryKeyCount(), 0u);
    // The fault has to go before the next Open, which expects success.
    ClearRegistryFaults();

    // A writer that grows the value between the size query and the data query.
    key = Open(HKEY_LOCAL_MACHINE, kCommon, KEY_READ);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    // "C:\x" is 4 characters and a terminator, 5 units or 10 bytes. The buffer below is allocated
    // from this number.
    EXPECT_EQ(size, 10u);
    int hookRuns = 0;
    faults = RegistryFaults{};
    // The hook replaces the text during the data query, after the caller has sized its buffer.
    // "C:\longer" takes 9 characters and a terminator, 20 bytes, so the 10-byte buffer no longer
    // fits and the new size must be reported.
    faults.beforeDataQuery = [&] {
        ++hookRuns;
        Seed().Key(u"HKLM\\" + kCommon).String(u"SoftwarePath", u"C:\\longer");
    };
    SetRegistryFaults(faults);
    std::vector<BYTE> data(size, 0);
    DWORD got = size;
    EXPECT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, &type, data.data(), &got),
              ERROR_MORE_DATA);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(data, std::vector<BYTE>(size, 0)) << "the short buffer is left alone";
    EXPECT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, &type, nullptr, &got), ERROR_SUCCESS);
    EXPECT_EQ(hookRuns, 1) << "a size query is not a data query";

    // Starting again from a default struct drops the hook, so this stage asks for the data error
    // alone.
    faults = RegistryFaults{};
    faults.dataQuery = ERROR_INVALID_DATA;
    SetRegistryFaults(faults);
    got = 64;
    data.assign(64, 0);
    // The buffer of 64 bytes is large enough for the 20 stored, so the error is the injected one.
    // A query for the size alone must still succeed.
    EXPECT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, &type, data.data(), &got),
              ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, &type, nullptr, &got), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    faults = RegistryFaults{};
    // Only index 1 fails, although a third key follows. Indexes 0 and 2 still give A and C and
    // index 3 is past the end, so a reader that stops at the first error would miss C.
    faults.enumKeyIndex = 1;
    faults.enumKeyError = ERROR_MORE_DATA;
    SetRegistryFaults(faults);
    key = Open(HKEY_LOCAL_MACHINE, kCommon + u"\\Instances", KEY_READ);
    std::vector<LSTATUS> results;
    for (DWORD i = 0; i < 4; ++i) {
        WCHAR name[255];
        DWORD length = 255;
        results.push_back(RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(results, (std::vector<LSTATUS>{ERROR_SUCCESS, ERROR_MORE_DATA, ERROR_SUCCESS,
                                             ERROR_NO_MORE_ITEMS}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ClearRegistryFaults();
}
