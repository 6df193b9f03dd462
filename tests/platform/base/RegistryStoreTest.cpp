/*
 * Exercises the in-memory registry store through its calls, and the helpers that turn typed values
 * into registry bytes and back. Each store test builds its own RegistryStore, fills it through
 * RegistrySeed or CreateKey, then opens keys by path and checks result codes, spellings and kernel
 * paths, so no state passes between tests. RegKey handles can outlive the keys they name, and some
 * tests hold one across a delete or a clear to see what it then reports. The last test needs no
 * store and checks exact byte layouts.
 */
#include "platform/base/RegistryStore.h"
#include "platform/base/RegistryData.h"
#include "platform/base/RegistrySeed.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

constexpr auto kNative = RegistryView::Native;
constexpr auto kWow32 = RegistryView::Wow64_32;

// Walks the indexes from 0 until EnumKey stops answering Ok, so the names come back in the store's
// own order. The closing check insists on NoMoreItems: a deleted key, which answers KeyDeleted,
// fails the test instead of passing for a key with no children.
std::vector<std::u16string> SubKeys(const RegistryStore& store, const RegKey& key) {
    std::vector<std::u16string> names;
    std::u16string name;
    DWORD i = 0;
    RegResult r;
    while ((r = store.EnumKey(key, i++, name)) == RegResult::Ok)
        names.push_back(name);
    EXPECT_EQ(r, RegResult::NoMoreItems);
    return names;
}

// The null base makes the path absolute, so it has to begin with a root name or a kernel name. A
// failed open is recorded but doesn't stop the test.
RegKey Open(const RegistryStore& store, std::u16string_view path, RegistryView view = kNative) {
    RegKey key;
    EXPECT_EQ(store.OpenKey(nullptr, path, view, key), RegResult::Ok) << "opening a path";
    return key;
}

} // namespace

TEST(RegistryStoreTest, NamesIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\Software\\Ostrum\\Audio").Dword(u"SampleRate", 48000);

    RegKey key = Open(store, u"hkey_local_machine\\SOFTWARE\\ostrum\\AUDIO");
    RegistryValue v;
    ASSERT_EQ(store.QueryValue(key, u"SAMPLERATE", v), RegResult::Ok);
    EXPECT_EQ(v.name, u"SampleRate");
    EXPECT_EQ(v.data, RegDwordData(48000));

    // A second write in another case replaces the value and keeps its first spelling.
    ASSERT_EQ(store.SetValue(key, u"samplerate", REG_DWORD, RegDwordData(44100).data(), 4),
              RegResult::Ok);
    ASSERT_EQ(store.EnumValue(key, 0, v), RegResult::Ok);
    EXPECT_EQ(v.name, u"SampleRate");
    EXPECT_EQ(v.data, RegDwordData(44100));
    EXPECT_EQ(store.EnumValue(key, 1, v), RegResult::NoMoreItems);

    // The standard key keeps its own spelling; the new one keeps the writer's.
    RegKey machine = store.Root(RegistryRoot::LocalMachine);
    auto top = SubKeys(store, machine);
    EXPECT_EQ(top, (std::vector<std::u16string>{u"SOFTWARE", u"SYSTEM"}));
    EXPECT_EQ(SubKeys(store, Open(store, u"HKLM\\software")),
              (std::vector<std::u16string>{u"Classes", u"Ostrum", u"WOW6432Node"}));
    EXPECT_EQ(store.KernelPath(key), u"\\REGISTRY\\MACHINE\\SOFTWARE\\Ostrum\\Audio");
}

TEST(RegistryStoreTest, SubKeysEnumerateInCaseInsensitiveOrderAndValuesInWriteOrder) {
    RegistryStore store;
    RegistrySeed seed(store);
    // Comparing raw character codes would give Alpha, GAMMA, beta, delta, since capitals come
    // before small letters; ignoring case puts beta second.
    for (auto name : {u"beta", u"Alpha", u"GAMMA", u"delta"})
        seed.Key(u"HKCU\\Order\\" + std::u16string(name));
    // Key moves the seed to the parent, which the loop created along with its first child. The
    // empty name is the key's default value and gets no special place: it is listed third because
    // it was written third.
    seed.Key(u"HKCU\\Order").String(u"z", u"1").String(u"a", u"2").String(u"", u"default");

    RegKey order = Open(store, u"HKCU\\Order");
    EXPECT_EQ(SubKeys(store, order),
              (std::vector<std::u16string>{u"Alpha", u"beta", u"delta", u"GAMMA"}));
    std::vector<std::u16string> values;
    RegistryValue v;
    for (DWORD i = 0; store.EnumValue(order, i, v) == RegResult::Ok; ++i)
        values.push_back(v.name);
    EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"a", u""}));

    RegistryKeyInfo info;
    ASSERT_EQ(store.QueryInfo(order, info), RegResult::Ok);
    EXPECT_EQ(info.subKeys, 4u);
    // Name lengths count characters without a terminator: Alpha, delta and GAMMA have 5, and the
    // longest value name has 1.
    EXPECT_EQ(info.maxSubKeyLen, 5u);
    EXPECT_EQ(info.values, 3u);
    EXPECT_EQ(info.maxValueNameLen, 1u);
    // Data length counts bytes and includes the terminator: 7 letters and a NUL make 8 units of 2
    // bytes, so 16.
    EXPECT_EQ(info.maxValueLen, RegSzData(u"default").size());
    EXPECT_NE(info.lastWriteTime, 0u);
}

TEST(RegistryStoreTest, ThirtyTwoBitViewIsTheWow64NodeAndSeparateFromTheNativeView) {
    RegistryStore store;
    const std::u16string common = u"HKLM\\Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA}";
    RegistrySeed(store).Key(common, kWow32).String(u"DriverName", u"32-bit");
    RegistrySeed(store).Key(common, kNative).String(u"DriverName", u"64-bit");

    RegistryValue v;
    ASSERT_EQ(store.QueryValue(Open(store, common, kWow32), u"DriverName", v), RegResult::Ok);
    EXPECT_EQ(v.data, RegSzData(u"32-bit"));
    ASSERT_EQ(store.QueryValue(Open(store, common, kNative), u"DriverName", v), RegResult::Ok);
    EXPECT_EQ(v.data, RegSzData(u"64-bit"));

    // The kernel sees the 32-bit view where Windows keeps it.
    RegKey kernel = Open(store, u"\\Registry\\Machine\\SOFTWARE\\WOW6432Node\\Ostrum\\Audio\\"
                                u"Drivers\\{3C8C7FCA}");
    ASSERT_EQ(store.QueryValue(kernel, u"DriverName", v), RegResult::Ok);
    EXPECT_EQ(v.data, RegSzData(u"32-bit"));

    // Redirection applies when a 32-bit open starts at the root or at SOFTWARE itself, and
    // nowhere else (a path below another key, or HKCU\Software).
    RegKey machine = store.Root(RegistryRoot::LocalMachine);
    // The second open starts at the native SOFTWARE handle with an empty path, which names the
    // base key itself. Asking for the 32-bit view turns that into WOW6432Node.
    RegKey software, wow;
    ASSERT_EQ(store.OpenKey(machine, u"SOFTWARE", kNative, software), RegResult::Ok);
    ASSERT_EQ(store.OpenKey(software, u"", kWow32, wow), RegResult::Ok);
    EXPECT_EQ(store.KernelPath(wow), u"\\REGISTRY\\MACHINE\\SOFTWARE\\WOW6432Node");
    RegKey user;
    // The user's Software key isn't split by view, so asking for the 32-bit one creates X in the
    // plain place.
    ASSERT_EQ(store.CreateKey(nullptr, u"HKCU\\Software\\X", kWow32, 0, user), RegResult::Ok);
    EXPECT_EQ(store.KernelPath(user),
              u"\\REGISTRY\\USER\\" + std::u16string(kRegistryUserSid) + u"\\Software\\X");
    RegKey nothing;
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Ostrum", kWow32, nothing), RegResult::Ok);
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Nowhere", kWow32, nothing),
              RegResult::NotFound);
}

TEST(RegistryStoreTest, PredefinedRootsAndKernelNamesReachTheSameKeys) {
    RegistryStore store;
    // HKEY_CURRENT_USER is the user's SID key below HKEY_USERS, and HKCR is SOFTWARE\Classes below
    // HKLM, so the paths in the table must lead to these same two keys.
    RegistrySeed(store).Key(u"HKEY_CURRENT_USER\\Software\\Veltro").Dword(u"x", 1);
    RegistrySeed(store).Key(u"HKCR\\CLSID\\{1}").Dword(u"y", 2);

    struct Case {
        std::u16string path;
        std::u16string value;
    } cases[] = {
        {u"HKCU\\Software\\Veltro", u"x"},
        {u"HKU\\" + std::u16string(kRegistryUserSid) + u"\\Software\\Veltro", u"x"},
        {u"\\Registry\\User\\" + std::u16string(kRegistryUserSid) + u"\\software\\veltro", u"x"},
        {u"\\REGISTRY\\USER\\" + std::u16string(kRegistryUserSid) + u"\\Software\\Veltro\\", u"x"},
        {u"HKEY_CLASSES_ROOT\\CLSID\\{1}", u"y"},
        {u"HKLM\\SOFTWARE\\Classes\\CLSID\\{1}", u"y"},
        {u"\\Registry\\Machine\\Software\\Classes\\clsid\\{1}", u"y"},
    };
    for (const auto& c : cases) {
        RegKey key;
        RegistryValue v;
        ASSERT_EQ(store.OpenKey(nullptr, c.path, kNative, key), RegResult::Ok);
        EXPECT_EQ(store.QueryValue(key, c.value, v), RegResult::Ok);
    }
}

TEST(RegistryStoreTest, BadPathsAndNamesAreRefusedAndChangeNothing) {
    RegistryStore store;
    RegKey software = Open(store, u"HKLM\\SOFTWARE");
    const std::u16string longName(REG_MAX_KEY_NAME + 1, u'k');
    // Below a base key, a path may hold no empty component, leading backslash or NUL; the length 3
    // is given because the literal would otherwise end at its NUL. With a null base the root name
    // must match as a whole (HKLMX isn't HKLM), and a kernel name needs its leading backslash.
    struct Case {
        RegKey base;
        std::u16string path;
        RegResult result;
    } cases[] = {
        {software, u"a\\\\b", RegResult::BadPath},
        {software, u"\\a", RegResult::BadPath},
        {software, u"a\\" + longName, RegResult::NameTooLong},
        {software, std::u16string(u"a\0b", 3), RegResult::BadPath},
        {nullptr, u"HKEY_NOWHERE\\a", RegResult::BadPath},
        {nullptr, u"HKLMX\\a", RegResult::BadPath},
        {nullptr, u"Registry\\Machine\\a", RegResult::BadPath},
    };
    for (const auto& c : cases) {
        RegKey key;
        EXPECT_EQ(store.CreateKey(c.base, c.path, kNative, 0, key), c.result);
        EXPECT_EQ(store.OpenKey(c.base, c.path, kNative, key), c.result);
        EXPECT_EQ(key, nullptr);
    }
    // One refused path has a good component, a, before the name that is too long. Its absence here
    // shows that a refused create leaves no parents behind.
    EXPECT_EQ(SubKeys(store, software), (std::vector<std::u16string>{u"Classes", u"WOW6432Node"}));

    // A key component of exactly the limit is fine; a value name one past it is not.
    RegKey key;
    ASSERT_EQ(store.CreateKey(software, std::u16string(REG_MAX_KEY_NAME, u'k'), kNative, 0, key),
              RegResult::Ok);
    const std::u16string longValue(REG_MAX_VALUE_NAME + 1, u'v');
    EXPECT_EQ(store.SetValue(key, longValue, REG_DWORD, RegDwordData(1).data(), 4),
              RegResult::NameTooLong);
    RegistryKeyInfo info;
    ASSERT_EQ(store.QueryInfo(key, info), RegResult::Ok);
    EXPECT_EQ(info.values, 0u);
    // Dropping the first character leaves exactly REG_MAX_VALUE_NAME of them, the longest name
    // allowed.
    EXPECT_EQ(store.SetValue(key, longValue.substr(1), REG_DWORD, RegDwordData(1).data(), 4),
              RegResult::Ok);
}

TEST(RegistryStoreTest, MissingKeysTellTheLastComponentFromAnEarlierOne) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\A");
    RegKey key;
    // A exists and just its child B is missing, so the answer is NotFound. In the next call X is
    // missing before B is reached, which gives PathNotFound.
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\A\\B", kNative, key), RegResult::NotFound);
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\X\\B", kNative, key),
              RegResult::PathNotFound);
    RegistryValue v;
    EXPECT_EQ(store.QueryValue(Open(store, u"HKLM\\SOFTWARE\\A"), u"missing", v),
              RegResult::NotFound);
}

TEST(RegistryStoreTest, CreateReportsWhetherTheKeyIsNewAndMakesMissingParents) {
    RegistryStore store;
    RegKey key;
    bool created = false;
    ASSERT_EQ(store.CreateKey(nullptr, u"HKLM\\SOFTWARE\\P\\Q\\R", kNative, 0, key, &created),
              RegResult::Ok);
    EXPECT_TRUE(created);
    // The same path in small letters finds the keys made above. The call has to write false into
    // created, which still holds true from the first call.
    ASSERT_EQ(store.CreateKey(nullptr, u"HKLM\\software\\p\\q\\r", kNative, 0, key, &created),
              RegResult::Ok);
    EXPECT_FALSE(created);
    EXPECT_EQ(store.KernelPath(key), u"\\REGISTRY\\MACHINE\\SOFTWARE\\P\\Q\\R");
}

TEST(RegistryStoreTest, DeletedKeysRefuseEveryOperationAndParentsKeepTheirSubKeys) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\Parent\\Child").Dword(u"v", 1);
    RegKey parent = Open(store, u"HKLM\\SOFTWARE\\Parent");
    RegKey child = Open(store, u"HKLM\\SOFTWARE\\Parent\\Child");

    EXPECT_EQ(store.DeleteKey(parent), RegResult::HasSubKeys);
    // SOFTWARE and the roots can't be deleted. The machine root has children as well, so Protected
    // takes precedence over HasSubKeys.
    EXPECT_EQ(store.DeleteKey(store.Root(RegistryRoot::LocalMachine)), RegResult::Protected);
    EXPECT_EQ(store.DeleteKey(Open(store, u"HKLM\\SOFTWARE")), RegResult::Protected);
    EXPECT_EQ(store.DeleteKey(store.Root(RegistryRoot::CurrentUser)), RegResult::Protected);

    // From here on child is a handle to a key that is gone. It can still be passed in, and the
    // calls that use it below answer KeyDeleted, whatever their other arguments.
    ASSERT_EQ(store.DeleteKey(child), RegResult::Ok);
    RegistryValue v;
    std::u16string name;
    RegistryKeyInfo info;
    RegKey sub;
    EXPECT_EQ(store.QueryValue(child, u"v", v), RegResult::KeyDeleted);
    EXPECT_EQ(store.SetValue(child, u"v", REG_NONE, nullptr, 0), RegResult::KeyDeleted);
    EXPECT_EQ(store.DeleteValue(child, u"v"), RegResult::KeyDeleted);
    EXPECT_EQ(store.EnumKey(child, 0, name), RegResult::KeyDeleted);
    EXPECT_EQ(store.EnumValue(child, 0, v), RegResult::KeyDeleted);
    EXPECT_EQ(store.QueryInfo(child, info), RegResult::KeyDeleted);
    EXPECT_EQ(store.CreateKey(child, u"x", kNative, 0, sub), RegResult::KeyDeleted);
    EXPECT_EQ(store.DeleteKey(child), RegResult::KeyDeleted);
    // KernelPath has no result code, so an empty string stands for the deleted key.
    EXPECT_EQ(store.KernelPath(child), u"");
    // A fresh open by path sees an ordinary missing last component under a parent that still
    // exists, hence NotFound and not KeyDeleted.
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Parent\\Child", kNative, sub),
              RegResult::NotFound);
    EXPECT_EQ(store.DeleteKey(parent), RegResult::Ok);
}

TEST(RegistryStoreTest, DeleteValueRemovesOnlyThatValue) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKCU\\V").Dword(u"a", 1).Dword(u"b", 2);
    RegKey key = Open(store, u"HKCU\\V");
    EXPECT_EQ(store.DeleteValue(key, u"A"), RegResult::Ok);
    EXPECT_EQ(store.DeleteValue(key, u"a"), RegResult::NotFound);
    RegistryValue v;
    // Indexes close up after a delete: b was at 1 and is now at 0.
    ASSERT_EQ(store.EnumValue(key, 0, v), RegResult::Ok);
    EXPECT_EQ(v.name, u"b");
    EXPECT_EQ(store.EnumValue(key, 1, v), RegResult::NoMoreItems);
}

TEST(RegistryStoreTest, VolatileKeysNeedVolatileChildrenAndAreNotDumped) {
    RegistryStore store;
    RegKey vol, stable;
    ASSERT_EQ(store.CreateKey(nullptr, u"HKLM\\SYSTEM\\Run", kNative, REG_OPTION_VOLATILE, vol),
              RegResult::Ok);
    // A volatile key isn't saved, so a stable child would be left without its parent after a
    // reload; the store refuses it.
    EXPECT_EQ(store.CreateKey(vol, u"Stable", kNative, 0, stable), RegResult::ChildMustBeVolatile);
    EXPECT_EQ(store.CreateKey(vol, u"Inner", kNative, REG_OPTION_VOLATILE, stable), RegResult::Ok);
    // Taken after the keys are made, so the comparison measures the value write alone.
    ULONGLONG before = store.ChangeCount();
    ASSERT_EQ(store.SetValue(vol, u"x", REG_DWORD, RegDwordData(1).data(), 4), RegResult::Ok);
    EXPECT_EQ(store.ChangeCount(), before) << "volatile writes need no save";
    for (const auto& key : store.Dump())
        EXPECT_EQ(key.path.find(u"Run"), std::u16string::npos);
}

TEST(RegistryStoreTest, ClearEmptiesTheStoreAndDetachesHeldKeysButNotTheRoots) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\Gone").Dword(u"v", 1);
    RegKey gone = Open(store, u"HKLM\\SOFTWARE\\Gone");
    RegKey machine = store.Root(RegistryRoot::LocalMachine);
    store.Clear();
    RegistryValue v;
    EXPECT_EQ(store.QueryValue(gone, u"v", v), RegResult::KeyDeleted);
    RegKey key;
    // The root handle from before the clear still works. SOFTWARE is there after it too, so Gone
    // is just a missing last component.
    EXPECT_EQ(store.OpenKey(machine, u"SOFTWARE\\Gone", kNative, key), RegResult::NotFound);
    EXPECT_EQ(store.OpenKey(machine, u"SOFTWARE\\Classes", kNative, key), RegResult::Ok);
    EXPECT_NE(store.Root(RegistryRoot::CurrentUser), nullptr);
}

TEST(RegistryStoreTest, SeedingRefusesBadInputLoudly) {
    RegistryStore store;
    RegistrySeed seed(store);
    // No Key call has been made yet, so there is no current key to write to. That gives
    // logic_error; bad paths and names give invalid_argument.
    EXPECT_THROW(seed.Dword(u"before", 1), std::logic_error);
    EXPECT_THROW(seed.Key(u"NOWHERE\\x"), std::invalid_argument);
    seed.Key(u"HKLM\\SOFTWARE\\S");
    EXPECT_THROW(seed.String(std::u16string(REG_MAX_VALUE_NAME + 1, u'n'), u"x"),
                 std::invalid_argument);
}

TEST(RegistryDataTest, TypedFormsAndTheirExactChecks) {
    EXPECT_EQ(RegSzData(u"ab"), (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0}));
    // Each text carries its own NUL and one more ends the list: 2 units for a, 2 for b and 1 for
    // the end make 10 bytes. An empty list is the end alone.
    EXPECT_EQ(RegMultiSzData({u"a", u"b"}), (std::vector<BYTE>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(RegMultiSzData({}), (std::vector<BYTE>{0, 0}));
    EXPECT_EQ(RegDwordData(0x01020304), (std::vector<BYTE>{4, 3, 2, 1}));
    EXPECT_EQ(RegQwordData(0x0102030405060708ULL), (std::vector<BYTE>{8, 7, 6, 5, 4, 3, 2, 1}));

    // The flags give the expected answer of each decoder for the same bytes. The decoders refuse
    // data that breaks their form: a, NUL, b, NUL fits neither, as a single text may hold no inner
    // NUL and a list needs one more NUL at its end.
    struct Case {
        std::vector<BYTE> data;
        bool sz, multi;
    } cases[] = {
        {{'a', 0, 0, 0}, true, false},
        {{0, 0}, true, true},                         // "" and the empty list
        {{'a', 0}, false, false},                     // no terminator
        {{'a', 0, 0}, false, false},                  // odd size
        {{'a', 0, 0, 0, 'b', 0, 0, 0}, false, false}, // a NUL inside, no list end
        {{'a', 0, 0, 0, 0, 0}, false, true},
        {{'a', 0, 0, 0, 0, 0, 0, 0}, false, false}, // an empty text inside the list
        {{}, false, false},
    };
    for (const auto& c : cases) {
        std::u16string text;
        std::vector<std::u16string> texts;
        EXPECT_EQ(DecodeRegSz(c.data, text), c.sz);
        EXPECT_EQ(DecodeRegMultiSz(c.data, texts), c.multi);
    }
}
