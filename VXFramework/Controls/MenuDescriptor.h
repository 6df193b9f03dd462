// Menus as data. An LMenuDescriptor is one menu level: an ordered list of LMenuItemDescriptor
// items, each of which is itself a level (an item with items opens a sub-menu). Items are owned
// by their level through counted pointers and point back to it through an internal reference, so
// releasing the last outside reference of a level clears it and frees the whole tree. A leaf item
// carries the command it sends: the name of the notification the menu's owner receives, with an
// LMenuActivationParam, when the item is activated. LMenuItemInfo is the record through which an
// item's state is read and a control reports it (QueryCommand).
//
// BuildFromProperties turns string-table entries into a tree. An entry is one item: the key is
// "<index>.<name>" at the top level or "<sub-menu>.<index>.<name>" inside a sub-menu; the name is
// the command, "-" a separator, and a key ending in "." opens the sub-menu of that name. The
// value is the label, optionally followed by "|" and a status text. Within a level, entries are
// taken in index order and only the next index (0, 1, 2, ...) is accepted.
// UI thread only.
#pragma once

#include "VXFramework/ObjectBase/TaggableObject.h"
#include "VXFramework/Utilities/Storage/Pair.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LMenuItemDescriptor;

struct LMenuItemInfo {
    bool enabled = true;
    bool checked = false;
    StringT<WCHAR, char> label;

    bool operator==(const LMenuItemInfo& other) const {
        return enabled == other.enabled && checked == other.checked && label == other.label;
    }
};

class LMenuDescriptor : public virtual LTaggableObject {
public:
    using Text = StringT<WCHAR, char>;
    using Entry = Pair<Text, Text>;

    // The most items one build adds, over all levels: a definition whose sub-menus are named
    // again and again cannot grow without bound.
    static constexpr ULONG kMaxBuildItems = 65536;
    // The deepest sub-menu a build opens (the top level is depth 0): a deeper one adds nothing,
    // so that copying and releasing a built tree stay within the stack.
    static constexpr ULONG kMaxBuildDepth = 256;
    // The item bound of the builds that follow: kMaxBuildItems unless a caller lowers it (a fuzz
    // target keeping each run short); a larger limit is taken as kMaxBuildItems.
    static void SetBuildItemLimit(ULONG limit);
    static ULONG GetBuildItemLimit();

    static RCPtr<LMenuDescriptor> Create();

    // The item's parent becomes this level; the array's result (the position, or E_INVALIDARG
    // for a position past the end, which changes nothing).
    HRESULT InsertItem(ULONG index, const RCPtr<LMenuItemDescriptor>& item);
    HRESULT InsertNewItem(ULONG index, const Text& label, const Text& command, bool enabled,
                          bool checked);
    HRESULT InsertSeparator(ULONG index);
    // Replaces the parent, an internal reference of the parent.
    void SetParent(LMenuDescriptor* newParent);
    const RCPtr<LMenuDescriptor>& GetParent() const { return parent; }
    // Removes the items, last first, clearing their parent references, then drops this level's
    // own parent. The items keep their own items. 0.
    HRESULT Clear();
    HRESULT ReleaseReferences() override;

    ULONG GetItemCount() const { return items.GetCount(); }
    // E_INVALIDARG (out reset: disabled, unchecked, no label) for an index past the items.
    HRESULT GetItemInfo(ULONG index, LMenuItemInfo& out) const;

    // A deep copy as a plain level without parent, also of an item.
    RCPtr<LMenuDescriptor> Clone() const;

    // The tree of (key, value) entries, read in their order; never null (an empty level when no
    // entry is usable).
    static RCPtr<LMenuDescriptor> BuildFromProperties(const IArray<Entry>& entries);

    // Resized 16 slots at a time: each resize copies the items, and resizing once per item made
    // long levels slow to build, copy and empty.
    RCPtrArray<LMenuItemDescriptor, 16, 16> items;

protected:
    LMenuDescriptor() = default;
    ~LMenuDescriptor() override;

    // The items of source cloned into this level.
    void CloneItemsFrom(const LMenuDescriptor& source);
    // Removes the items, last first, clearing their parent references.
    void RemoveAllItems();

private:
    // A build's levels (the top level and one per sub-menu name), each entry read once; defined
    // with the builder.
    struct BuildLevelData;
    struct BuildState;

    // The recursive step: level's items are replaced by those of source. 0.
    static HRESULT BuildLevel(const BuildLevelData& source, BuildState& state,
                              LMenuDescriptor& level);

    RCPtr<LMenuDescriptor> parent;
};

class LMenuItemDescriptor : public LMenuDescriptor {
public:
    static RCPtr<LMenuItemDescriptor> Create(const Text& label, const Text& command, bool enabled,
                                             bool checked);
    static RCPtr<LMenuItemDescriptor> CreateSeparator();

    // The label: the text of the menu row.
    Text ToString() const override;
    // A deep copy without parent.
    RCPtr<LMenuItemDescriptor> Clone() const;

    Text label;
    Text hotKeyText;
    Text statusText;
    Text command;
    bool enabled = true;
    bool checked = false;
    bool separator = false;

protected:
    // The texts are copied in, not first made empty and then replaced.
    LMenuItemDescriptor(const Text& label, const Text& command, bool enabled, bool checked)
        : label(label), command(command), enabled(enabled), checked(checked) {}
    ~LMenuItemDescriptor() override;
};

// The parameter of a menu command: the level in which the item was activated and its position.
class LMenuActivationParam : public virtual LRefCountedObject {
public:
    static RCPtr<LMenuActivationParam> Create(const RCPtr<LMenuDescriptor>& menu, LONG index);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LMenuActivationParam, 4>& Pool();

    RCPtr<LMenuDescriptor> menu;
    LONG index = 0;

protected:
    LMenuActivationParam() = default;
    ~LMenuActivationParam() override;
};

} // namespace VX
