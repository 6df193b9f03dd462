/*
 * Keeps one process-wide table of device interfaces, guarded by a single mutex, and looks entries
 * up by their symbolic link. Registration builds the link from the device's instance path, class
 * and reference string and adds a disabled entry; the link must then be enabled before
 * ResolveDeviceInterface accepts it. Entries are never removed: when a device goes away they are
 * disabled and may lose their device, and registering the same link again finds the old entry and
 * gives it the new device. Results leave as copies, and the pool buffers for them are allocated
 * after the lock is released.
 */
#include "platform/nt/DeviceInterface.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"
#include "platform/nt/Checks.h"
#include "platform/nt/Pnp.h"
#include "platform/nt/Pool.h"

#include <cstdio>
#include <mutex>

namespace {

constexpr ULONG kLinkTag = PoolTag("DvIf");
constexpr char16_t kDeviceClasses[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\";

// The link identifies an entry; there is one per link, compared without regard to case. pdo is
// null once the device has been forgotten.
struct Interface {
    GUID classGuid;
    plat::Ref<DEVICE_OBJECT> pdo;
    std::u16string link; // "\??\..."
    std::u16string referenceString;
    bool enabled = false;
};

struct Interfaces {
    std::mutex lock;
    std::vector<Interface> all;
};

Interfaces& State() {
    // Allocated once and never freed, so the table stays usable while static objects are being
    // destroyed.
    static Interfaces& s = *new Interfaces;
    return s;
}

// The link's text after its prefix ("\??\" or "\\?\"), or empty when it has neither.
std::u16string_view AfterPrefix(std::u16string_view link) {
    if (link.size() > 4 && (link.substr(0, 4) == u"\\??\\" || link.substr(0, 4) == u"\\\\?\\"))
        return link.substr(4);
    return {};
}

// The caller must hold the lock and keep it while using the result: the pointer goes into the
// vector, and a later registration may move its elements. Only the text after the prefix is
// compared, so both prefixes find the same entry, and a link with neither finds none.
Interface* FindLocked(Interfaces& s, std::u16string_view link) {
    std::u16string_view key = AfterPrefix(link);
    if (key.empty())
        return nullptr;
    for (Interface& i : s.all)
        if (plat::Utf16EqualNoCase(AfterPrefix(i.link), key))
            return &i;
    return nullptr;
}

// Length counts bytes, so 8 bytes give 4 characters, and no terminator is needed. A null string or
// null buffer reads as empty.
std::u16string_view Text(PCUNICODE_STRING s) {
    return s && s->Buffer ? std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR))
                          : std::u16string_view();
}

// "...\DeviceClasses\{class}\##?#<instance>#{class}\#<reference>".
std::u16string InterfaceKeyPath(const Interface& i) {
    std::u16string_view link = i.link;
    std::u16string_view name = AfterPrefix(link);
    size_t slash = name.find(u'\\');
    std::u16string path = kDeviceClasses + nt::GuidText(i.classGuid, true) + u"\\##?#";
    path += name.substr(0, slash);
    path += u"\\#" + i.referenceString;
    return path;
}

NTSTATUS AllocateLink(const std::u16string& link, PUNICODE_STRING out) {
    // The terminator is copied and counted in MaximumLength but not in Length: a link of 10
    // characters takes 22 bytes, with Length 20 and MaximumLength 22. When the allocation fails,
    // out is left untouched.
    size_t bytes = (link.size() + 1) * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kLinkTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, link.c_str(), bytes);
    out->Buffer = buffer;
    out->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    out->MaximumLength = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

} // namespace

namespace nt {

std::u16string GuidText(const GUID& g, bool lowerCase) {
    // The text is 38 characters, braces and hyphens included, so it fits with its terminator.
    char text[40];
    std::snprintf(text, sizeof text,
                  lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                            : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return plat::Utf8ToUtf16(text);
}

void DisableDeviceInterfaces(PDEVICE_OBJECT pdo, bool forget) {
    Interfaces& s = State();
    std::lock_guard lock(s.lock);
    // Goes through the whole table, since one device may have interfaces of several classes or
    // reference strings.
    for (Interface& i : s.all)
        if (i.pdo.Get() == pdo) {
            i.enabled = false;
            if (forget)
                i.pdo = nullptr;
        }
}

} // namespace nt

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject,
                                   const GUID* interfaceClassGuid, PUNICODE_STRING referenceString,
                                   PUNICODE_STRING symbolicLinkName) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoRegisterDeviceInterface", physicalDeviceObject);
    if (!physicalDeviceObject->Node)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string instance = NtSim::DeviceInstancePath(physicalDeviceObject);
    // InterfaceKeyPath relies on this replacement: it takes the first backslash after the prefix
    // for the start of the reference string.
    for (char16_t& c : instance)
        if (c == u'\\')
            c = u'#';
    Interface entry;
    entry.classGuid = *interfaceClassGuid;
    entry.pdo = plat::Ref<DEVICE_OBJECT>(physicalDeviceObject);
    entry.referenceString.assign(Text(referenceString));
    entry.link = u"\\??\\" + instance + u"#" + nt::GuidText(*interfaceClassGuid, true);
    if (!entry.referenceString.empty())
        entry.link += u"\\" + entry.referenceString;
    // Copied because entry may be moved into the table below, while the caller's buffer is filled
    // only after the lock is released.
    std::u16string link = entry.link;
    {
        Interfaces& s = State();
        std::lock_guard lock(s.lock);
        if (Interface* known = FindLocked(s, entry.link)) {
            // A link registered before only changes its device; its enabled state and registry key
            // stay as they are.
            known->pdo = entry.pdo;
        } else {
            plat::RegKey key;
            plat::RegistryStore& store = plat::ProcessRegistry();
            // The key path must be built before entry is moved from. The outcome of the registry
            // writes does not change the status returned. The value's size includes the
            // terminator.
            if (store.CreateKey(nullptr, InterfaceKeyPath(entry), plat::RegistryView::Native, 0,
                                key) == plat::RegResult::Ok)
                store.SetValue(key, u"SymbolicLink", REG_SZ, entry.link.c_str(),
                               (entry.link.size() + 1) * sizeof(WCHAR));
            s.all.push_back(std::move(entry));
        }
    }
    return AllocateLink(link, symbolicLinkName);
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoSetDeviceInterfaceState", symbolicLinkName);
    Interfaces& s = State();
    std::lock_guard lock(s.lock);
    Interface* i = FindLocked(s, Text(symbolicLinkName));
    if (!i)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (enable) {
        if (i->enabled)
            return STATUS_OBJECT_NAME_EXISTS;
        i->enabled = true;
        return STATUS_SUCCESS;
    }
    if (!i->enabled)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    i->enabled = false;
    return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceInterfaces(const GUID* interfaceClassGuid, PDEVICE_OBJECT physicalDeviceObject,
                               ULONG flags, PWSTR* symbolicLinkList) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceInterfaces", interfaceClassGuid);
    std::u16string list;
    {
        Interfaces& s = State();
        std::lock_guard lock(s.lock);
        for (const Interface& i : s.all) {
            // Skips an entry of another class, of another device when one was given, or a disabled
            // one unless the flag asks for those too.
            if (i.classGuid != *interfaceClassGuid ||
                (physicalDeviceObject && i.pdo.Get() != physicalDeviceObject) ||
                (!i.enabled && !(flags & DEVICE_INTERFACE_INCLUDE_NONACTIVE)))
                continue;
            // Each link gets its own terminator and the list one more at the end: links "A" and
            // "BC" give A, 0, B, C, 0, 0, which is 6 characters or 12 bytes. With no match the
            // list is a single null character, and the call still succeeds.
            list += i.link;
            list += u'\0';
        }
    }
    list += u'\0';
    size_t bytes = list.size() * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kLinkTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Copied by byte count, since the text contains null characters.
    std::memcpy(buffer, list.data(), bytes);
    *symbolicLinkList = buffer;
    return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName,
                                          ACCESS_MASK desiredAccess, PHANDLE deviceInterfaceKey) {
    nt::RequireIrqlAtMost(PASSIVE_LEVEL, "IoOpenDeviceInterfaceRegistryKey", symbolicLinkName);
    std::u16string path;
    {
        Interfaces& s = State();
        std::lock_guard lock(s.lock);
        Interface* i = FindLocked(s, Text(symbolicLinkName));
        if (!i)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // The path is built under the lock, but the key is opened after it is released. The
        // enabled state is not looked at, so a disabled interface's key can be opened too.
        path = InterfaceKeyPath(*i) + u"\\Device Parameters";
    }
    return nt::OpenKeyHandle(path, desiredAccess, true, deviceInterfaceKey);
}

namespace NtSim {

std::optional<ResolvedInterface> ResolveDeviceInterface(std::u16string_view path) {
    Interfaces& s = State();
    std::lock_guard lock(s.lock);
    Interface* i = FindLocked(s, path);
    if (!i || !i->enabled)
        return std::nullopt;
    // The result carries its own Ref and string, so the caller does not depend on the table entry
    // once the lock is gone.
    return ResolvedInterface{i->pdo, i->referenceString};
}

std::vector<std::u16string> EnabledDeviceInterfaces(const GUID& interfaceClassGuid) {
    Interfaces& s = State();
    std::lock_guard lock(s.lock);
    std::vector<std::u16string> links;
    for (const Interface& i : s.all)
        if (i.enabled && i.classGuid == interfaceClassGuid)
            links.push_back(i.link);
    return links;
}

} // namespace NtSim
