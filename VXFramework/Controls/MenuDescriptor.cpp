#include "VXFramework/Controls/MenuDescriptor.h"

#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

namespace VX {

namespace {

using Text = LMenuDescriptor::Text;
using View = std::u16string_view;

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

View ViewOf(const Text& text) {
    return View(text.c_str(), text.GetLength());
}

// What an entry makes: an item with a command, a separator or an item opening a sub-menu.
enum class EntryKind { kCommand, kSeparator, kSubMenu };

// An entry as its key gives it, before its level's indices are checked: views into the key and a
// pointer to the value, which the caller's entries keep alive while the build runs.
struct KeyedEntry {
    int index = -1;
    EntryKind kind = EntryKind::kCommand;
    // The command, or the name of the sub-menu opened (without its trailing ".").
    View name;
    const Text* key = nullptr;
    const Text* value = nullptr;
};

// Reads a key in place, as its parts split at "." give it (consecutive dots give empty parts, a
// trailing dot no empty last part): the level's name (empty for the top level, whose first part
// starts with a digit) and the entry. False for a key the builder skips: fewer than two parts or
// an empty first part.
bool ReadKey(const Text& key, View& level, KeyedEntry& out) {
    const View text = ViewOf(key);
    const std::size_t firstDot = text.find(u'.');
    if (firstDot == View::npos || firstDot == 0 || firstDot + 1 == text.size())
        return false;
    const std::size_t secondDot = text.find(u'.', firstDot + 1);
    const bool topLevel = IsDigit(text[0]);
    level = topLevel ? View() : text.substr(0, firstDot);
    // The index part ends at a "." or the key's end, where reading a number stops.
    out.index = _wtoi(topLevel ? key.c_str() : key.c_str() + firstDot + 1);
    // The name is the part after the index, when the key has it.
    std::size_t nameStart = View::npos;
    if (topLevel)
        nameStart = firstDot + 1;
    else if (secondDot != View::npos && secondDot + 1 < text.size())
        nameStart = secondDot + 1;
    if (nameStart != View::npos)
        out.name = text.substr(nameStart, text.find(u'.', nameStart) - nameStart);
    if (text.back() == u'.')
        out.kind = EntryKind::kSubMenu;
    else if (out.name == View(u"-"))
        out.kind = EntryKind::kSeparator;
    return true;
}

} // namespace

// One level of a build: its entries as their keys give them, then the accepted ones with their
// texts, read from the values once however often the level is built.
struct LMenuDescriptor::BuildLevelData {
    struct Entry {
        EntryKind kind = EntryKind::kCommand;
        Text command;
        Text label;
        Text status;
        // The level of a sub-menu entry; null when no key names that sub-menu.
        BuildLevelData* subMenu = nullptr;
    };

    std::vector<KeyedEntry> keyed;
    std::vector<Entry> entries;
    // The level is being built further up: naming it again would be a cycle.
    bool open = false;
};

struct LMenuDescriptor::BuildState {
    ULONG limit = 0;
    ULONG depth = 0;
    ULONG itemsAdded = 0;
};

namespace {

ULONG& BuildItemLimit() {
    static ULONG limit = LMenuDescriptor::kMaxBuildItems;
    return limit;
}

} // namespace

void LMenuDescriptor::SetBuildItemLimit(ULONG limit) {
    BuildItemLimit() = std::min(limit, kMaxBuildItems);
}

ULONG LMenuDescriptor::GetBuildItemLimit() {
    return BuildItemLimit();
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Create() {
    return RCPtr<LMenuDescriptor>(new LMenuDescriptor);
}

LMenuDescriptor::~LMenuDescriptor() = default;

HRESULT LMenuDescriptor::InsertItem(ULONG index, const RCPtr<LMenuItemDescriptor>& item) {
    LONG result = items.InsertItem(index, item);
    if (result >= 0 && item)
        item->SetParent(this);
    return result;
}

HRESULT LMenuDescriptor::InsertNewItem(ULONG index, const Text& label, const Text& command,
                                       bool enabled, bool checked) {
    return InsertItem(index, LMenuItemDescriptor::Create(label, command, enabled, checked));
}

HRESULT LMenuDescriptor::InsertSeparator(ULONG index) {
    return InsertItem(index, LMenuItemDescriptor::CreateSeparator());
}

void LMenuDescriptor::SetParent(LMenuDescriptor* newParent) {
    if (parent.Get() == newParent)
        return;
    // The new parent's count goes up before its internal count, and the old parent's internal
    // count goes down before its count: a release never sees only internal references left
    // while an outside holder remains.
    RCPtr<LMenuDescriptor> old(std::move(parent));
    parent = RCPtr<LMenuDescriptor>(newParent);
    if (newParent)
        newParent->AddInternalReferences();
    if (old)
        old->RemoveInternalReferences();
}

void LMenuDescriptor::RemoveAllItems() {
    for (ULONG i = items.GetCount(); i-- > 0;) {
        RCPtr<LMenuItemDescriptor> item;
        items.RemoveItem(i, item);
        if (item)
            item->SetParent(nullptr);
    }
}

HRESULT LMenuDescriptor::Clear() {
    RemoveAllItems();
    SetParent(nullptr);
    return S_OK;
}

HRESULT LMenuDescriptor::ReleaseReferences() {
    return Clear();
}

HRESULT LMenuDescriptor::GetItemInfo(ULONG index, LMenuItemInfo& out) const {
    out = LMenuItemInfo{false, false, Text()};
    if (index >= items.GetCount())
        return E_INVALIDARG;
    const RCPtr<LMenuItemDescriptor>& item = items.GetAt(index);
    out.enabled = item->enabled;
    out.checked = item->checked;
    out.label = item->label;
    return S_OK;
}

void LMenuDescriptor::CloneItemsFrom(const LMenuDescriptor& source) {
    for (ULONG i = 0; i < source.items.GetCount(); ++i)
        if (const RCPtr<LMenuItemDescriptor>& item = source.items.GetAt(i))
            InsertItem(items.GetCount(), item->Clone());
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const {
    RCPtr<LMenuDescriptor> copy = Create();
    copy->CloneItemsFrom(*this);
    return copy;
}

RCPtr<LMenuDescriptor> LMenuDescriptor::BuildFromProperties(const IArray<Entry>& entries) {
    BuildLevelData topLevel;
    std::map<View, BuildLevelData> subMenus;
    for (ULONG i = 0; i < entries.GetCount(); ++i) {
        const Entry& entry = entries.GetAt(i);
        View levelName;
        KeyedEntry keyed;
        if (!ReadKey(entry.first, levelName, keyed))
            continue;
        keyed.key = &entry.first;
        keyed.value = &entry.second;
        (levelName.empty() ? topLevel : subMenus[levelName]).keyed.push_back(keyed);
    }

    // Each level's entries in index order (stable), of which only 0, 1, 2, ... in a row are kept;
    // their values are split into label and status, their sub-menus looked up.
    auto accept = [&subMenus](BuildLevelData& level) {
        std::stable_sort(
            level.keyed.begin(), level.keyed.end(),
            [](const KeyedEntry& a, const KeyedEntry& b) { return a.index < b.index; });
        for (const KeyedEntry& keyed : level.keyed) {
            if (keyed.index != static_cast<int>(level.entries.size()))
                continue;
            BuildLevelData::Entry& entry = level.entries.emplace_back();
            entry.kind = keyed.kind;
            if (keyed.kind == EntryKind::kSubMenu) {
                auto found = subMenus.find(keyed.name);
                entry.subMenu = found == subMenus.end() ? nullptr : &found->second;
            } else if (keyed.kind == EntryKind::kCommand) {
                entry.command =
                    keyed.key->Mid(static_cast<int>(keyed.name.data() - keyed.key->c_str()),
                                   static_cast<ULONG>(keyed.name.size()));
            }
            const Text& value = *keyed.value;
            const std::size_t bar = ViewOf(value).find(u'|');
            if (bar == View::npos) {
                entry.label = value;
            } else {
                entry.label = value.Mid(0, static_cast<ULONG>(bar));
                entry.status = value.Mid(static_cast<int>(bar) + 1);
            }
        }
        level.keyed.clear();
    };
    accept(topLevel);
    for (auto& [name, level] : subMenus)
        accept(level);

    BuildState state;
    state.limit = BuildItemLimit();
    RCPtr<LMenuDescriptor> result = Create();
    BuildLevel(topLevel, state, *result);
    return result;
}

HRESULT LMenuDescriptor::BuildLevel(const BuildLevelData& source, BuildState& state,
                                    LMenuDescriptor& level) {
    // The level's items go, its parent stays: a sub-menu item is inserted into its level before
    // its own items are built.
    level.RemoveAllItems();
    for (const BuildLevelData::Entry& entry : source.entries) {
        if (state.itemsAdded >= state.limit)
            break;
        if (entry.kind == EntryKind::kSubMenu) {
            BuildLevelData* subMenu = entry.subMenu;
            if (!subMenu || subMenu->open || state.depth >= kMaxBuildDepth)
                continue;
            RCPtr<LMenuItemDescriptor> item =
                LMenuItemDescriptor::Create(entry.label, Text(), true, false);
            item->statusText = entry.status;
            level.InsertItem(level.items.GetCount(), item);
            ++state.itemsAdded;
            subMenu->open = true;
            ++state.depth;
            BuildLevel(*subMenu, state, *item);
            --state.depth;
            subMenu->open = false;
        } else if (entry.kind == EntryKind::kSeparator) {
            level.InsertSeparator(level.items.GetCount());
            ++state.itemsAdded;
        } else {
            RCPtr<LMenuItemDescriptor> item =
                LMenuItemDescriptor::Create(entry.label, entry.command, true, false);
            item->statusText = entry.status;
            level.InsertItem(level.items.GetCount(), item);
            ++state.itemsAdded;
        }
    }
    return S_OK;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const Text& label, const Text& command,
                                                       bool enabled, bool checked) {
    return RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(label, command, enabled, checked));
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateSeparator() {
    RCPtr<LMenuItemDescriptor> item = Create(Text(), Text(), true, false);
    item->separator = true;
    return item;
}

LMenuItemDescriptor::~LMenuItemDescriptor() = default;

LMenuItemDescriptor::Text LMenuItemDescriptor::ToString() const {
    return label;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Clone() const {
    RCPtr<LMenuItemDescriptor> copy = Create(label, command, enabled, checked);
    copy->separator = separator;
    copy->statusText = statusText;
    copy->hotKeyText = hotKeyText;
    copy->CloneItemsFrom(*this);
    return copy;
}

ReuseAllocator<LMenuActivationParam, 4>& LMenuActivationParam::Pool() {
    static ReuseAllocator<LMenuActivationParam, 4> pool(false);
    return pool;
}

void* LMenuActivationParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

void LMenuActivationParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LMenuActivationParam> LMenuActivationParam::Create(const RCPtr<LMenuDescriptor>& menu,
                                                         LONG index) {
    RCPtr<LMenuActivationParam> param(new LMenuActivationParam);
    param->menu = menu;
    param->index = index;
    return param;
}

LMenuActivationParam::~LMenuActivationParam() = default;

} // namespace VX
