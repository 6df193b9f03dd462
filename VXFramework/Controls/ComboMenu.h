// LComboMenu: a menu title or menu button that drops its "popupMenu" part (a popup menu that does
// not close itself) down on a press. Combo menus side by side act as a menu bar: while one of
// them is open, the pointer coming onto another closes the open one and opens the other. A press
// can be dragged into the open menu and released on an item. Looks: 0 closed, 1 closed under the
// pointer, 2 open, 3 disabled. A combo menu without "popupMenu" (or without a parent, for the
// sibling search) does nothing of its own.
#pragma once

#include "VXFramework/Controls/DropDownControl.h"

namespace VX {

class LPopupMenu;

class LComboMenu : public LDropDownControl {
public:
    LComboMenu(const RCPtr<LControl>& parent, const Text& name);

    // The look of the state; the open menu moves here from a sibling when the pointer comes on;
    // a fresh press is remembered relative to the popup menu; then the drop-down's rules.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Follows the popup menu's visibility and activations and keeps it from closing itself.
    // E_FAIL when the base failed, else 0.
    HRESULT Initialize() override;
    // Remembers the popup menu's X position of the skin. 0.
    HRESULT OnCreated() override;
    bool IsDroppedDown() override;
    // Opening keeps the menu inside the root control horizontally, shows and focuses it and, for
    // a press, hands it the capture. 0.
    HRESULT ShowDropDown(bool open) override;

    // The child "popupMenu" as a popup menu, or null.
    RCPtr<LPopupMenu> GetPopupMenu() const;
    // The last combo menu among the parent's children whose menu is open (maybe this one).
    RCPtr<LComboMenu> FindOpenSibling() const;
    // A press on the title makes the title take the focus itself (a menu bar's titles).
    void SetFocusBoundary(bool flag) { focusBoundary = flag; }

    HRESULT OnPopupVisibilityChange(const RCPtr<LNotificationDistributor>& sender,
                                    const RCPtr<LNotification>& notification);
    // The menu executed an item: it is hidden. 1.
    HRESULT OnPopupItemActivated(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification);

protected:
    ~LComboMenu() override;

    // Look 2 open, else 1 under the pointer, else 0.
    void ShowStateLook();

    RCPtr<LNotificationHandler<LComboMenu>> comboMenuHandler;
    double popupX = 0;
    // The last fresh left press in this control's own coordinates; the popup menu takes it
    // relative to its corner where it opens (opening may move it to fit the root).
    PointT<double> titlePressPoint{0, 0};
};

} // namespace VX
