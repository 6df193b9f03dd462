#include "VXFramework/Controls/MenuDescriptor.h"

#include <algorithm>

namespace VX {

namespace {

using Text = LMenuDescriptor::Text;

// An entry of one level before the indices are checked.
struct IndexedEntry {
    int index;
    Text name;
    Text value;
};

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

// Entries of one level in index order (stable), of which only 0, 1, 2, ... in a row are kept.
std::vector<LMenuDescriptor::Entry> AcceptInOrder(std::vector<IndexedEntry>& level) {
    std::stable_sort(level.begin(), level.end(), [](const IndexedEntry& a, const IndexedEntry& b) {
        return a.index < b.index;
    });
    std::vector<LMenuDescriptor::Entry> accepted;
    for (IndexedEntry& entry : level)
        if (entry.index == static_cast<int>(accepted.size()))
            accepted.push_back({entry.name, entry.value});
    return accepted;
}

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
    std::vector<IndexedEntry> topLevel;
    std::map<Text, std::vector<IndexedEntry>> subLevels;
    const Text dot(u'.');
    for (ULONG i = 0; i < entries.GetCount(); ++i) {
        const Text& key = entries.GetAt(i).first;
        StringArrayT<WCHAR, char> parts = key.Split(dot);
        const ULONG count = parts.GetCount();
        if (count < 2)
            continue;
        const Text& first = parts.GetAt(0);
        if (first.IsEmpty())
            continue; // index -1: never accepted
        const bool topLevelKey = IsDigit(first.c_str()[0]);
        const ULONG namePart = topLevelKey ? 1 : 2;
        IndexedEntry entry{topLevelKey ? first.ToInt() : parts.GetAt(1).ToInt(),
                           namePart < count ? parts.GetAt(namePart) : Text(),
                           entries.GetAt(i).second};
        const ULONG length = key.GetLength();
        if (key.c_str()[length - 1] == u'.')
            entry.name.Append(u'.');
        if (topLevelKey)
            topLevel.push_back(std::move(entry));
        else
            subLevels[first].push_back(std::move(entry));
    }

    SubMenuMap subMenus;
    for (auto& [name, level] : subLevels)
        subMenus.emplace(name, AcceptInOrder(level));
    BuildState state;
    state.subMenus = &subMenus;
    RCPtr<LMenuDescriptor> result = Create();
    BuildLevel(AcceptInOrder(topLevel), state, *result);
    return result;
}

HRESULT LMenuDescriptor::BuildLevel(const LevelEntries& entries, BuildState& state,
                                    LMenuDescriptor& level) {
    // The level's items go, its parent stays: a sub-menu item is inserted into its level before
    // its own items are built.
    level.RemoveAllItems();
    const Text bar(u'|');
    for (const Entry& entry : entries) {
        if (state.itemsAdded >= BuildItemLimit())
            break;
        const Text& name = entry.first;
        const Text& value = entry.second;
        Text label = value;
        Text status;
        if (LONG split = value.Find(bar); split >= 0) {
            label = value.Mid(0, static_cast<ULONG>(split));
            status = value.Mid(split + 1);
        }
        if (!name.IsEmpty() && name.c_str()[name.GetLength() - 1] == u'.') {
            auto found = state.subMenus->find(name.TrimRight(Text(u'.')));
            if (found == state.subMenus->end() || state.path.size() >= kMaxBuildDepth ||
                std::find(state.path.begin(), state.path.end(), &found->first) != state.path.end())
                continue;
            RCPtr<LMenuItemDescriptor> item =
                LMenuItemDescriptor::Create(label, Text(), true, false);
            level.InsertItem(level.items.GetCount(), item);
            ++state.itemsAdded;
            if (!status.IsEmpty())
                item->statusText = status;
            state.path.push_back(&found->first);
            BuildLevel(found->second, state, *item);
            state.path.pop_back();
        } else if (name == u"-") {
            level.InsertSeparator(level.items.GetCount());
            ++state.itemsAdded;
        } else {
            RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, name, true, false);
            item->statusText = status;
            level.InsertItem(level.items.GetCount(), item);
            ++state.itemsAdded;
        }
    }
    return S_OK;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const Text& label, const Text& command,
                                                       bool enabled, bool checked) {
    RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor);
    item->label = label;
    item->command = command;
    item->enabled = enabled;
    item->checked = checked;
    return item;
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
