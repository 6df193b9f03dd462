// LListBoxItem: one row of a list box. The list box owns the items and pushes an item's text,
// selection value (the row's control value, selected from 0.5) and display flags into the row that
// shows it; the row only picks one of its 14 looks from that state and its input conditions, and
// reports input through the ordinary control notifications. In popup mode a press hands the
// capture to the list box, so that the drag and the release reach the list box.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LListBoxItem : public LControl {
public:
    LListBoxItem(const RCPtr<LControl>& parent, const Text& name);

    // The look for the state: 13 separator; disabled 6 (13 when selected); else 0 normal (also
    // while held without a drag), 1 hover (also dragged outside), 2 dragged inside, each +3
    // with `alternate` and +7 when selected.
    virtual LONG ComputeLookIndex();

    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // The row's own text while it is clipped, else the control's tool-tip text.
    Text GetToolTipText() const override;
    // In popup mode with a parent: the parent's capture, the point moved into its coordinates.
    HRESULT BeginCapture(LONG button, LONG x, LONG y) override;

    // The computed look made the only visible one and the whole row invalidated; 0.
    HRESULT UpdateLook();
    // When the flag changes: stored, the text emptied when it is set, the look updated.
    void SetSeparator(bool flag);
    // The list box's direct writes; each updates the look when the flag changes.
    void SetAlternate(bool flag);
    void SetPopupMode(bool flag);
    // Rows show their list box's tool tip while their own text is empty.
    void SetUseParentToolTip(bool use) { useParentToolTip = use; }

    bool IsAlternate() const { return alternate; }
    bool IsPopupMode() const { return popupMode; }
    bool IsSeparator() const { return separator; }

protected:
    ~LListBoxItem() override;

    bool alternate = false;
    bool popupMode = false;
    bool separator = false;
};

} // namespace VX
