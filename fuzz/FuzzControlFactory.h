// What the skin and string-table fuzz targets check on a factory after a parse of arbitrary
// bytes: every descriptor reachable from the skins is whole (a skin and a layout per control,
// parent pointers right, a control's children in layout order), the lookups of the current skin
// answer for every index, clones share what they must, and every table copy lists its entries in
// order.
#pragma once

#include "VXFramework/ControlBase/ControlFactory.h"
#include "fuzz/FuzzCheck.h"

namespace VX::fuzz {

inline void CheckControl(const LControlFactory& factory, const RCPtr<LControlDescriptor>& control,
                         int depth) {
    FUZZ_CHECK(control);
    FUZZ_CHECK(control->skin);
    if (depth > 0) {
        FUZZ_CHECK(control->layout);
        RCPtr<LLayoutDescriptor> layout = control->layout->CreateCopy();
        RCPtr<LControlDescriptor> clone = factory.CloneDescriptor(control, layout, u"clone");
        FUZZ_CHECK(clone->skin.Get() == control->skin.Get());
        FUZZ_CHECK(clone->children.GetCount() == control->children.GetCount());
        if (const auto* list = control->skin->lookList.Get())
            FUZZ_CHECK(list->GetCount() <= 0xFFFF);
    }
    const auto& children = control->children;
    for (ULONG i = 0; i < children.GetCount(); ++i) {
        const RCPtr<LControlDescriptor>& child = children.GetAt(i);
        FUZZ_CHECK(child && child->parent == control.Get());
        if (i > 0 && depth > 0) // a skin's top-level controls stand in document order
            FUZZ_CHECK(children.GetAt(i - 1)->layout->layoutOrder <= child->layout->layoutOrder);
        CheckControl(factory, child, depth + 1);
    }
}

inline void CheckTable(const RCPtr<LStringTable>& table) {
    if (!table)
        return;
    LStringTable::EntryList list;
    FUZZ_CHECK(table->CopyTo(list) == 0);
    FUZZ_CHECK(list.GetCount() == table->GetEntries().size());
    for (ULONG i = 1; i < list.GetCount(); ++i)
        FUZZ_CHECK(list.GetAt(i - 1).first < list.GetAt(i).first);
    if (list.GetCount() > 0) {
        StringT<WCHAR, char> first = list.GetAt(0).first;
        table->GetEntriesWithPrefix(first.Left(1), list);
        FUZZ_CHECK(list.GetCount() >= 1);
        StringT<WCHAR, char> text;
        FUZZ_CHECK(table->GetString(first, text));
    }
}

inline void CheckFactory(LControlFactory& factory) {
    for (LONG i = 0; i < factory.GetSkinCount(); ++i)
        CheckControl(factory, factory.GetSkinRoot(i), 0);
    for (LONG index = -1; index <= factory.GetSkinCount(); ++index) {
        factory.SetSkinIndex(index);
        StringT<WCHAR, char> face;
        float size = 0;
        LONG style = -1;
        HRESULT font = factory.GetSkinFont(face, size, style);
        FUZZ_CHECK(font == 0 || font == 1);
        const RCPtr<LControlDescriptor>& root = factory.GetSkinRoot(index);
        FUZZ_CHECK(bool(root) == (index >= 0 && index < factory.GetSkinCount()));
        if (root && root->children.GetCount() > 0) {
            const auto& found = factory.FindTopLevelDescriptor(root->children.GetAt(0)->name);
            FUZZ_CHECK(found && found->name == root->children.GetAt(0)->name);
        }
        FUZZ_CHECK(!factory.FindTopLevelDescriptor(u"\uFFFF not a control"));
    }
    CheckTable(factory.GetFrameworkStringTable());
    CheckTable(factory.GetApplicationStringTable());
    CheckTable(factory.GetStringTable(u""));
}

} // namespace VX::fuzz
