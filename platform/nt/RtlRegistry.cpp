/*
 * Reads and writes registry values for kernel callers on top of the process's registry store.
 * BaseKey turns a base code and a path into an open key for both entry points. A query then walks
 * the caller's table with a top key and a current key, which subkey entries move. Each value
 * found, or its entry's default, goes to Deliver, which calls the entry's routine or stores the
 * bytes straight into the caller's memory. The first failure ends the walk, and what earlier
 * entries delivered stays delivered.
 */
#include "platform/nt/RtlRegistry.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"
#include "platform/nt/Checks.h"
#include "platform/nt/Pool.h"

namespace {

using plat::RegistryView;
using plat::RegKey;
using plat::RegResult;

constexpr ULONG kStringTag = PoolTag("RtlQ");

plat::RegistryStore& Store() {
    return plat::ProcessRegistry();
}

bool IsString(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The key that relativeTo and path name; with create, its last component is made when missing.
NTSTATUS BaseKey(ULONG relativeTo, PCWSTR path, bool create, RegKey& key) {
    ULONG base = relativeTo & ~RTL_REGISTRY_OPTIONAL;
    // With this base, path is not a string but the key handle itself, so it must not be read as
    // text.
    if (base == RTL_REGISTRY_HANDLE)
        return nt::KeyOfHandle(const_cast<PWSTR>(path), key);
    const char16_t* prefix;
    switch (base) {
    case RTL_REGISTRY_ABSOLUTE:
        prefix = u"";
        break;
    case RTL_REGISTRY_SERVICES:
        prefix = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
        break;
    case RTL_REGISTRY_CONTROL:
        prefix = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control";
        break;
    case RTL_REGISTRY_WINDOWS_NT:
        prefix = u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion";
        break;
    case RTL_REGISTRY_DEVICEMAP:
        prefix = u"\\Registry\\Machine\\Hardware\\DeviceMap";
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    std::u16string full = prefix;
    std::u16string_view rest = plat::View(path);
    if (!full.empty() && !rest.empty() && rest[0] != u'\\')
        full += u'\\';
    full += rest;
    if (!create)
        return nt::RegistryStatus(Store().OpenKey(nullptr, full, RegistryView::Native, key));
    size_t end = full.find_last_not_of(u'\\');
    size_t separator = end == std::u16string::npos ? end : full.rfind(u'\\', end);
    if (separator != std::u16string::npos && separator > 0) {
        RegKey parent;
        RegResult r =
            Store().OpenKey(nullptr, full.substr(0, separator), RegistryView::Native, parent);
        if (r != RegResult::Ok)
            return nt::RegistryStatus(r);
    }
    return nt::RegistryStatus(Store().CreateKey(nullptr, full, RegistryView::Native, 0, key));
}

NTSTATUS StoreString(PUNICODE_STRING s, const BYTE* data, ULONG length) {
    // An odd last byte is dropped and one terminator is left out of Length: "ab" stored with its
    // terminator is 6 bytes, so text becomes 4 and needed 6.
    ULONG text = length / sizeof(WCHAR) * sizeof(WCHAR);
    if (text >= sizeof(WCHAR) && data[text - 1] == 0 && data[text - 2] == 0)
        text -= sizeof(WCHAR);
    ULONG needed = text + sizeof(WCHAR);
    // The lengths in a UNICODE_STRING are 16 bits wide; the casts below would cut a larger size.
    if (needed > 0xFFFF)
        return STATUS_BUFFER_TOO_SMALL;
    // A null Buffer asks for an allocation, which is then the caller's to free.
    if (!s->Buffer) {
        s->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, needed, kStringTag));
        if (!s->Buffer)
            return STATUS_INSUFFICIENT_RESOURCES;
        s->MaximumLength = static_cast<USHORT>(needed);
    } else if (needed > s->MaximumLength) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(s->Buffer, data, text);
    s->Buffer[text / sizeof(WCHAR)] = 0;
    s->Length = static_cast<USHORT>(text);
    return STATUS_SUCCESS;
}

NTSTATUS StoreDirect(PVOID destination, ULONG type, const BYTE* data, ULONG length) {
    if (IsString(type))
        return StoreString(static_cast<PUNICODE_STRING>(destination), data, length);
    // Data of up to 4 bytes goes in bare, without a header; a 2-byte value leaves the bytes after
    // it as they were.
    if (length <= sizeof(ULONG)) {
        std::memcpy(destination, data, length);
        return STATUS_SUCCESS;
    }
    // For longer data the caller states the room in the first 4 bytes of destination, which the
    // copy then overwrites. A negative number asks for bare data: -16 takes up to 16 bytes. A
    // positive one is the whole buffer, including an 8-byte header of length and type: 24 takes up
    // to 16 bytes of data.
    LONG size;
    std::memcpy(&size, destination, sizeof size);
    auto* out = static_cast<BYTE*>(destination);
    if (size < 0) {
        if (length > static_cast<ULONG>(-static_cast<LONGLONG>(size)))
            return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(out, data, length);
        return STATUS_SUCCESS;
    }
    if (static_cast<ULONGLONG>(length) + 2 * sizeof(ULONG) > static_cast<ULONG>(size))
        return STATUS_BUFFER_TOO_SMALL;
    ULONG header[2] = {length, type};
    std::memcpy(out, header, sizeof header);
    std::memcpy(out + sizeof header, data, length);
    return STATUS_SUCCESS;
}

NTSTATUS Deliver(const RTL_QUERY_REGISTRY_TABLE& entry, PWSTR name, ULONG type, const BYTE* data,
                 ULONG length, PVOID context) {
    if (entry.Flags & RTL_QUERY_REGISTRY_DIRECT) {
        // The expected type sits in the high bits of DefaultType; a mismatch returns before the
        // caller's memory is touched.
        if ((entry.Flags & RTL_QUERY_REGISTRY_TYPECHECK) &&
            (entry.DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) != type)
            return STATUS_OBJECT_TYPE_MISMATCH;
        return StoreDirect(entry.EntryContext, type, data, length);
    }
    if (!entry.QueryRoutine)
        return STATUS_INVALID_PARAMETER;
    if (type == REG_MULTI_SZ && !(entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND)) {
        // Each string of the list on its own, as a REG_SZ with its terminator.
        auto* text = reinterpret_cast<const WCHAR*>(data);
        size_t units = length / sizeof(WCHAR);
        // The units a, 0, b, c, 0, 0 give two calls, "a" with 4 bytes and "bc" with 6; an empty
        // list gives none.
        for (size_t i = 0; i < units && text[i] != 0;) {
            size_t n = plat::Utf16LengthBounded(text + i, units - i);
            std::u16string piece(text + i, n);
            NTSTATUS s = entry.QueryRoutine(name, REG_SZ, piece.data(),
                                            static_cast<ULONG>((n + 1) * sizeof(WCHAR)), context,
                                            entry.EntryContext);
            if (!NT_SUCCESS(s))
                return s;
            i += n + 1;
        }
        return STATUS_SUCCESS;
    }
    return entry.QueryRoutine(name, type, const_cast<BYTE*>(data), length, context,
                              entry.EntryContext);
}

// The default of an entry whose value is missing: its type and bytes.
NTSTATUS DeliverDefault(const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context) {
    ULONG type = entry.DefaultType;
    if (entry.Flags & RTL_QUERY_REGISTRY_TYPECHECK)
        type &= (1u << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) - 1;
    // Without a default the entry succeeds, with its routine not called and its destination
    // unchanged.
    if (type == REG_NONE)
        return STATUS_SUCCESS;
    ULONG length = entry.DefaultLength;
    auto* text = static_cast<const WCHAR*>(entry.DefaultData);
    // A zero length means the text is measured, terminator included: "ab" gives 6 bytes. A
    // REG_MULTI_SZ default must end in two zeros, where the scan stops: a, 0, b, 0, 0 stops at 3
    // units and gives 10 bytes.
    if (length == 0 && text && IsString(type)) {
        size_t units = 0;
        while (text[units] != 0 || (type == REG_MULTI_SZ && text[units + 1] != 0))
            ++units;
        length = static_cast<ULONG>((units + (type == REG_MULTI_SZ ? 2 : 1)) * sizeof(WCHAR));
    }
    RTL_QUERY_REGISTRY_TABLE plain = entry;
    // The expected type is a demand on stored values; with the flag left on, a default of another
    // type would be refused.
    plain.Flags &= ~RTL_QUERY_REGISTRY_TYPECHECK;
    return Deliver(plain, entry.Name, type, static_cast<const BYTE*>(entry.DefaultData), length,
                   context);
}

NTSTATUS DeliverAll(const RTL_QUERY_REGISTRY_TABLE& entry, const RegKey& key, PVOID context) {
    plat::RegistryValue value;
    DWORD index = 0;
    for (; Store().EnumValue(key, index, value) == RegResult::Ok; ++index) {
        NTSTATUS s = Deliver(entry, value.name.data(), value.type, value.data.data(),
                             static_cast<ULONG>(value.data.size()), context);
        if (!NT_SUCCESS(s))
            return s;
    }
    // After the loop index is the number of values delivered, so a required entry fails on a key
    // without values.
    if (index == 0 && (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable,
                                PVOID context, PVOID) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "RtlQueryRegistryValues", queryTable);
    RegKey top;
    // With the optional bit, any failure to open the key becomes success and the table is not
    // walked, so no defaults are delivered either.
    if (NTSTATUS s = BaseKey(relativeTo, path, false, top); !NT_SUCCESS(s))
        return (relativeTo & RTL_REGISTRY_OPTIONAL) ? STATUS_SUCCESS : s;
    RegKey current = top;
    // The table carries no count: it ends at the first entry with neither a routine nor a name.
    for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable; entry->QueryRoutine || entry->Name;
         ++entry) {
        if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY)
            current = top;
        if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) {
            RegKey sub;
            // Opened from top, not from current, so two subkey entries in a row name siblings and
            // not a nested path.
            RegResult r = Store().OpenKey(top, plat::View(entry->Name), RegistryView::Native, sub);
            if (r != RegResult::Ok) {
                if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED)
                    return nt::RegistryStatus(r);
                continue;
            }
            current = sub;
            if (entry->QueryRoutine) {
                RTL_QUERY_REGISTRY_TABLE all = *entry;
                all.Name = nullptr;
                if (NTSTATUS s = DeliverAll(all, current, context); !NT_SUCCESS(s))
                    return s;
            }
            continue;
        }
        if (entry->Flags & RTL_QUERY_REGISTRY_NOVALUE) {
            if (!entry->QueryRoutine)
                return STATUS_INVALID_PARAMETER;
            NTSTATUS s = entry->QueryRoutine(entry->Name, REG_NONE, nullptr, 0, context,
                                             entry->EntryContext);
            if (!NT_SUCCESS(s))
                return s;
            continue;
        }
        if (!entry->Name) {
            if (NTSTATUS s = DeliverAll(*entry, current, context); !NT_SUCCESS(s))
                return s;
            continue;
        }
        plat::RegistryValue value;
        NTSTATUS s;
        if (Store().QueryValue(current, plat::View(entry->Name), value) == RegResult::Ok) {
            s = Deliver(*entry, entry->Name, value.type, value.data.data(),
                        static_cast<ULONG>(value.data.size()), context);
            // Deletion waits for a successful delivery, so a value the caller had no room for is
            // still there to be read again.
            if (NT_SUCCESS(s) && (entry->Flags & RTL_QUERY_REGISTRY_DELETE))
                Store().DeleteValue(current, plat::View(entry->Name));
        } else if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        } else {
            s = DeliverDefault(*entry, context);
        }
        if (!NT_SUCCESS(s))
            return s;
    }
    return STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType,
                               PVOID valueData, ULONG valueLength) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "RtlWriteRegistryValue", path);
    RegKey key;
    // A missing last component of path is created here, and stays even when storing the value then
    // fails.
    if (NTSTATUS s = BaseKey(relativeTo, path, true, key); !NT_SUCCESS(s))
        return s;
    return nt::RegistryStatus(
        Store().SetValue(key, plat::View(valueName), valueType, valueData, valueLength));
}
