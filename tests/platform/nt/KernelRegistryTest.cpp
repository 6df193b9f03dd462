// The kernel's registry calls on the process's registry store.
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Registry.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using NtTest::KernelTest;

// Checks the kernel's registry calls, both the Zw handle calls and the Rtl helpers, against a
// store that lives inside the test process. The fixture resets that store on both sides of a test,
// so a test builds the keys it needs and may reuse paths freely. Most tests create a key through
// Open, fill it through Set, then read it back through another call and compare status, sizes and
// bytes. Others reach the same store through the user-mode calls or through the store's own
// interface, to show that all of them see one set of keys. Handles are closed by the test that
// opened them.
class KernelRegistryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        plat::ResetProcessRegistry();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the store is reset while the base fixture is still up.
        plat::ResetProcessRegistry();
        KernelTest::TearDown();
    }

    // Picks ZwCreateKey or ZwOpenKey by the create flag. The disposition is filled only on the
    // create path; an open ignores it. No root directory is given, so the path must be absolute,
    // and on success the caller owns the handle and must ZwClose it.
    static NTSTATUS Open(const char16_t* path, ACCESS_MASK access, HANDLE* key, bool create = false,
                         ULONG* disposition = nullptr) {
        UNICODE_STRING name;
        // The string only points at the path and copies nothing, which is enough because it is
        // used up before the function returns.
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   nullptr, nullptr);
        return create ? ZwCreateKey(key, access, &attributes, 0, nullptr, 0, disposition)
                      : ZwOpenKey(key, access, &attributes);
    }
    // The size is in bytes, and for strings it counts the terminator when the caller passes sizeof
    // an array. The cast is needed because ZwSetValueKey takes its data as a non-const pointer.
    static NTSTATUS Set(HANDLE key, const char16_t* name, ULONG type, const void* data,
                        ULONG size) {
        UNICODE_STRING n;
        RtlInitUnicodeString(&n, name);
        return ZwSetValueKey(key, &n, 0, type, const_cast<void*>(data), size);
    }
};
using KernelRegistryDeathTest = KernelRegistryTest;

// Three keys below Software, none of which exists after a reset, so a create of this path lacks
// two parents.
constexpr char16_t kDrivers[] = u"\\Registry\\Machine\\Software\\Ostrum\\Audio\\Drivers";

TEST_F(KernelRegistryTest, CreateMakesOnlyTheLastKeyOfItsPath) {
    HANDLE key = nullptr;
    EXPECT_EQ(Open(kDrivers, KEY_ALL_ACCESS, &key, true), STATUS_OBJECT_NAME_NOT_FOUND);
    // The refused create must not leave its first missing key behind.
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software\\Ostrum", KEY_ALL_ACCESS, &key),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ULONG disposition = 0;
    ASSERT_EQ(
        Open(u"\\Registry\\Machine\\Software\\Ostrum", KEY_ALL_ACCESS, &key, true, &disposition),
        STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ZwClose(key);
    // The same key in other letter case, again asking to create: the case-insensitive flag in Open
    // makes it match, so the disposition reports an existing key, not a second one.
    ASSERT_EQ(Open(u"\\REGISTRY\\MACHINE\\SOFTWARE\\ostrum", KEY_READ, &key, true, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ZwClose(key);
    // Both successful calls were closed above, so a count other than zero would mean that a
    // refused call had left a handle open.
    EXPECT_EQ(NtSim::OpenKernelHandles(), 0u);
}

TEST_F(KernelRegistryTest, QueriesFollowTheSizeProtocol) {
    HANDLE key = nullptr;
    ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Probe", KEY_ALL_ACCESS, &key, true),
              STATUS_SUCCESS);
    ULONG allowance = 5;
    ASSERT_EQ(Set(key, u"Lateness", REG_DWORD, &allowance, sizeof allowance), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Lateness");
    // The fixed field is the number of bytes before the name or data, and total is the size of the
    // whole answer.
    struct Case {
        KEY_VALUE_INFORMATION_CLASS type;
        ULONG fixed;
        ULONG total;
    };
    // The name has 8 characters, so 16 bytes, and the data is 4 bytes. Basic carries the name
    // alone: 12 + 16 = 28. Partial carries the data alone: 12 + 4 = 16. Full carries both: 20 + 16
    // = 36, rounded up to 40 so that the data starts on a multiple of 8, then 4 more make 44.
    const Case cases[] = {
        {KeyValueBasicInformation, 12, 12 + 16},
        {KeyValuePartialInformation, 12, 12 + 4},
        {KeyValueFullInformation, 20, 40 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The filler byte shows below which parts of the buffer a call has written.
        std::vector<BYTE> buffer(64, 0xEE);
        ULONG result = 0;
        // With no buffer at all the call still reports the full size, which is how a caller learns
        // how much to allocate.
        EXPECT_EQ(ZwQueryValueKey(key, &name, c.type, nullptr, 0, &result),
                  STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(result, c.total);
        // One byte short of the fixed part counts as too small, and nothing may be written.
        EXPECT_EQ(ZwQueryValueKey(key, &name, c.type, buffer.data(), c.fixed - 1, &result),
                  STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(buffer[0], 0xEE);
        // Room for exactly the fixed part is an overflow, not a refusal: that part is stored, and
        // the byte after it stays untouched.
        EXPECT_EQ(ZwQueryValueKey(key, &name, c.type, buffer.data(), c.fixed, &result),
                  STATUS_BUFFER_OVERFLOW);
        // In all three layouts the type is the second ULONG, after the title index, so one check
        // serves each case.
        EXPECT_EQ(reinterpret_cast<ULONG*>(buffer.data())[1], REG_DWORD) << "the fixed part";
        EXPECT_EQ(buffer[c.fixed], 0xEE);
        EXPECT_EQ(ZwQueryValueKey(key, &name, c.type, buffer.data(), c.total, &result),
                  STATUS_SUCCESS);
        EXPECT_EQ(result, c.total);
    }
    std::vector<BYTE> buffer(64);
    ULONG result = 0;
    ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer.data(), 64, &result);
    auto* full = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer.data());
    EXPECT_EQ(full->DataOffset % 8, 0u);
    EXPECT_EQ(full->DataLength, 4u);
    EXPECT_EQ(*reinterpret_cast<ULONG*>(buffer.data() + full->DataOffset), 5u);
    // The stored name has no terminator; its length is in bytes, hence the division by 2.
    EXPECT_EQ(std::u16string(full->Name, full->NameLength / 2), u"Lateness");

    UNICODE_STRING missing;
    RtlInitUnicodeString(&missing, u"Missing");
    EXPECT_EQ(
        ZwQueryValueKey(key, &missing, KeyValuePartialInformation, buffer.data(), 64, &result),
        STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(key);
}

TEST_F(KernelRegistryTest, EnumerationEndsWithNoMoreEntries) {
    HANDLE parent = nullptr;
    ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Enum", KEY_ALL_ACCESS, &parent, true),
              STATUS_SUCCESS);
    for (const char16_t* child : {u"Render", u"capture"}) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, child);
        OBJECT_ATTRIBUTES attributes;
        // The parent handle is the root directory here, so the child is named by its bare name and
        // not by a full path.
        InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, parent, nullptr);
        HANDLE key;
        ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr),
                  STATUS_SUCCESS);
        ZwClose(key);
    }
    std::vector<std::u16string> names;
    ULONG index = 0;
    // Indexes run from 0 until the call says there are no more. Any other failure ends the test
    // through the assertion, so the loop can't spin on an error.
    for (;; ++index) {
        BYTE buffer[534] = {};
        ULONG result = 0;
        NTSTATUS s =
            ZwEnumerateKey(parent, index, KeyBasicInformation, buffer, sizeof buffer, &result);
        if (s == STATUS_NO_MORE_ENTRIES)
            break;
        ASSERT_EQ(s, STATUS_SUCCESS);
        auto* info = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
        // Uses offsetof because sizeof would also count the one-character Name array and the
        // padding after it.
        EXPECT_EQ(result, offsetof(KEY_BASIC_INFORMATION, Name) + info->NameLength);
        names.emplace_back(info->Name, info->NameLength / 2);
    }
    // Keys come back sorted without regard to case, not in order of creation: Render was made
    // first, and a plain comparison of codes would also put its capital R before the small c.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"capture", u"Render"}));
    HANDLE readOnly = nullptr;
    // This access covers reading values only, so listing subkeys and setting a value are both
    // refused, although the parent handle, still open on the same key, was granted everything.
    ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Enum", KEY_QUERY_VALUE, &readOnly),
              STATUS_SUCCESS);
    BYTE buffer[64];
    ULONG result;
    EXPECT_EQ(ZwEnumerateKey(readOnly, 0, KeyBasicInformation, buffer, sizeof buffer, &result),
              STATUS_ACCESS_DENIED);
    ULONG value = 1;
    EXPECT_EQ(Set(readOnly, u"Nope", REG_DWORD, &value, 4), STATUS_ACCESS_DENIED);
    ZwClose(readOnly);
    ZwClose(parent);
}

TEST_F(KernelRegistryTest, ValuesCrossBetweenTheKernelAndUserMode) {
    HANDLE key = nullptr;
    ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Cross", KEY_ALL_ACCESS, &key, true),
              STATUS_SUCCESS);
    ULONG fromKernel = 0x1234;
    Set(key, u"FromKernel", REG_DWORD, &fromKernel, 4);
    HKEY user = nullptr;
    // The user-mode path is relative to the machine root and differs in case from the kernel's,
    // yet must reach the same key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Cross", 0, KEY_ALL_ACCESS, &user),
              ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(user, u"FromKernel", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 0x1234u);
    const char16_t text[] = u"from user";
    // The size includes the terminator: 9 characters and a zero make 20 bytes.
    RegSetValueExW(user, u"FromUser", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(user);
    BYTE buffer[64];
    ULONG result = 0;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"FromUser");
    // Reads through the kernel handle opened before the user-mode write, so the new value must
    // show without reopening the key.
    ASSERT_EQ(
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &result),
        STATUS_SUCCESS);
    auto* partial = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    EXPECT_EQ(partial->Type, REG_SZ);
    // The terminator is part of the stored data, so both sides are compared at 10 characters with
    // the zero included.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(partial->Data), partial->DataLength / 2),
              std::u16string(text, sizeof text / 2));
    ZwClose(key);
}

TEST_F(KernelRegistryTest, DirectQueriesStoreStringsAndLongValuesByTheDocumentedRules) {
    HANDLE key = nullptr;
    ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Endpoint", KEY_ALL_ACCESS, &key, true),
              STATUS_SUCCESS);
    const char16_t instance[] = u"{1}.USB\\VID_7A51&PID_103B\\5&1";
    Set(key, u"Instance", REG_SZ, instance, sizeof instance);
    // Longer than a ULONG, so a direct query must follow the rules for long binary values, where
    // the caller's buffer states its own size.
    BYTE format[40];
    for (int i = 0; i < 40; ++i)
        format[i] = static_cast<BYTE>(i);
    Set(key, u"Format", REG_BINARY, format, sizeof format);
    ULONG small = 9;
    Set(key, u"Small", REG_DWORD, &small, 4);
    ZwClose(key);

    // A null Buffer asks the query to allocate the string, which the test must then free.
    UNICODE_STRING allocated{};
    WCHAR fixedText[8];
    // Room for 8 characters, 16 bytes, which is less than the instance string needs. It is used
    // only among the refusals below.
    UNICODE_STRING tooSmall{0, sizeof fixedText, fixedText};
    BYTE dataOnly[64];
    // The first LONG of the buffer tells the query its size on entry. Negative means 64 bytes that
    // receive the data alone; the positive size below asks for the length and type ahead of the
    // data.
    LONG dataOnlySize = -64;
    std::memcpy(dataOnly, &dataOnlySize, 4);
    BYTE withHeader[64];
    LONG withHeaderSize = 64;
    std::memcpy(withHeader, &withHeaderSize, 4);
    ULONG smallOut = 0;
    // The zeroed last entry ends the table. For the type check, the expected type sits in the high
    // bits of the default type, put there by the shift.
    RTL_QUERY_REGISTRY_TABLE table[] = {
        {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED,
         const_cast<PWSTR>(u"Instance"), &allocated, REG_NONE, nullptr, 0},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), dataOnly, REG_NONE,
         nullptr, 0},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), withHeader, REG_NONE,
         nullptr, 0},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK,
         const_cast<PWSTR>(u"Small"), &smallOut, REG_DWORD << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT,
         nullptr, 0},
        {},
    };
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE,
                                     u"\\Registry\\Machine\\Software\\Endpoint", table, nullptr,
                                     nullptr),
              STATUS_SUCCESS);
    // Length leaves out the terminator, so the expected text drops its last character; the zero
    // must still follow in the buffer.
    EXPECT_EQ(std::u16string(allocated.Buffer, allocated.Length / 2),
              std::u16string(instance, sizeof instance / 2 - 1));
    EXPECT_EQ(allocated.Buffer[allocated.Length / 2], 0);
    RtlFreeUnicodeString(&allocated);
    EXPECT_EQ(std::memcmp(dataOnly, format, 40), 0) << "a negative size stores the data alone";
    EXPECT_EQ(reinterpret_cast<ULONG*>(withHeader)[0], 40u);
    EXPECT_EQ(reinterpret_cast<ULONG*>(withHeader)[1], REG_BINARY);
    // The data starts at byte 8, after the two ULONGs for length and type.
    EXPECT_EQ(std::memcmp(withHeader + 8, format, 40), 0);
    EXPECT_EQ(smallOut, 9u);

    struct Refusal {
        const char* name;
        RTL_QUERY_REGISTRY_TABLE entry;
        NTSTATUS status;
    };
    // Offers 16 bytes for the data alone, too few for the 40 stored.
    BYTE tiny[16];
    LONG tinySize = -16;
    std::memcpy(tiny, &tinySize, 4);
    const Refusal refusals[] = {
        {"a string longer than the caller's buffer",
         {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Instance"), &tooSmall, 0, nullptr,
          0},
         STATUS_BUFFER_TOO_SMALL},
        {"binary data longer than the buffer",
         {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), tiny, 0, nullptr, 0},
         STATUS_BUFFER_TOO_SMALL},
        {"a required value that is missing",
         {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED,
          const_cast<PWSTR>(u"Missing"), &smallOut, 0, nullptr, 0},
         STATUS_OBJECT_NAME_NOT_FOUND},
        {"a value of another type than the check asks",
         {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK,
          const_cast<PWSTR>(u"Small"), &smallOut, REG_SZ << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT,
          nullptr, 0},
         STATUS_OBJECT_TYPE_MISMATCH},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Each entry gets a table of its own with its own end mark, so the status belongs to that
        // entry alone.
        RTL_QUERY_REGISTRY_TABLE one[] = {r.entry, {}};
        EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE,
                                         u"\\Registry\\Machine\\Software\\Endpoint", one, nullptr,
                                         nullptr),
                  r.status);
    }
}

TEST_F(KernelRegistryTest, WritesUnderTheControlKeyCreateTheirLastKey) {
    // The system's keys, as a machine has them.
    plat::RegKey seeded;
    // Seeds the parent through the store itself, so that the writes below have only the last key
    // of their path to create.
    ASSERT_EQ(plat::ProcessRegistry().CreateKey(
                  nullptr,
                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories",
                  plat::RegistryView::Native, 0, seeded),
              plat::RegResult::Ok);
    const char16_t name[] = u"Line 1/2";
    ULONG display = 0;
    const char16_t* path = u"\\MediaCategories\\{6E7982E1-055C-4684-808A-6E481F5FA041}";
    // The path is relative to the Control key. This first write creates the braced key and the
    // next one finds it there.
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ,
                                    const_cast<char16_t*>(name), sizeof name),
              STATUS_SUCCESS);
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Display", REG_DWORD, &display, 4),
              STATUS_SUCCESS);
    // Here the parent is missing too, and the write must not build two levels.
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, u"\\NoSuchParent\\Child", u"V", REG_DWORD,
                                    &display, 4),
              STATUS_OBJECT_NAME_NOT_FOUND);

    struct Seen {
        std::vector<std::u16string> names;
        std::vector<ULONG> types;
    } seen;
    // An entry with a callback but no name is run once for each value of the key. The callback
    // gets the address of seen as its context, and returning success lets the query go on.
    RTL_QUERY_REGISTRY_TABLE all[] = {
        {[](PWSTR valueName, ULONG valueType, PVOID, ULONG, PVOID context, PVOID) {
             auto* s = static_cast<Seen*>(context);
             s->names.emplace_back(valueName);
             s->types.push_back(valueType);
             return STATUS_SUCCESS;
         },
         0, nullptr, nullptr, REG_NONE, nullptr, 0},
        {},
    };
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, path, all, &seen, nullptr),
              STATUS_SUCCESS);
    // Values come in the order they were written; sorted by name, Display would be first.
    EXPECT_EQ(seen.names, (std::vector<std::u16string>{u"Name", u"Display"}));
    EXPECT_EQ(seen.types, (std::vector<ULONG>{REG_SZ, REG_DWORD}));
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL | RTL_REGISTRY_OPTIONAL, u"\\Missing",
                                     all, &seen, nullptr),
              STATUS_SUCCESS);
}

TEST_F(KernelRegistryTest, FaultPlansFailOpensAndCreates) {
    HANDLE key = nullptr;
    // Opens and creates are counted apart. The first open fails, the first create succeeds, the
    // second create fails although its key exists, and the second open succeeds because its fault
    // is spent. With one shared count the first create would be call number 2 and fail.
    NtSim::ScopedFault open(NtSim::FaultSite::ZwOpenKey, NtSim::FaultPlan::Nth(1));
    NtSim::ScopedFault create(NtSim::FaultSite::ZwCreateKey, NtSim::FaultPlan::Nth(2));
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software", KEY_READ, &key),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software\\F", KEY_READ, &key, true), STATUS_SUCCESS);
    ZwClose(key);
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software\\F", KEY_READ, &key, true),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software", KEY_READ, &key), STATUS_SUCCESS);
    ZwClose(key);
}

TEST_F(KernelRegistryDeathTest, ARegistryCallAtDispatchLevelStopsTheRun) {
    // The statement runs in a child process, so the raised level ends with that process and is
    // never lowered here.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            HANDLE key;
            Open(u"\\Registry\\Machine\\Software", KEY_READ, &key);
        },
        "ZwOpenKey at DISPATCH_LEVEL");
}

} // namespace
