// LMenuListBoxItem: one row of a popup menu, a checked list box row whose check box is passive
// and shows the item's check mark, with an optional "hotKeyLabel" label child right of the
// label text that shows the item's hot-key text. The menu fills the row; either child may be
// missing (a "hotKeyLabel" of another class counts as missing).
#pragma once

#include "VXFramework/Controls/CheckedListBoxItem.h"

namespace VX {

class LLabel;

class LMenuListBoxItem : public LCheckedListBoxItem {
public:
    LMenuListBoxItem(const RCPtr<LControl>& parent, const Text& name);

    // The row's look alone: 1 when that succeeded, else 0.
    bool SetItemLook(LONG lookIndex, bool flag) override;

    // The "hotKeyLabel" child when it is a label, else null.
    RCPtr<LLabel> GetHotKeyLabel() const;

protected:
    ~LMenuListBoxItem() override;
};

} // namespace VX
