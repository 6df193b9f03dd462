/*
 * Drives LRegistryKey's value reads, sub-key listing and sub-key lookup against a registry held by
 * the test platform. A test seeds keys and values first, then creates a key object from a hive
 * code and a path below that hive, and checks the result code, the output and the number of keys
 * left open. Faults and hooks installed through plat::SetRegistryFaults act inside the registry
 * calls, which lets a test change data, fail a call or throw partway through a read. The registry
 * and its faults are shared process state, so the fixture resets the first before a test and
 * clears the second after it.
 */
#include "VXFramework/Utilities/Storage/RegistryKey.h"

#include "platform/base/RegistryData.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace VX;

namespace {

using WString = StringT<WCHAR, char>;

// Key objects take this path without its root, since the hive is given to Create as a number.
// Seeding needs the rooted form below, and the tests pair that form with hive code 2.
const std::u16string kCommonPath =
    u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
const std::u16string kCommon = u"HKLM\\" + kCommonPath;

// The 32-bit words of a serialized record: size, 0, type, payload.
std::vector<BYTE> Words(std::initializer_list<std::uint32_t> words) {
    // The words are copied in the machine's own byte order. Words({16, 0, VariantType::Int32, 7})
    // gives 16 bytes: a 12-byte header and 4 bytes of payload.
    std::vector<BYTE> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

// A value that no read may leave behind: a failed read must not touch its result.
Variant Sentinel() {
    Variant v;
    v.SetInt(0x5EE);
    return v;
}

// Checks the type before touching the string, so a value of the wrong type shows up as a readable
// mismatch in the comparison.
std::string Text(const Variant& v) {
    return v.GetType() == VariantType::String ? std::string(v.GetString()) : "(not a string)";
}

// Gives each test a fresh registry and fails the test if a key handle is still open once its body
// has returned.
class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ResetProcessRegistry(); }
    void TearDown() override {
        // Clearing comes after the test body even when an ASSERT left it early. Without it a hook
        // could survive that refers to the body's local variables, such as the vector passed to
        // RecordOpens.
        plat::ClearRegistryFaults();
        EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u) << "a key was left open";
    }

    // Returns a builder over the process registry: Key selects the key that the chained String and
    // Raw calls then write to.
    static plat::RegistrySeed Seed() { return plat::RegistrySeed(plat::ProcessRegistry()); }

    // Records the sub-key paths and rights of every RegOpenKeyExW.
    struct OpenCall {
        std::u16string path;
        REGSAM desired;
    };
    // The hook keeps a reference to the vector, so the vector must outlive the last open made
    // while the hook is installed. A test clears the vector just before the call it wants to
    // examine.
    void RecordOpens(std::vector<OpenCall>& calls) {
        plat::RegistryFaults faults;
        // A null path is recorded as empty text, because building a u16string from a null pointer
        // is undefined.
        faults.beforeOpenKey = [&calls](LPCWSTR path, REGSAM desired) {
            calls.push_back({path ? std::u16string(path) : u"", desired});
        };
        plat::SetRegistryFaults(faults);
    }
};

} // namespace

// REG_SZ data need not be terminated or even a whole number of UTF-16 units. For the five bytes
// 'a' 0 'b' 0 'c' the lone last byte is dropped and the text is "ab"; a NUL in the middle ends the
// text there.
TEST_F(RegistryKeyTest, TextValuesComeBackAsUtf8UpToTheirFirstNul) {
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        std::string text;
    } cases[] = {
        {"terminated", plat::RegSzData(u"abc"), "abc"},
        {"no terminator", {'a', 0, 'b', 0}, "ab"},
        {"odd byte count", {'a', 0, 'b', 0, 'c'}, "ab"},
        {"one byte", {'a'}, ""},
        {"empty", {}, ""},
        {"NUL inside", {'a', 0, 0, 0, 'b', 0}, "a"},
        {"beyond ASCII", plat::RegSzData(u"\u00E9\u20AC\U0001D11E"),
         "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
    };
    auto seed = Seed().Key(kCommon);
    for (const auto& c : cases)
        seed.Raw(std::u16string(c.what, c.what + std::strlen(c.what)), REG_SZ, c.data);
    seed.String(u"", u"default value");

    RCPtr<LRegistryKey> key = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from an integer makes the type check below meaningful even for the cases whose
        // text is empty.
        Variant value = Sentinel();
        ASSERT_EQ(key->GetValue(WString(c.what), value), S_OK);
        EXPECT_EQ(value.GetType(), VariantType::String);
        EXPECT_EQ(Text(value), c.text);
        // The size counts UTF-8 bytes, not characters: the three characters beyond ASCII take 2 +
        // 3 + 4 bytes, so that value has size 10.
        EXPECT_EQ(value.m_size, c.text.size() + 1) << "the text and its NUL";
        // The key object is still alive here, so the handle has to be closed by the read itself
        // and not by the object's destruction.
        EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
    }
    Variant value;
    ASSERT_EQ(key->GetValue(WString(), value), S_OK);
    EXPECT_EQ(Text(value), "default value");
}

// Binary data is accepted when its first word, the record's size with the header, is at least 12
// and fits in the data, the second word is 0, and type and payload agree. Anything else gives
// E_FAIL with the caller's Variant unchanged.
TEST_F(RegistryKeyTest, OtherDataIsOneRecordOrAFailureThatLeavesTheResultAlone) {
    Variant text;
    text.SetString("in a record");
    Variant dbl;
    dbl.SetDouble(2.5);
    // The size word is 24: 12 bytes of header, then 11 characters and their NUL.
    std::vector<BYTE> textRecord = Words({12 + 12, 0, VariantType::String});
    textRecord.insert(textRecord.end(), {'i', 'n', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 0});
    // The two zero words only reserve the payload. The double is copied over them at offset 12,
    // which makes the record 20 bytes long.
    std::vector<BYTE> doubleRecord = Words({20, 0, VariantType::Double, 0, 0});
    std::memcpy(doubleRecord.data() + 12, &dbl.m_data.real64, 8);
    Variant int7;
    int7.SetInt(7);

    // The size word decides where a record ends, not the length of the data: "Trailing bytes"
    // holds 20 bytes but declares 16, and the extra word is ignored.
    struct Good {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        Variant expected;
    } good[] = {
        {"Int32", REG_BINARY, Words({16, 0, VariantType::Int32, 7}), int7},
        {"Text", REG_BINARY, textRecord, text},
        {"Double", REG_BINARY, doubleRecord, dbl},
        {"Empty", REG_BINARY, Words({12, 0, VariantType::Empty}), Variant()},
        {"Trailing bytes", REG_BINARY, Words({16, 0, VariantType::Int32, 7, 99}), int7},
    };
    // Each entry breaks one condition. "SizeBeyondData" declares 20 bytes and has 16,
    // "SizeBelowHeader" declares 8 where the header alone needs 12, and "EmptyWithPayload"
    // declares 16 for a type that carries no payload. The number and expand-string entries fail by
    // their registry type, even though the first word of both numbers is a plausible size of 16.
    struct Bad {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } bad[] = {
        {"Dword", REG_DWORD, plat::RegDwordData(16)},
        {"Qword", REG_QWORD, plat::RegQwordData(0x0000000C00000010)},
        {"Expand", REG_EXPAND_SZ, plat::RegSzData(u"%SystemRoot%")},
        {"NoData", REG_BINARY, {}},
        {"ShortHeader", REG_BINARY, Words({16, 0})},
        {"SizeBeyondData", REG_BINARY, Words({20, 0, VariantType::Int32, 7})},
        {"SizeBelowHeader", REG_BINARY, Words({8, 0, VariantType::Int32})},
        {"Reserved", REG_BINARY, Words({16, 1, VariantType::Int32, 7})},
        {"TypeBeyond10", REG_BINARY, Words({16, 0, 11, 7})},
        {"EmptyWithPayload", REG_BINARY, Words({16, 0, VariantType::Empty, 7})},
    };
    // Good and bad values live in one key, so their names have to be distinct or a later one would
    // replace an earlier one.
    auto seed = Seed().Key(kCommon);
    for (const auto& c : good)
        seed.Raw(std::u16string(c.name, c.name + std::strlen(c.name)), c.type, c.data);
    for (const auto& c : bad)
        seed.Raw(std::u16string(c.name, c.name + std::strlen(c.name)), c.type, c.data);

    RCPtr<LRegistryKey> key = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    for (const auto& c : good) {
        Variant value = Sentinel();
        EXPECT_EQ(key->GetValue(WString(c.name), value), S_OK) << c.name;
        EXPECT_TRUE(value == c.expected) << c.name << ": type " << value.GetType();
    }
    for (const auto& c : bad) {
        // A fresh sentinel for each case keeps one wrongly written result from hiding or causing a
        // failure in the next.
        Variant value = Sentinel();
        EXPECT_EQ(key->GetValue(WString(c.name), value), E_FAIL) << c.name;
        EXPECT_TRUE(value == Sentinel()) << c.name << ": type " << value.GetType();
    }
    // A name that was not seeded fails in the same way as malformed data.
    Variant value = Sentinel();
    EXPECT_EQ(key->GetValue(WString("Absent"), value), E_FAIL);
    EXPECT_TRUE(value == Sentinel());
    EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
}

// A read asks for the size first and for the data second, so the value can change in between. A
// longer value no longer fits the size obtained and fails; a shorter one is read as it now stands.
TEST_F(RegistryKeyTest, AValueThatChangesOrFailsBetweenTheTwoQueriesIsNeverHalfRead) {
    Seed().Key(kCommon).String(u"SoftwarePath", u"C:\\Program Files\\Ostrum");
    RCPtr<LRegistryKey> key = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    struct Case {
        const char* what;
        std::function<void()> between; // runs between the size and the data query
        // ERROR_SUCCESS injects no failure: the "vanishes" case passes it and still fails, because
        // the query's own result stands.
        LSTATUS dataQuery;
        HRESULT result;
        std::string text; // when read
    } cases[] = {
        {"grows",
         [] { Seed().Key(kCommon).String(u"SoftwarePath", u"C:\\Program Files\\Ostrum\\Tavrin"); },
         ERROR_SUCCESS, E_FAIL, ""},
        {"shrinks", [] { Seed().Key(kCommon).String(u"SoftwarePath", u"C:\\x"); }, ERROR_SUCCESS,
         S_OK, "C:\\x"},
        {"vanishes",
         [] {
             // Deletes the value through the registry API with a handle of its own. That handle
             // must be closed here, or the open-key count checked after the read would not return
             // to zero.
             HKEY k = nullptr;
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCommonPath.c_str(), 0, KEY_SET_VALUE, &k);
             RegDeleteValueW(k, u"SoftwarePath");
             RegCloseKey(k);
         },
         ERROR_SUCCESS, E_FAIL, ""},
        {"read fails", nullptr, ERROR_INVALID_DATA, E_FAIL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in each round, since the previous case may have replaced or deleted the
        // value.
        Seed().Key(kCommon).String(u"SoftwarePath", u"C:\\Program Files\\Ostrum");
        plat::RegistryFaults faults;
        faults.beforeDataQuery = c.between;
        faults.dataQuery = c.dataQuery;
        plat::SetRegistryFaults(faults);
        Variant value = Sentinel();
        EXPECT_EQ(key->GetValue(WString("SoftwarePath"), value), c.result);
        // The text is compared only after a successful read; on failure the sentinel must still be
        // there.
        if (c.result == S_OK)
            EXPECT_EQ(Text(value), c.text);
        else
            EXPECT_TRUE(value == Sentinel()) << "type " << value.GetType();
        EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
    }
}

// Names come back ordered without regard to case but spelled as they were created: Beta, alpha,
// GAMMA are seeded and alpha, Beta, GAMMA are returned.
TEST_F(RegistryKeyTest, SubKeysEnumerateInTheirStoredCase) {
    Seed().Key(kCommon + u"\\Empty");
    for (const char16_t* name : {u"Beta", u"alpha", u"GAMMA"})
        Seed().Key(kCommon + u"\\Instances\\" + name);
    const auto names = [](const StringArrayT<WCHAR, char>& array) {
        std::vector<std::string> out;
        for (ULONG i = 0; i < array.GetCount(); ++i)
            out.push_back(std::string(array.GetAt(i).ToNarrow().c_str()));
        return out;
    };
    // Four old entries are more than either listing produces, so entries left over from before
    // would show in the count or the names.
    StringArrayT<WCHAR, char> list;
    for (const char* stale : {"w", "x", "y", "z"})
        list.AppendItem(WString(stale));

    EXPECT_EQ(
        LRegistryKey::Create(2, WString((kCommonPath + u"\\Empty").c_str()))->EnumSubKeys(list),
        S_OK);
    EXPECT_EQ(list.GetCount(), 0u);

    RCPtr<LRegistryKey> instances =
        LRegistryKey::Create(2, WString((kCommonPath + u"\\Instances").c_str()));
    ASSERT_EQ(instances->EnumSubKeys(list), S_OK);
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "Beta", "GAMMA"}));

    // A key that does not exist is a failure, unlike an existing key without sub-keys, which
    // succeeds with an empty list.
    EXPECT_EQ(LRegistryKey::Create(2, WString("Software\\Missing"))->EnumSubKeys(list), E_FAIL);

    // The fault strikes at index 1, after the first name has been stored. The list already has its
    // final length of three by then, so the two names not reached stay as empty entries.
    plat::RegistryFaults faults;
    faults.enumKeyIndex = 1;
    faults.enumKeyError = ERROR_MORE_DATA;
    plat::SetRegistryFaults(faults);
    list.RemoveAll();
    for (const char* stale : {"w", "x", "y", "z"})
        list.AppendItem(WString(stale));
    EXPECT_EQ(instances->EnumSubKeys(list), E_FAIL);
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "", ""}))
        << "the names after the failure are empty, nothing stale";
}

// The registry itself ignores letter case when it opens a key, but this lookup does not:
// "instances" yields null although "Instances" exists. An empty name yields null too.
TEST_F(RegistryKeyTest, GetSubKeyFindsOnlyTheExactNameAndExtendsThePath) {
    Seed().Key(kCommon + u"\\Instances\\ABCDEF").String(u"LastPath", u"\\\\?\\usb#vid");
    std::vector<OpenCall> opens;
    RecordOpens(opens);

    RCPtr<LRegistryKey> common = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    EXPECT_EQ(common->GetSubKey(WString("instances")).Get(), nullptr) << "letter case differs";
    EXPECT_EQ(common->GetSubKey(WString("Missing")).Get(), nullptr);
    EXPECT_EQ(common->GetSubKey(WString()).Get(), nullptr);
    RCPtr<LRegistryKey> instances = common->GetSubKey(WString("Instances"));
    ASSERT_NE(instances.Get(), nullptr);
    RCPtr<LRegistryKey> instance = instances->GetSubKey(WString("ABCDEF"));
    ASSERT_NE(instance.Get(), nullptr);
    // Drops the opens made by the lookups, so that the count below covers the read alone.
    opens.clear();
    Variant value;
    ASSERT_EQ(instance->GetValue(WString("LastPath"), value), S_OK);
    EXPECT_EQ(Text(value), "\\\\?\\usb#vid");
    // One open is enough because the sub-key object carries the joined path from the hive down and
    // does not go through its parents. The assertion also guards the index on the next line.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, kCommonPath + u"\\Instances\\ABCDEF");

    // A key at the root of its hive: the sub-key's path is the name alone.
    RCPtr<LRegistryKey> software =
        LRegistryKey::Create(2, WString())->GetSubKey(WString("SOFTWARE"));
    ASSERT_NE(software.Get(), nullptr);
    // The first open recorded after this is the parent's, and its path has no leading backslash
    // although the parent was reached from an empty path.
    opens.clear();
    EXPECT_NE(software->GetSubKey(WString("Ostrum")).Get(), nullptr);
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens[0].path, u"SOFTWARE");
}

// Code 0 reaches a key seeded under HKLM\\SOFTWARE\\Classes by the path below Classes, 1 is HKCU,
// 2 is HKLM and 3 is HKU.
TEST_F(RegistryKeyTest, EachHiveCodeNamesItsRootAndOtherCodesFailEverything) {
    struct Case {
        int hive;
        std::u16string seeded; // rooted path of the seeded key
        std::u16string path;   // the same key below its hive
    } cases[] = {
        {0, u"HKLM\\SOFTWARE\\Classes\\.tav", u".tav"},
        {1, u"HKCU\\Software\\Ostrum", u"Software\\Ostrum"},
        {2, u"HKLM\\SOFTWARE\\Ostrum", u"SOFTWARE\\Ostrum"},
        {3, u"HKU\\.DEFAULT\\Ostrum", u".DEFAULT\\Ostrum"},
    };
    for (const auto& c : cases) {
        // The stored text is the hive's own digit, '0' + 2 giving "2", so a read that went to
        // another root would be noticed.
        Seed().Key(c.seeded + u"\\Sub").String(u"Hive", std::u16string(1, u'0' + c.hive));
        Variant value;
        RCPtr<LRegistryKey> sub =
            LRegistryKey::Create(c.hive, WString(c.path.c_str()))->GetSubKey(WString("Sub"));
        ASSERT_NE(sub.Get(), nullptr) << c.hive;
        EXPECT_EQ(sub->GetValue(WString("Hive"), value), S_OK);
        EXPECT_EQ(Text(value), std::to_string(c.hive));
    }
    // The codes just outside 0 to 3 on both sides, and a large bit pattern that turns negative as
    // an int. Creating the key object still succeeds with them; it is the later calls that fail,
    // without opening a key.
    for (int hive : {4, -1, static_cast<int>(0x80000002)}) {
        RCPtr<LRegistryKey> key = LRegistryKey::Create(hive, WString("SOFTWARE\\Ostrum"));
        Variant value = Sentinel();
        StringArrayT<WCHAR, char> names;
        EXPECT_EQ(key->GetValue(WString("Hive"), value), E_FAIL) << hive;
        EXPECT_TRUE(value == Sentinel());
        EXPECT_EQ(key->EnumSubKeys(names), E_FAIL) << hive;
        EXPECT_EQ(key->GetSubKey(WString("Sub")).Get(), nullptr) << hive;
        EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
    }
}

// The same path is seeded in both registry views with different text, so the value read tells
// which view was used. Both settings read the 64-bit copy, because that is also the view the
// process has without asking.
TEST_F(RegistryKeyTest, TheViewFlagAsksForTheSixtyFourBitViewWhichIsTheProcessOwn) {
    const std::u16string path = u"SOFTWARE\\Ostrum\\Viewed";
    Seed().Key(u"HKLM\\" + path).String(u"Which", u"64-bit");
    Seed().Key(u"HKLM\\" + path, plat::RegistryView::Wow64_32).String(u"Which", u"32-bit");
    std::vector<OpenCall> opens;
    RecordOpens(opens);
    for (int view64 : {1, 0}) {
        opens.clear();
        Variant value;
        EXPECT_EQ(LRegistryKey::Create(2, WString(path.c_str()), view64)
                      ->GetValue(WString("Which"), value),
                  S_OK);
        EXPECT_EQ(Text(value), "64-bit") << view64;
        ASSERT_EQ(opens.size(), 1u);
        // The two access masks differ by 0x100, the bit that the view flag adds. The text read
        // cannot show this difference, so the recorded rights are checked.
        EXPECT_EQ(opens[0].desired, view64 ? 0x20119u : 0x20019u);
    }
}

// A refused open must leave nothing behind in the object: the same key works as soon as the fault
// is gone. GetSubKey has no result code, so it reports the refusal as null.
TEST_F(RegistryKeyTest, AKeyThatCannotBeOpenedFailsAndStaysUsable) {
    Seed().Key(kCommon).String(u"DriverName", u"Tavrin");
    Seed().Key(kCommon + u"\\Instances");
    RCPtr<LRegistryKey> key = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    plat::RegistryFaults faults;
    faults.openKey = ERROR_ACCESS_DENIED;
    plat::SetRegistryFaults(faults);
    Variant value = Sentinel();
    StringArrayT<WCHAR, char> names;
    EXPECT_EQ(key->GetValue(WString("DriverName"), value), E_FAIL);
    EXPECT_EQ(key->EnumSubKeys(names), E_FAIL);
    EXPECT_EQ(key->GetSubKey(WString("Instances")).Get(), nullptr);
    EXPECT_TRUE(value == Sentinel());
    plat::ClearRegistryFaults();
    EXPECT_EQ(key->GetValue(WString("DriverName"), value), S_OK);
    EXPECT_EQ(key->EnumSubKeys(names), S_OK);
    EXPECT_NE(key->GetSubKey(WString("Instances")).Get(), nullptr);
}

TEST_F(RegistryKeyTest, AnExceptionLeavingACallClosesTheKeyAndReleasesTheMutex) {
    Seed().Key(kCommon).String(u"DriverName", u"Tavrin");
    RCPtr<LRegistryKey> key = LRegistryKey::Create(2, WString(kCommonPath.c_str()));
    plat::RegistryFaults faults;
    // The hook throws between the size query and the data query, when the key is open and the
    // mutex is held.
    faults.beforeDataQuery = [] { throw std::runtime_error("thrown inside the read"); };
    plat::SetRegistryFaults(faults);
    Variant value;
    EXPECT_THROW(key->GetValue(WString("DriverName"), value), std::runtime_error);
    EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
    plat::ClearRegistryFaults();
    // Another thread gets in: the mutex was left.
    HRESULT other = E_FAIL;
    // A second thread is needed because a recursive mutex would let the first one back in even if
    // it had not been released. A mutex still held would make the join hang. The join also makes
    // it safe to read the captured results afterwards.
    std::thread([&] { other = key->GetValue(WString("DriverName"), value); }).join();
    EXPECT_EQ(other, S_OK);
    EXPECT_EQ(Text(value), "Tavrin");
}

// The reads of the common key as the engine, the ASIO driver's instance lookup and the device
// view make them, over the registry as the installer leaves it.
TEST_F(RegistryKeyTest, TheCommonKeyReadsAsTheInstallerLeftIt) {
    const std::u16string a = u"0123456789ABCDEF0123456789ABCDEF";
    const std::u16string b = u"FEDCBA9876543210FEDCBA9876543210";
    const std::u16string product = u"{6D1B2E31-8F0A-4C55-9E7E-2B3F7C0A1D42}";
    Seed()
        .Key(kCommon)
        .String(u"SoftwarePath", u"C:\\Program Files\\Ostrum\\Tavrin")
        .String(u"DeviceInterfaceLib", u"Pellicor.dll")
        .String(u"ControlPanelApp", u"Tavrin.exe")
        .String(u"DriverName", u"Tavrin USB")
        .String(u"ProductCode", product);
    // Only the deepest key is named here, yet the lookups further down step through the levels
    // above it one at a time, so seeding a key has to create its parents as well.
    Seed()
        .Key(kCommon + u"\\" + a + u"\\Instances\\" + b)
        .String(u"LastPath", u"\\\\?\\usb#tavrin");
    Seed()
        .Key(u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product)
        .String(u"DisplayVersion", u"2.4.1");
    // A null key counts as a failed read and is reported under the value's name, so a missing key
    // does not stop the rest of the test. The text returned is then "(not a string)".
    const auto read = [](const RCPtr<LRegistryKey>& key, const char* name) {
        Variant value;
        EXPECT_EQ(key ? key->GetValue(WString(name), value) : E_FAIL, S_OK) << name;
        return Text(value);
    };

    // The engine: the drivers key, its sub-key, two values.
    RCPtr<LRegistryKey> drivers =
        LRegistryKey::Create(2, WString("Software\\Ostrum\\Audio\\Drivers"));
    RCPtr<LRegistryKey> common =
        drivers->GetSubKey(WString("{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}"));
    ASSERT_NE(common.Get(), nullptr);
    EXPECT_EQ(read(common, "SoftwarePath") + "\\" + read(common, "DeviceInterfaceLib"),
              "C:\\Program Files\\Ostrum\\Tavrin\\Pellicor.dll");

    // The instance key of one device.
    RCPtr<LRegistryKey> device = common->GetSubKey(WString(a.c_str()));
    // Each step runs only if the one before found its key, so a missing level ends in a failed
    // expectation in read and not in a call on a null pointer.
    RCPtr<LRegistryKey> instances = device ? device->GetSubKey(WString("Instances")) : nullptr;
    RCPtr<LRegistryKey> instance = instances ? instances->GetSubKey(WString(b.c_str())) : nullptr;
    EXPECT_EQ(read(instance, "LastPath"), "\\\\?\\usb#tavrin");

    // The device view: the product code, then its uninstall entry.
    RCPtr<LRegistryKey> viewKey = LRegistryKey::Create(2, WString(kCommonPath.c_str()), 0);
    const std::string code = read(viewKey, "ProductCode");
    // The product code read above is the name of the uninstall key. The path says "Software" where
    // the seed said "SOFTWARE"; opening by path ignores case, while GetSubKey would not.
    WString uninstall("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
    uninstall.Append(WString(code.c_str()));
    EXPECT_EQ(read(LRegistryKey::Create(2, uninstall, 1), "DisplayVersion"), "2.4.1");
}
