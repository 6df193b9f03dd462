/*
 * Keeps a control's children: finds them by name, renames, adds and removes them, and serves them
 * in insertion, drawing or tab order. The item array holds the children in insertion order; the
 * two other orders are arrays of indices into it, rebuilt together when an access finds them older
 * than the last change. Adding and removing mirror each other: both adjust the ancestors' counts
 * of unclipped descendants, the parent pointer and the owner's internal references, then move the
 * change counter. A changed sort key must be announced through MarkChanged, or the cached orders
 * go on serving the old sequence.
 */
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ObjectBase/Exception.h"

#include <algorithm>
#include <string>

namespace VX {

namespace {

constexpr char kSource[] = "ControlBase\\Control";

// Both orders end in the insertion index, so no two children compare equal: a sort in place
// gives what a stable sort would, without the stable sort's buffer for every rebuild.
template <class Less>
void SortOrder(IArray<ULONG>& order, ULONG count, Less less) {
    ThrowIfFailed(order.SetCount(count),
                  {"VX::ArrayUtils::SortIndecies", "Utilities\\Storage\\ArrayUtils", 266});
    ULONG* data = order.GetData();
    for (ULONG i = 0; i < count; ++i)
        data[i] = i;
    // The array starts as 0, 1, 2 and so on, so children already in the wanted order cost one
    // comparison pass and no sort.
    if (count >= 2 && !std::is_sorted(data, data + count, less))
        std::sort(data, data + count, less);
}

// GetAt's failure, out of line: a throw site built in At itself would give every lookup a stack
// frame in memory.
[[noreturn]] void ThrowGetAtFailure(LONG line) {
    ThrowException<std::runtime_error>({"VX::LControl::ChildControlList::GetAt", kSource, line});
}

} // namespace

const RCPtr<LControl>& LNamedList::FindByName(const Text& name) const {
    for (ULONG i = items.GetCount(); i-- > 0;)
        if (items.GetAt(i)->GetName() == name)
            return items.GetAt(i);
    return LControl::Null();
}

const RCPtr<LControl>& LNamedList::FindByName(const WCHAR* name) const {
    // A null name counts as the empty one; the length test below then keeps the null pointer away
    // from compare.
    const ULONG length = name ? static_cast<ULONG>(std::char_traits<WCHAR>::length(name)) : 0;
    for (ULONG i = items.GetCount(); i-- > 0;) {
        const Text& own = items.GetAt(i)->GetName();
        if (own.GetLength() == length &&
            (length == 0 || std::char_traits<WCHAR>::compare(own.c_str(), name, length) == 0))
            return items.GetAt(i);
    }
    return LControl::Null();
}

// Checks the whole list before changing anything, so a refused name leaves control and layouts as
// they were. The change counter stays put, since no sort key reads the name.
HRESULT LNamedList::Rename(const RCPtr<LControl>& control, const Text& newName) {
    if (!control)
        return E_INVALIDARG;
    if (control->GetName() == newName)
        return 1;
    LONG index = -1;
    for (ULONG i = items.GetCount(); i-- > 0;) {
        const RCPtr<LControl>& item = items.GetAt(i);
        if (item.Get() == control.Get())
            index = static_cast<LONG>(i);
        else if (item->GetName() == newName)
            return E_FAIL;
    }
    if (index < 0)
        return E_INVALIDARG;
    // A copy, because GetName hands out a reference to the field overwritten next.
    Text oldName = control->GetName();
    control->name = newName;
    // With children A, B, C, renaming B to X touches only C's layout.
    for (ULONG i = static_cast<ULONG>(index) + 1; i < items.GetCount(); ++i)
        if (const RCPtr<LLayoutDescriptor>& layout = items.GetAt(i)->GetLayout())
            layout->RenameReference(oldName, newName);
    return S_OK;
}

// A child without a layout counts as tab stop 0: stops 2, 0, 2 give the order 1, 0, 2.
bool LControl::ChildControlList::TabOrderLess::operator()(ULONG a, ULONG b) const {
    LONG tabA = items->GetAt(a)->GetLayout() ? items->GetAt(a)->GetLayout()->tabStop : 0;
    LONG tabB = items->GetAt(b)->GetLayout() ? items->GetAt(b)->GetLayout()->tabStop : 0;
    return tabA != tabB ? tabA < tabB : a < b;
}

// A missing layout counts as clipping, undocked and z-order 0. Say child 0 is unclipped, child 1
// clips and is docked on both axes, child 2 clips, undocked, with z-order 5: the result is 2, 1,
// 0, as docking is compared before z-order.
bool LControl::ChildControlList::LayoutOrderLess::operator()(ULONG a, ULONG b) const {
    const LLayoutDescriptor* layoutA = items->GetAt(a)->GetLayout().Get();
    const LLayoutDescriptor* layoutB = items->GetAt(b)->GetLayout().Get();
    bool clipA = !layoutA || layoutA->clipToParent;
    bool clipB = !layoutB || layoutB->clipToParent;
    if (clipA != clipB)
        return clipA;
    int dockedA = layoutA ? int(layoutA->xIsDocked) + int(layoutA->yIsDocked) : 0;
    int dockedB = layoutB ? int(layoutB->xIsDocked) + int(layoutB->yIsDocked) : 0;
    if (dockedA != dockedB)
        return dockedA < dockedB;
    LONG zA = layoutA ? layoutA->zOrder : 0;
    LONG zB = layoutB ? layoutB->zOrder : 0;
    if (zA != zB)
        return zA < zB;
    return a < b;
}

void LControl::ChildControlList::SortIfStale() const {
    if (sortedAt == changeCount)
        return;
    ULONG count = items.GetCount();
    SortOrder(tabOrder, count, TabOrderLess{&items});
    SortOrder(layoutOrder, count, LayoutOrderLess{&items});
    // Set last, so an exception from either sort leaves the orders marked stale for the next
    // access.
    sortedAt = changeCount;
}

RCPtr<LControl>& LControl::ChildControlList::GetAt(ULONG index, LONG order) {
    return const_cast<RCPtr<LControl>&>(At(index, order, 3276, 3296));
}

const RCPtr<LControl>& LControl::ChildControlList::GetAt(ULONG index, LONG order) const {
    return At(index, order, 3304, 3324);
}

const RCPtr<LControl>& LControl::ChildControlList::At(ULONG index, LONG order, LONG rangeLine,
                                                      LONG orderLine) const {
    // Checked before any sort; the order arrays are resized to the same count, so one test covers
    // all three orders.
    if (index >= items.GetCount())
        ThrowGetAtFailure(rangeLine);
    switch (order) {
    case kInsertion:
        return items.GetAt(index);
    case kLayout:
        SortIfStale();
        return items.GetAt(layoutOrder.GetAt(index));
    case kTab:
        SortIfStale();
        return items.GetAt(tabOrder.GetAt(index));
    default:
        ThrowGetAtFailure(orderLine);
    }
}

HRESULT LControl::ChildControlList::Add(const RCPtr<LControl>& child) {
    return AddNew(child.Get());
}

HRESULT LControl::ChildControlList::AddNew(LControl* child) {
    if (!child)
        return E_INVALIDARG;
    if (FindByName(child->name))
        return E_FAIL;
    // What the ancestors gain: a child that is itself unclipped and has 2 unclipped descendants
    // adds 3.
    LONG added = child->unclippedDescendants;
    if (child->layout && !child->layout->clipToParent)
        ++added;
    AddUnclippedToAncestors(owner, added);
    child->parent = RCPtr<LControl>(owner);
    owner->AddInternalReferences();
    items.AppendItem(RCPtr<LControl>(child));
    ++changeCount;
    return S_OK;
}

void LControl::ChildControlList::Detach(ULONG index) {
    // This counted copy keeps the child alive after its entry is removed, until OnChildRemoved has
    // returned.
    RCPtr<LControl> child = items.GetAt(index);
    LONG removed = child->unclippedDescendants;
    if (child->layout && !child->layout->clipToParent)
        ++removed;
    AddUnclippedToAncestors(owner, -removed);
    owner->RemoveInternalReferences();
    child->parent = nullptr;
    items.RemoveItems(index, 1);
    ++changeCount;
    owner->OnChildRemoved(child, static_cast<LONG>(index));
}

LONG LControl::ChildControlList::Remove(const RCPtr<LControl>& child) {
    LONG index = IndexOf(child.Get(), kInsertion);
    if (index < 0)
        return -1;
    Detach(static_cast<ULONG>(index));
    return index;
}

bool LControl::ChildControlList::RemoveAll() {
    bool wasEmpty = items.GetCount() == 0;
    // Last to first, so each removal leaves the remaining indices valid.
    for (ULONG i = items.GetCount(); i-- > 0;)
        Detach(i);
    return wasEmpty;
}

LONG LControl::ChildControlList::IndexOf(const LControl* child, LONG order) const {
    for (ULONG i = items.GetCount(); i-- > 0;)
        if (GetAt(i, order).Get() == child)
            return static_cast<LONG>(i);
    return -1;
}

void LControl::ChildControlList::CopyItems(RCPtrArray<LControl>& out) const {
    out.SetCount(0);
    for (ULONG i = 0; i < items.GetCount(); ++i)
        out.AppendItem(items.GetAt(i));
}

} // namespace VX
