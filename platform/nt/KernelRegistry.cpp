/*
 * Turns the kernel's registry calls into operations on the process-wide registry store. Opening or
 * creating resolves object attributes to a base key and a path, asks the store for the key, and
 * wraps it with the caller's rights in a reference-counted object behind a kernel handle. Later
 * calls go from the handle back to that object and check its rights before they touch the store.
 * Queries and enumeration build the whole variable-length record in a local vector first, then one
 * shared routine applies the caller's buffer size. Store results become NTSTATUS values in a
 * single mapping.
 */
#include "platform/nt/KernelRegistry.h"

#include "platform/base/RegistryProcess.h"
#include "platform/nt/Checks.h"
#include "platform/nt/FaultSites.h"
#include "platform/nt/ObjectRef.h"

#include <vector>

namespace {

using plat::RegKey;
using plat::RegResult;

// What a key handle refers to: the store's key plus the rights fixed when the handle was made. The
// rights belong to the handle, so two handles to one key can differ in what they allow.
struct KeyObject : plat::Object {
    static const plat::ObjectType kType;
    KeyObject(RegKey k, ACCESS_MASK g) : plat::Object(kType), key(std::move(k)), granted(g) {}
    RegKey key;
    ACCESS_MASK granted;
};
const plat::ObjectType KeyObject::kType{"Key"};

plat::RegistryStore& Store() {
    return plat::ProcessRegistry();
}

// Length counts bytes, hence the division: a Length of 8 gives 4 characters, and no terminator is
// needed. The view borrows the caller's buffer. A null string or buffer gives an empty view, which
// the value calls pass on as the default value's name.
std::u16string_view Text(PCUNICODE_STRING s) {
    if (!s || !s->Buffer)
        return {};
    return std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR));
}

// A handle that yields no KeyObject is invalid. All bits in needed must be granted, not just one
// of them; needed = 0 passes for every key handle and so checks only the handle's type.
NTSTATUS KeyFor(HANDLE handle, ACCESS_MASK needed, plat::Ref<KeyObject>& out) {
    out = plat::RefAs<KeyObject>(nt::ReferenceKernelHandle(handle));
    if (!out)
        return STATUS_INVALID_HANDLE;
    return (out->granted & needed) == needed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

// The base key and path of object attributes: a path relative to RootDirectory, or a rooted
// kernel path.
NTSTATUS Resolve(POBJECT_ATTRIBUTES attributes, RegKey& base, std::u16string& path) {
    if (!attributes || !attributes->ObjectName)
        return STATUS_INVALID_PARAMETER;
    path.assign(Text(attributes->ObjectName));
    // Any key handle serves as a root whatever its rights, since 0 is asked of it. The path is
    // then not checked for a leading backslash; that rule applies only without a root, where a
    // null base tells the store that the path is rooted.
    if (attributes->RootDirectory) {
        plat::Ref<KeyObject> root;
        if (NTSTATUS s = KeyFor(attributes->RootDirectory, 0, root); !NT_SUCCESS(s))
            return s;
        base = root->key;
        return STATUS_SUCCESS;
    }
    base = nullptr;
    return path.empty() || path[0] != u'\\' ? STATUS_OBJECT_PATH_SYNTAX_BAD : STATUS_SUCCESS;
}

// Rights are mapped once, here, so KeyFor compares plain bits later. *keyHandle is written only on
// success.
NTSTATUS Insert(RegKey key, ACCESS_MASK desired, PHANDLE keyHandle) {
    auto object = plat::MakeRef<KeyObject>(std::move(key), plat::MapRegistryAccess(desired));
    HANDLE handle = nt::InsertKernelHandle(*object);
    if (!handle)
        return STATUS_INSUFFICIENT_RESOURCES;
    *keyHandle = handle;
    return STATUS_SUCCESS;
}

// Hands a record to the caller by the size protocol.
NTSTATUS Deliver(const std::vector<BYTE>& record, size_t fixedPart, PVOID buffer, ULONG length,
                 PULONG resultLength) {
    // The needed size is stored before the length checks, so a caller can probe with length 0 and
    // then allocate. For a partial record with 4 data bytes the fixed part is 12 and the record
    // 16: length 8 is too small and writes nothing to the buffer, 12 to 15 get the 12-byte header
    // with an overflow status, and 16 gets everything.
    if (resultLength)
        *resultLength = static_cast<ULONG>(record.size());
    if (length < fixedPart)
        return STATUS_BUFFER_TOO_SMALL;
    if (length < record.size()) {
        std::memcpy(buffer, record.data(), fixedPart);
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, record.data(), record.size());
    return STATUS_SUCCESS;
}

// Views the start of the record as its structure. Call it only after the vector has its final
// size, because another assign could move the bytes and leave the pointer dangling.
template <class Record>
Record* Header(std::vector<BYTE>& record) {
    return reinterpret_cast<Record*>(record.data());
}

// Copies the characters without a terminator; readers rely on NameLength. The record must already
// have room for them at offset.
void PutName(std::vector<BYTE>& record, size_t offset, std::u16string_view name) {
    std::memcpy(record.data() + offset, name.data(), name.size() * sizeof(WCHAR));
}

ULONG Bytes(std::u16string_view name) {
    return static_cast<ULONG>(name.size() * sizeof(WCHAR));
}

} // namespace

namespace nt {

// Several store results share one status, so callers cannot tell a missing key from a missing
// path, or a key with sub-keys from a protected one.
NTSTATUS RegistryStatus(RegResult result) {
    switch (result) {
    case RegResult::Ok:
        return STATUS_SUCCESS;
    case RegResult::NotFound:
    case RegResult::PathNotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case RegResult::KeyDeleted:
        return STATUS_KEY_DELETED;
    case RegResult::BadPath:
    case RegResult::NameTooLong:
        return STATUS_OBJECT_NAME_INVALID;
    case RegResult::HasSubKeys:
    case RegResult::Protected:
        return STATUS_ACCESS_DENIED;
    case RegResult::ChildMustBeVolatile:
        return STATUS_CHILD_MUST_BE_VOLATILE;
    case RegResult::NoMoreItems:
        return STATUS_NO_MORE_ENTRIES;
    }
    // Reached by a result that no case lists.
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS KeyOfHandle(HANDLE keyHandle, RegKey& key) {
    plat::Ref<KeyObject> object;
    if (NTSTATUS s = KeyFor(keyHandle, 0, object); !NT_SUCCESS(s))
        return s;
    key = object->key;
    return STATUS_SUCCESS;
}

// With create set, makes a non-volatile key, and does so without the parent check of ZwCreateKey.
// The path is resolved from a null base, so it must be rooted.
NTSTATUS OpenKeyHandle(const std::u16string& path, ACCESS_MASK access, bool create,
                       PHANDLE keyHandle) {
    RegKey key;
    RegResult r = create ? Store().CreateKey(nullptr, path, plat::RegistryView::Native, 0, key)
                         : Store().OpenKey(nullptr, path, plat::RegistryView::Native, key);
    if (r != RegResult::Ok)
        return RegistryStatus(r);
    return Insert(std::move(key), access, keyHandle);
}

} // namespace nt

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                   POBJECT_ATTRIBUTES objectAttributes) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwOpenKey", objectAttributes);
    // An injected failure returns before the attributes are read or the store is touched, with the
    // same status as running out of handles in Insert.
    if (NtSim::ShouldFail(NtSim::FaultSite::ZwOpenKey))
        return STATUS_INSUFFICIENT_RESOURCES;
    RegKey base;
    std::u16string path;
    if (NTSTATUS s = Resolve(objectAttributes, base, path); !NT_SUCCESS(s))
        return s;
    RegKey key;
    if (RegResult r = Store().OpenKey(base, path, plat::RegistryView::Native, key);
        r != RegResult::Ok)
        return nt::RegistryStatus(r);
    return Insert(std::move(key), desiredAccess, keyHandle);
}

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                     POBJECT_ATTRIBUTES objectAttributes, ULONG, PUNICODE_STRING,
                     ULONG createOptions, PULONG disposition) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwCreateKey", objectAttributes);
    if (NtSim::ShouldFail(NtSim::FaultSite::ZwCreateKey))
        return STATUS_INSUFFICIENT_RESOURCES;
    RegKey base;
    std::u16string path;
    if (NTSTATUS s = Resolve(objectAttributes, base, path); !NT_SUCCESS(s))
        return s;
    // Only the last component may be created: the keys before it must exist.
    size_t end = path.find_last_not_of(u'\\');
    // Trailing backslashes are skipped first, so "\Registry\Machine\Foo\" gives the separator
    // before Foo and the parent "\Registry\Machine". A bare "Foo" has no separator: its parent is
    // the base key, already open. A separator at 0 leaves no parent path to open.
    size_t separator = end == std::u16string::npos ? std::u16string::npos : path.rfind(u'\\', end);
    if (separator != std::u16string::npos && separator > 0) {
        RegKey parent;
        RegResult r =
            Store().OpenKey(base, path.substr(0, separator), plat::RegistryView::Native, parent);
        if (r != RegResult::Ok)
            return nt::RegistryStatus(r);
    }
    RegKey key;
    bool created = false;
    // Only the volatile bit reaches the store; other create options are dropped, as are the title
    // index and class.
    RegResult r = Store().CreateKey(base, path, plat::RegistryView::Native,
                                    createOptions & REG_OPTION_VOLATILE, key, &created);
    if (r != RegResult::Ok)
        return nt::RegistryStatus(r);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return Insert(std::move(key), desiredAccess, keyHandle);
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey", keyHandle);
    plat::Ref<KeyObject> key;
    if (NTSTATUS s = KeyFor(keyHandle, KEY_QUERY_VALUE, key); !NT_SUCCESS(s))
        return s;
    plat::RegistryValue value;
    if (RegResult r = Store().QueryValue(key->key, Text(valueName), value); r != RegResult::Ok)
        return nt::RegistryStatus(r);
    // The name reported is the store's own, not the caller's valueName. It is a view into value,
    // which must outlive the record's building.
    std::u16string_view name = value.name;
    auto dataLength = static_cast<ULONG>(value.data.size());
    std::vector<BYTE> record;
    size_t fixed;
    switch (keyValueInformationClass) {
    case KeyValueBasicInformation: {
        // The fixed part ends where the name starts. Using sizeof instead would count Name[1] and
        // padding, and refuse buffers that do hold the header.
        fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        // Zero filling also sets the fields not assigned below, such as TitleIndex.
        record.assign(fixed + Bytes(name), 0);
        auto* h = Header<KEY_VALUE_BASIC_INFORMATION>(record);
        h->Type = value.type;
        h->NameLength = Bytes(name);
        PutName(record, fixed, name);
        break;
    }
    case KeyValueFullInformation: {
        fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // Rounds the end of the name up to a multiple of 8. With the header's 20 bytes and a
        // 4-character name, 20 + 8 = 28 becomes 32; the gap stays zero.
        size_t dataOffset = (fixed + Bytes(name) + 7) / 8 * 8;
        record.assign(dataOffset + dataLength, 0);
        auto* h = Header<KEY_VALUE_FULL_INFORMATION>(record);
        h->Type = value.type;
        h->DataOffset = static_cast<ULONG>(dataOffset);
        h->DataLength = dataLength;
        h->NameLength = Bytes(name);
        PutName(record, fixed, name);
        std::memcpy(record.data() + dataOffset, value.data.data(), dataLength);
        break;
    }
    case KeyValuePartialInformation: {
        fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        record.assign(fixed + dataLength, 0);
        auto* h = Header<KEY_VALUE_PARTIAL_INFORMATION>(record);
        h->Type = value.type;
        h->DataLength = dataLength;
        std::memcpy(record.data() + fixed, value.data.data(), dataLength);
        break;
    }
    default:
        // The class is checked after the lookup, so a missing value is reported as not found even
        // when the class is unknown too.
        return STATUS_INVALID_PARAMETER;
    }
    return Deliver(record, fixed, keyValueInformation, length, resultLength);
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data,
                       ULONG dataSize) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwSetValueKey", keyHandle);
    plat::Ref<KeyObject> key;
    if (NTSTATUS s = KeyFor(keyHandle, KEY_SET_VALUE, key); !NT_SUCCESS(s))
        return s;
    // Null data is allowed with size 0, which stores an empty value.
    if (!data && dataSize)
        return STATUS_INVALID_PARAMETER;
    return nt::RegistryStatus(Store().SetValue(key->key, Text(valueName), type, data, dataSize));
}

NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwEnumerateKey", keyHandle);
    plat::Ref<KeyObject> key;
    if (NTSTATUS s = KeyFor(keyHandle, KEY_ENUMERATE_SUB_KEYS, key); !NT_SUCCESS(s))
        return s;
    std::u16string name;
    ULONGLONG lastWrite = 0;
    if (RegResult r = Store().EnumKey(key->key, index, name, &lastWrite); r != RegResult::Ok)
        return nt::RegistryStatus(r);
    std::vector<BYTE> record;
    size_t fixed;
    switch (keyInformationClass) {
    case KeyBasicInformation: {
        fixed = offsetof(KEY_BASIC_INFORMATION, Name);
        record.assign(fixed + Bytes(name), 0);
        auto* h = Header<KEY_BASIC_INFORMATION>(record);
        h->LastWriteTime.QuadPart = static_cast<LONGLONG>(lastWrite);
        h->NameLength = Bytes(name);
        break;
    }
    case KeyNodeInformation: {
        fixed = offsetof(KEY_NODE_INFORMATION, Name);
        record.assign(fixed + Bytes(name), 0);
        auto* h = Header<KEY_NODE_INFORMATION>(record);
        h->LastWriteTime.QuadPart = static_cast<LONGLONG>(lastWrite);
        // Points just past the name: a 3-character name after the 24-byte header gives 24 + 6 =
        // 30. ClassLength stays 0 from the zero fill.
        h->ClassOffset = static_cast<ULONG>(fixed + Bytes(name));
        h->NameLength = Bytes(name);
        break;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
    // Both classes set fixed to their Name offset, so one copy after the switch serves them.
    PutName(record, fixed, name);
    return Deliver(record, fixed, keyInformation, length, resultLength);
}
