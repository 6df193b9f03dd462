/*
 * Keeps a process-wide list of resource tables, one per registered section, and answers lookups
 * from it. A ModuleResources object parses its module's section and adds the table, and its
 * destructor takes the table out again. Lookups translate the module handle to its image first,
 * then take the registry lock and compare case-folded keys. The handle they return is the address
 * of an entry in the table, and LoadResource and SizeofResource check that it belongs to the
 * module's table before they read through it.
 */
#include "platform/win32/Resources.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/base/Utf16.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"
#include "platform/win32/ResourceSection.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <list>
#include <memory>
#include <mutex>

struct HRSRC__ {
    plat::ResourceKey type; // names case folded
    plat::ResourceKey name;
    std::span<const BYTE> data;
};

namespace {

struct Table {
    const void* image; // the module's link map
    const BYTE* begin; // its resource section
    // A list, because handles given to callers are addresses of its elements and must stay the
    // same while the table exists.
    std::list<HRSRC__> entries;

    // Compares addresses only and never reads through the handle, so a stale or foreign one can be
    // tested.
    bool Holds(const HRSRC__* resource) const {
        for (const HRSRC__& e : entries)
            if (&e == resource)
                return true;
        return false;
    }
};

struct Registry {
    std::mutex lock;
    std::list<Table> tables;

    // The pointer is good only while the lock is held, since unloading a module removes its table.
    Table* Find(const void* image) {
        for (Table& t : tables)
            if (t.image == image)
                return &t;
        return nullptr;
    }
};

// Created at first use, so modules can register during static initialization, and never destroyed,
// so a ModuleResources destructor that runs at process exit still finds the lock and the list.
Registry& TheRegistry() {
    static Registry& registry = *new Registry;
    return registry;
}

plat::UserFaultSite loadSite("LoadResource");
plat::UserFaultSite lockSite("LockResource");

// Folds unit by unit. Stored and wanted keys both pass through here, which is what lets operator==
// compare the texts exactly.
plat::ResourceKey Folded(plat::ResourceKey key) {
    for (auto& c : key.name)
        c = plat::Utf16FoldCase(c);
    return key;
}

// The key a caller passes: an integer, "#" and decimal digits, or a name (folded).
plat::ResourceKey KeyOf(LPCWSTR key) {
    plat::ResourceKey k;
    if (IS_INTRESOURCE(key)) {
        k.id = WORD(reinterpret_cast<ULONG_PTR>(key));
        return k;
    }
    std::u16string_view text = plat::View(key);
    // "#102" gives ID 102, the same key as MAKEINTRESOURCEW(102). "#0", "#12a" and "#70000" are
    // not valid IDs and are looked up as names. The loop ends once the ID exceeds 65535, so the
    // multiplication cannot overflow.
    if (text.size() > 1 && text[0] == u'#') {
        DWORD id = 0;
        size_t i = 1;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && id <= 0xFFFF; ++i)
            id = id * 10 + DWORD(text[i] - u'0');
        if (i == text.size() && id > 0 && id <= 0xFFFF) {
            k.id = WORD(id);
            return k;
        }
    }
    k.name = std::u16string(text);
    return Folded(std::move(k));
}

bool operator==(const plat::ResourceKey& a, const plat::ResourceKey& b) {
    return a.id == b.id && a.name == b.name;
}

// The text by which the LoadResource fault site knows a resource; a name comes out in its folded
// form.
std::u16string KeyText(const plat::ResourceKey& key) {
    if (key.id == 0)
        return key.name;
    return u"#" + plat::Utf8ToUtf16(std::to_string(key.id));
}

// The table of a module's image, or null with ERROR_RESOURCE_DATA_NOT_FOUND; registry lock
// held. The image is found before the lock is taken: loading and unloading a module take the
// module lock, then this one (its section registers itself).
Table* TableOf(Registry& registry, const void* image) {
    Table* table = image ? registry.Find(image) : nullptr;
    if (!table)
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return table;
}

// The resource if it is one of the module's; registry lock held.
const HRSRC__* Resolve(Registry& registry, const void* image, HRSRC resource) {
    Table* table = TableOf(registry, image);
    if (!table)
        return nullptr;
    // The order matters: nothing may read the entry until Holds has found it in the table.
    if (!resource || !table->Holds(resource)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return resource;
}

} // namespace

namespace {

// The resource, or null with its error; registry lock held.
HRSRC__* FindLocked(Registry& registry, const void* image, LPCWSTR name, LPCWSTR type) {
    // KeyOf would take a null pointer for the integer 0, which marks a named key, so null is
    // refused before it gets there.
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Table* table = TableOf(registry, image);
    if (!table)
        return nullptr;
    plat::ResourceKey wantedName = KeyOf(name);
    plat::ResourceKey wantedType = KeyOf(type);
    // Separates the two errors: if the table has the type but not the name, the name is reported
    // missing, otherwise the type.
    bool typeFound = false;
    for (HRSRC__& e : table->entries) {
        if (!(e.type == wantedType))
            continue;
        typeFound = true;
        if (e.name == wantedName)
            return &e;
    }
    SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

} // namespace

// The handle stays valid after the lock is released, until the module's table is removed.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const void* image = plat::ModuleImage(module);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return FindLocked(registry, image, name, type);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    std::u16string name;
    const BYTE* data = nullptr;
    const void* image = plat::ModuleImage(module);
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        const HRSRC__* r = Resolve(registry, image, resource);
        if (!r)
            return nullptr;
        // Name and address are copied out under the lock, so the fault site below is asked without
        // holding it.
        name = KeyText(r->name);
        data = r->data.data();
    }
    if (loadSite.Fails(name)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return const_cast<BYTE*>(data);
}

LPVOID LockResource(HGLOBAL data) {
    if (!data || lockSite.Fails())
        return nullptr;
    return data;
}

// An entry without bytes also gives 0, but then this function leaves the last error alone.
DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const void* image = plat::ModuleImage(module);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const HRSRC__* r = Resolve(registry, image, resource);
    return r ? DWORD(r->data.size()) : 0;
}

// Gives a view into the module image, not a copy, so the caller must keep the module loaded during
// the call and for as long as it uses image.png.
bool plat::FindImageResource(HMODULE module, LPCWSTR name, LPCWSTR type, ImageResource& image) {
    HRSRC resource = FindResourceW(module, name, type);
    if (!resource)
        return false;
    std::span<const BYTE> data = resource->data;
    // Four bytes are the two hot spot words; a resource of exactly that size passes with an empty
    // png.
    if (data.size() < 4) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    WORD hotSpot[2];
    std::memcpy(hotSpot, data.data(), sizeof hotSpot);
    image.hotSpotX = hotSpot[0];
    image.hotSpotY = hotSpot[1];
    image.png = data.subspan(4);
    return true;
}

bool plat::CopyResource(HMODULE module, LPCWSTR name, LPCWSTR type, std::vector<BYTE>& bytes) {
    const void* image = ModuleImage(module);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const HRSRC__* resource = FindLocked(registry, image, name, type);
    if (!resource)
        return false;
    // Copied with the lock still held: an unloading module has to take the same lock to remove its
    // table, so it waits until the copy is done.
    bytes.assign(resource->data.begin(), resource->data.end());
    return true;
}

// Finds the image from the address of the section itself. On failure it reports to stderr and
// registers nothing, so later lookups in the module find no table.
plat::ModuleResources::ModuleResources(const BYTE* begin, const BYTE* end) : begin_(begin) {
    std::vector<ResourceEntry> entries;
    Dl_info info{};
    link_map* image = nullptr;
    if (!dladdr1(begin, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) || !image ||
        !ParseResourceSection({begin, end}, entries)) {
        std::fprintf(stderr, "resources of %s: not registered, the section is malformed\n",
                     info.dli_fname ? info.dli_fname : "a module");
        return;
    }
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // The table is added and filled under one lock, so no lookup sees it half full.
    Table& table = registry.tables.emplace_back(Table{image, begin, {}});
    for (ResourceEntry& e : entries)
        table.entries.push_back({Folded(std::move(e.type)), Folded(std::move(e.name)), e.data});
}

plat::ModuleResources::~ModuleResources() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Matches by section address, which the object knows even if the constructor gave up early; in
    // that case no table matches and nothing is removed.
    registry.tables.remove_if([&](const Table& t) { return t.begin == begin_; });
}
