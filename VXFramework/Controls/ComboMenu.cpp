/*
 * Opens a popup menu under a title and lets an open menu follow the pointer from one title to its
 * neighbours. OnConditionsChanged handles hover and presses, ShowDropDown places and shows the
 * popup, and the two notification handlers bring the look up to date when the popup changes
 * visibility or an item is activated. The popup is found by name each time, and without one the
 * control still initialises and leaves its conditions to the base class. popupX, read once in
 * OnCreated, is the position that every opening starts from.
 */
#include "VXFramework/Controls/ComboMenu.h"

#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>

namespace VX {

namespace {

constexpr ULONG kMouseOver = 0x4;
constexpr ULONG kLeftDown = 0x10;

// The values are passed to SelectLook as look numbers, so their order has to match the looks of
// the control.
enum Look : LONG { kClosed = 0, kClosedHover = 1, kOpen = 2, kDisabled = 3 };

// Visibility alone is not enough: a menu without width or height counts as closed.
bool IsOpen(LControl& menu) {
    return menu.IsVisible(false) && menu.GetRect().width > 0 && menu.GetRect().height > 0;
}

} // namespace

LComboMenu::LComboMenu(const RCPtr<LControl>& parent, const Text& name)
    : LDropDownControl(parent, name) {}

LComboMenu::~LComboMenu() {
    comboMenuHandler = nullptr;
}

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const {
    return RCPtr<LPopupMenu>::DynamicCast(FindChild(u"popupMenu"));
}

HRESULT LComboMenu::Initialize() {
    if (FAILED(LDropDownControl::Initialize()))
        return E_FAIL;
    RCPtr<LControl> self(this);
    comboMenuHandler = LNotificationHandler<LComboMenu>::Create(this);
    RCPtr<LPopupMenu> menu = GetPopupMenu();
    // A missing popup is no failure; there is just nothing to subscribe to.
    if (!menu)
        return S_OK;
    if (comboMenuHandler) {
        JoinHandlerChain(comboMenuHandler);
        RCPtr<LNotificationDistributor> sender(menu.Get());
        comboMenuHandler->AddHandler(&LComboMenu::OnPopupVisibilityChange, sender,
                                     u"NID_VISIBLITY_CONDITION_CHANGE", 0);
        comboMenuHandler->AddHandler(&LComboMenu::OnPopupItemActivated, sender,
                                     u"NID_ITEM_ACTIVATED", 0);
    }
    menu->SetAutoClose(false);
    return S_OK;
}

HRESULT LComboMenu::OnCreated() {
    LDropDownControl::OnCreated();
    if (RCPtr<LPopupMenu> menu = GetPopupMenu(); menu && menu->GetLayout()) {
        LPositionSpec position;
        LSizeSpec size;
        menu->GetLayout()->GetAxis(0, position, size);
        // Saved before any opening can move the popup. ShowDropDown may shift it to fit, and
        // starting from the shifted value would keep it displaced after the room had returned.
        popupX = position.abs;
    }
    return S_OK;
}

bool LComboMenu::IsDroppedDown() {
    RCPtr<LPopupMenu> menu = GetPopupMenu();
    return menu && IsOpen(*menu);
}

void LComboMenu::ShowStateLook() {
    // Open outranks hover, so the title keeps its open look while the pointer is inside the menu.
    SelectLook(IsDroppedDown() ? kOpen : mouseOver ? kClosedHover : kClosed);
}

HRESULT LComboMenu::OnPopupVisibilityChange(const RCPtr<LNotificationDistributor>&,
                                            const RCPtr<LNotification>&) {
    ShowStateLook();
    return S_OK;
}

HRESULT LComboMenu::OnPopupItemActivated(const RCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>&) {
    RCPtr<LControl> self(this);
    if (RCPtr<LPopupMenu> menu = GetPopupMenu())
        menu->SetVisible(false);
    // The look is chosen from the hover alone, as the menu has just been hidden.
    SelectLook(mouseOver ? kClosedHover : kClosed);
    return 1;
}

RCPtr<LComboMenu> LComboMenu::FindOpenSibling() const {
    if (!parent)
        return nullptr;
    const ChildControlList& siblings = parent->GetChildren();
    // Searches from the last child to the first and does not leave out this control, so the caller
    // has to compare the result with itself.
    for (ULONG i = siblings.GetCount(); i-- > 0;)
        if (RCPtr<LComboMenu> sibling = RCPtr<LComboMenu>::DynamicCast(siblings.GetAt(i));
            sibling && sibling->IsDroppedDown())
            return sibling;
    return nullptr;
}

void LComboMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    RCPtr<LControl> self(this);
    RCPtr<LPopupMenu> menu = GetPopupMenu();
    if (!param || !menu) {
        LDropDownControl::OnConditionsChanged(param);
        return;
    }
    if (IsEnabled(true)) {
        ShowStateLook();
        // The exclusive or finds a changed bit and the second test keeps arrivals: 0 to 0x4
        // passes, 0x4 to 0 does not.
        if (((param->previous ^ param->conditions) & kMouseOver) &&
            (param->conditions & kMouseOver)) {
            RCPtr<LComboMenu> sibling = FindOpenSibling();
            // Hover opens this menu only when a neighbour's is open, so the first one needs
            // another trigger. The neighbour is closed before this one opens, which avoids two
            // open menus.
            if (sibling && sibling.Get() != this) {
                if (RCPtr<LPopupMenu> open = sibling->GetPopupMenu())
                    open->SetVisible(false);
                sibling->ShowStateLook();
                ShowDropDown(true);
            }
        }
    } else {
        SelectLook(kDisabled);
    }
    // Stored ahead of the base call, which can open the menu and need the point for the capture.
    if ((param->conditions & kLeftDown) && !(param->previous & kLeftDown))
        titlePressPoint = {param->point.x - rect.x, param->point.y - rect.y};
    LDropDownControl::OnConditionsChanged(param);
}

HRESULT LComboMenu::ShowDropDown(bool open) {
    RCPtr<LPopupMenu> menu = GetPopupMenu();
    if (!menu)
        return S_OK;
    RCPtr<LControl> self(this);
    if (open && menu->GetLayout()) {
        // The origin of this control's client coordinates in the root control's.
        const double originX = menu->GetPositionInRoot().x - menu->GetRect().x;
        const RCPtr<LControl> root = GetRootControl();
        const double rootWidth = root ? root->GetRect().width : 0.0;
        const double width = menu->GetRect().width;
        // Worked out in root coordinates and then turned back. With a root 800 wide, originX 700,
        // popupX 0 and a menu 150 wide, 850 passes the edge, so x becomes 650 and is stored as
        // -50. A menu wider than the root starts at its left edge.
        double x = originX + popupX;
        if (x + width > rootWidth)
            x = std::max(0.0, rootWidth - width);
        x -= originX;
        LPositionSpec position;
        LSizeSpec size;
        menu->GetLayout()->GetAxis(0, position, size);
        // The placement is touched only when the position differs; size is passed back as it was
        // read.
        if (x != position.abs) {
            position.abs = x;
            menu->SetAxisPlacement(0, position, size);
        }
    }
    menu->SetVisible(open);
    if (open) {
        menu->SetFocus(true);
        SelectLook(kOpen);
        // Capture is taken only while the button is down, so a menu opened by hover gets the focus
        // alone. The press point is made relative to the menu: (20, 8) with the menu at (0, 24)
        // gives (20, -16).
        if (leftDown)
            menu->BeginCapture(1, RoundToLong(titlePressPoint.x - menu->GetRect().x),
                               RoundToLong(titlePressPoint.y - menu->GetRect().y));
    } else {
        SelectLook(mouseOver ? kClosedHover : kClosed);
    }
    return S_OK;
}

} // namespace VX
