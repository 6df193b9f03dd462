/*
 * Keeps three things in step: the combo box's text, selectedIndex and the selection inside the
 * list. SetSelectedIndex is where they meet: activation in the list, SetText and a validated text
 * each work out an index and hand it over, and it writes the text and notifies. Opening runs
 * through ShowDropDown, which has PlaceList size and position the list before it is shown, focused
 * and perhaps given the capture. Initialize must have found the list first; most public methods
 * test listBox and fall back to an error or an empty result without it.
 */
#include "VXFramework/Controls/ComboBox.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>

namespace VX {

namespace {

// Bits of LConditionsParam's conditions and previous; a bit set in the first and clear in the
// second has just come on.
constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kLeftDown = 0x10;
// Compared with the whole key code, so a code that differs in any bit counts as another key.
constexpr ULONG kDown = 0x20280000;
constexpr ULONG kReturn = 0x200D0000;
constexpr ULONG kEscape = 0x201B0000;
// Kept free between an opened list and the window's top or bottom edge.
constexpr LONGLONG kEdgeMargin = 5;

} // namespace

LComboBox::LComboBox(const RCPtr<LControl>& parent, const Text& name)
    : LDropDownControl(parent, name) {}

LComboBox::~LComboBox() {
    comboHandler = nullptr;
    listBox = nullptr;
}

HRESULT LComboBox::ApplyProperties() {
    HRESULT result = LDropDownControl::ApplyProperties();
    // Reset first, so applying properties again without the parameter does not keep an older
    // value. _wtoi gives 0 for text that is no number, and a negative number leaves Initialize
    // without an initial selection.
    initialSelectedIndex = 0;
    Text property;
    if (GetCreateParam(u"INITIAL_SELECTED_INDEX", property))
        initialSelectedIndex = _wtoi(property.c_str());
    return result;
}

HRESULT LComboBox::Initialize() {
    if (FAILED(LDropDownControl::Initialize()))
        return E_FAIL;
    listBox = RCPtr<LListBox>::DynamicCast(FindChild(u"listBox"));
    if (!listBox)
        return E_FAIL;
    // Holds a reference until the method returns, so the object outlives any handler that drops
    // the last outside one. The other methods that hold self do it for the same reason.
    RCPtr<LControl> self(this);
    comboHandler = LNotificationHandler<LComboBox>::Create(this);
    if (comboHandler) {
        JoinHandlerChain(comboHandler);
        RCPtr<LNotificationDistributor> list(listBox.Get());
        comboHandler->AddHandler(&LComboBox::OnListVisibilityChange, list,
                                 u"NID_VISIBLITY_CONDITION_CHANGE", 0);
        comboHandler->AddHandler(&LComboBox::OnListItemActivated, list, u"NID_ITEM_ACTIVATED", 0);
        if (RCPtr<LTextBox> textBox = GetTextBox()) {
            RCPtr<LNotificationDistributor> box(textBox.Get());
            comboHandler->AddHandler(&LComboBox::OnTextBoxValidating, box,
                                     u"NID_TEXTBOX_VALIDATING", 0);
            comboHandler->AddHandler(&LComboBox::OnTextBoxValidated, box, u"NID_TEXTBOX_VALIDATED",
                                     0);
            comboHandler->AddHandler(&LComboBox::OnTextBoxTextChange, box,
                                     u"NID_TEXTBOX_TEXT_CHANGE", 0);
            comboHandler->AddHandler(&LComboBox::OnTextBoxFocusChange, box,
                                     u"NID_HAS_FOCUS_CONDITION_CHANGE", 0);
        }
    }
    listBox->SetPopupMode(true);
    listBox->SetVisible(false);
    if (RCPtr<LStringTable> table = GetPropertyTable()) {
        listBox->LoadItemsFromStringTable(table);
        // The sign is tested before the cast to ULONG, since -1 would turn into a huge unsigned
        // index. An index past the loaded entries leaves selectedIndex at its present value.
        if (initialSelectedIndex >= 0 &&
            static_cast<ULONG>(initialSelectedIndex) < listBox->GetItemCount() &&
            SUCCEEDED(listBox->SelectItems(initialSelectedIndex, -1, true))) {
            const Text itemText = ItemText(initialSelectedIndex);
            // The base SetText is named explicitly because this class's override would search the
            // list and go through SetSelectedIndex, which notifies. For the same reason
            // selectedIndex is written directly below.
            LControl::SetText(itemText);
            // The text box covers the combo box's own label: it shows the entry as well.
            if (RCPtr<LTextBox> textBox = GetTextBox())
                textBox->SetText(itemText);
            selectedIndex = initialSelectedIndex;
        }
    }
    return S_OK;
}

HRESULT LComboBox::OnCreated() {
    HRESULT result = LDropDownControl::OnCreated();
    if (!listBox)
        return E_FAIL;
    listBox->SetVisible(false);
    const RCPtr<LControlDescriptor>& listDescriptor = listBox->GetDescriptor();
    const RCPtr<LLayoutDescriptor>& listLayout = listBox->GetLayout();
    if (!listDescriptor || !listDescriptor->layout || !listLayout)
        return result;
    // The descriptor's layout tells which limits the skin left at 0, while the list's own layout
    // supplies the values to keep. Only a missing minimum is replaced.
    const LLayoutDescriptor& skin = *listDescriptor->layout;
    if (skin.xMinSize.abs == 0 || skin.xMaxSize.abs == 0) {
        LSizeLimitSpec minimum = listLayout->xMinSize;
        // The cast drops the fraction: a combo box 120.7 wide gives the list a minimum width of
        // 120.
        if (skin.xMinSize.abs == 0)
            minimum.abs = static_cast<double>(static_cast<LONGLONG>(rect.width));
        listBox->SetAxisPlacementFrom(0, minimum, listLayout->xMaxSize);
    }
    if (skin.yMinSize.abs == 0 || skin.yMaxSize.abs == 0) {
        LSizeLimitSpec minimum = listLayout->yMinSize;
        if (skin.yMinSize.abs == 0) {
            // At least one row stays visible; rel is cleared so that the minimum is the row height
            // alone.
            minimum.abs = listBox->GetRowHeight();
            minimum.rel = 0;
        }
        listBox->SetAxisPlacementFrom(1, minimum, listLayout->yMaxSize);
    }
    if (listLayout->yMaxSize.abs > 0)
        listBox->SnapHeightToRows();
    return result;
}

RCPtr<LTextBox> LComboBox::GetTextBox() const {
    return RCPtr<LTextBox>::DynamicCast(FindChild(u"textBox"));
}

LControl::Text LComboBox::ItemText(LONG index) const {
    return listBox ? listBox->GetItemText(index) : Text();
}

RCPtr<LRefCountedObject> LComboBox::GetItemData(LONG index) const {
    if (!listBox || index < 0 || static_cast<ULONG>(index) >= listBox->GetItemCount())
        return nullptr;
    return listBox->GetItemData(index);
}

HRESULT LComboBox::SetItemData(LONG index, const RCPtr<LRefCountedObject>& item) {
    if (!listBox || index < 0 || static_cast<ULONG>(index) >= listBox->GetItemCount() || !item)
        return E_INVALIDARG;
    RCPtr<LControl> self(this);
    // The list gets the data before the text is set, because a changed text makes SetText search
    // the entries, and the search has to meet the new one.
    HRESULT result = listBox->SetItemData(index, item);
    if (index == selectedIndex)
        SetText(item->ToString());
    return result;
}

LONG LComboBox::SetItemCount(LONG count) {
    if (!listBox)
        return E_FAIL;
    RCPtr<LControl> self(this);
    LONG result = listBox->SetItemCount(count);
    // Valid indexes end at count - 1: with count 3 a selected index of 3 is cleared and 2 is kept.
    if (selectedIndex >= count)
        SetSelectedIndex(-1);
    // The content height has changed, so an open list goes through placement again.
    if (IsDroppedDown())
        ShowDropDown(true);
    return result;
}

LONG LComboBox::SetSelectedIndex(LONG index) {
    if (!listBox) {
        selectedIndex = -1;
        return selectedIndex;
    }
    RCPtr<LControl> self(this);
    if (index < 0) {
        selectedIndex = -1;
        listBox->ClearSelection();
        return selectedIndex;
    }
    // A refused index drops the stored selection but leaves the shown text alone, and no
    // notification is sent.
    if (FAILED(listBox->SelectItems(index, index, true))) {
        selectedIndex = -1;
        return selectedIndex;
    }
    LONG previous = selectedIndex;
    // Stored before the notification goes out, so a handler that asks for the selected index gets
    // the new one.
    selectedIndex = index;
    const Text itemText = ItemText(index);
    // SetTextInternal instead of SetText, which would call back into this method. The text is
    // written even when the index is unchanged, as the entry's text may have changed.
    SetTextInternal(itemText, true);
    if (RCPtr<LTextBox> textBox = GetTextBox())
        textBox->SetText(itemText);
    if (index != previous)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_SELECTION_CHANGE", nullptr));
    return selectedIndex;
}

bool LComboBox::SetText(const Text& newText) {
    RCPtr<LControl> self(this);
    // SetTextInternal reports whether the text changed, the reverse of what this method returns.
    // An unchanged text ends here, without a new search.
    if (!SetTextInternal(newText, true))
        return true;
    // A match replaces the text with the entry's own spelling: setting "red" with an entry "Red"
    // ends up showing "Red". Without a match the index is -1, which clears the selection and keeps
    // the new text.
    SetSelectedIndex(listBox ? listBox->FindItemByText(newText, false) : -1);
    return false;
}

// A visible list without width or height counts as closed, so Down or Return can still open it.
bool LComboBox::IsDroppedDown() {
    return listBox && listBox->IsVisible(false) && listBox->GetRect().width > 0 &&
           listBox->GetRect().height > 0;
}

// The opening notification precedes all measuring, so entries that a handler adds or removes count
// in the height. The side is then chosen, the limit and size set, and the selection made last,
// when the rows' final place is known.
void LComboBox::PlaceList() {
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_DROPDOWN_OPENING", nullptr));
    // Signed 64-bit throughout: a combo box reaching below the window has a negative space
    // below, which must not win against an unsigned content height.
    const LONGLONG comboHeight = static_cast<LONGLONG>(RoundToWhole(rect.height));
    const LONGLONG top = static_cast<LONGLONG>(RoundToWhole(GetRectInRoot().y));
    LONGLONG clientBottom = 0;
    if (const RCPtr<LRootWindow>& rootHost = GetRootHostRef())
        clientBottom = RCPtr<LRootWindow>(rootHost)->GetClientRect().height;
    const LONGLONG contentHeight =
        static_cast<LONGLONG>(listBox->GetItemCount()) * listBox->GetRowHeight();
    const RCPtr<LLayoutDescriptor>& layout = listBox->GetLayout();
    const RCPtr<LControlDescriptor>& skin = listBox->GetDescriptor();
    const double currentMax = layout->yMaxSize.abs;
    const double skinMax = skin && skin->layout ? skin->layout->yMaxSize.abs : 0;

    const LONGLONG spaceAbove = top - kEdgeMargin;
    // With a window 400 high and a combo box 20 high at 300, there are 295 above and 400 - 320 - 5
    // = 75 below. Ten rows of 16 need 160, so the content rule picks above.
    const LONGLONG spaceBelow = clientBottom - (top + comboHeight) - kEdgeMargin;
    // Below wins when the content fits there or when it offers at least as much room as above, so
    // a tie goes below.
    auto contentRule = [&] { return spaceBelow >= contentHeight || spaceBelow >= spaceAbove; };
    bool below;
    // A skin limit asks for less than the content: a side that can hold the limited list is
    // enough, with below tried first. If neither can, the content rule decides.
    if (currentMax != 0 && skinMax > 0 && static_cast<double>(spaceBelow) >= skinMax)
        below = true;
    else if (currentMax != 0 && skinMax > 0 && static_cast<double>(spaceAbove) >= skinMax)
        below = false;
    else
        below = contentRule();
    // Clamped because a combo box outside the window can leave even the chosen side negative.
    const LONGLONG available = std::max<LONGLONG>(below ? spaceBelow : spaceAbove, 0);

    LSizeLimitSpec maximum = layout->yMaxSize;
    // A skin limit is only ever lowered to the room available: a limit of 100 stays 100 with 295
    // free and becomes 75 with 75 free. Without one, a maximum is set just when the content does
    // not fit.
    if (skinMax > 0)
        maximum.abs =
            static_cast<double>(available) <= skinMax ? static_cast<double>(available) : skinMax;
    else
        maximum.abs = contentHeight > available ? static_cast<double>(available) : 0;
    listBox->SetAxisPlacementFrom(1, layout->yMinSize, maximum);

    LPositionSpec position;
    // Below pairs anchor 0 with rel 1, so the list's top meets the combo box's bottom edge; above
    // swaps them, so its bottom meets the top edge.
    position.anchor = below ? 0.0f : 1.0f;
    position.kind = LPositionSpec::kParent;
    position.rel = below ? 1.0f : 0.0f;
    position.abs = 0;
    position.docked = false;
    LSizeSpec size = layout->ySize;
    size.abs = static_cast<double>(std::min(contentHeight, available));
    listBox->SetAxisPlacement(1, position, size);
    listBox->SnapHeightToRows();

    // The lowest entry showing the combo box's text ends selected and visible; entry 0 when
    // none does.
    bool matched = false;
    // The count runs down without stopping at a match: for entries A, B, A and the text A, entry 2
    // is selected first and entry 0 last. The list is addressed directly, so selectedIndex stays
    // as it was.
    for (LONG i = static_cast<LONG>(listBox->GetItemCount()); i-- > 0;) {
        if (ItemText(i) == text) {
            listBox->SelectItems(i, -1, true);
            listBox->EnsureItemVisible(i);
            matched = true;
        }
    }
    if (!matched) {
        listBox->SelectItems(0, -1, true);
        listBox->EnsureItemVisible(0);
    }
}

HRESULT LComboBox::ShowDropDown(bool open) {
    if (!listBox)
        return E_FAIL;
    RCPtr<LControl> self(this);
    RCPtr<LListBox> list = listBox;
    if (open && parent)
        PlaceList();
    list->SetVisible(open);
    if (open) {
        // Handing the capture to the list lets one press continue into it. A press at (30, 10)
        // with the list's corner at (0, 20) becomes (30, -10), just above the list. Opening by key
        // has no button down and skips this.
        if (list->IsPopupMode() && leftDown) {
            const RectT<double>& at = list->GetRect();
            list->BeginCapture(1, RoundToLong(listPressPoint.x - at.x),
                               RoundToLong(listPressPoint.y - at.y));
        }
        list->SetFocus(true);
    }
    return S_OK;
}

HRESULT LComboBox::UpdateLook() {
    SelectLook(StateLook());
    return S_OK;
}

HRESULT LComboBox::OnListVisibilityChange(const RCPtr<LNotificationDistributor>&,
                                          const RCPtr<LNotification>&) {
    // Following the visibility itself covers every way the list is shown or hidden, so the code
    // that hides it need not update the look.
    UpdateLook();
    return 0;
}

HRESULT LComboBox::OnListItemActivated(const RCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>&) {
    if (listBox)
        SetSelectedIndex(listBox->GetCaret());
    return 1;
}

HRESULT LComboBox::OnTextBoxFocusChange(const RCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>& notification) {
    auto* change = dynamic_cast<LConditionsParam*>(notification->GetParameter().Get());
    // Reacts to focus arriving, not to other changes while the text box already has it.
    if (change && listBox && (change->conditions & kHasFocus) && !(change->previous & kHasFocus)) {
        RCPtr<LControl> self(this);
        listBox->SetVisible(false);
    }
    return 0;
}

void LComboBox::Forward(const RCPtr<LNotification>& notification) {
    LNotificationDistributor::SendNotification(
        CreateNotification(notification->GetID(), notification->GetParameter()));
}

HRESULT LComboBox::OnTextBoxTextChange(const RCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>& notification) {
    Forward(notification);
    return 0;
}

HRESULT LComboBox::OnTextBoxValidating(const RCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>& notification) {
    Forward(notification);
    return 0;
}

HRESULT LComboBox::OnTextBoxValidated(const RCPtr<LNotificationDistributor>&,
                                      const RCPtr<LNotification>& notification) {
    RCPtr<LControl> self(this);
    // The selection is settled before the notification is passed on, so a listener to the
    // validated text finds the matching index already set.
    if (auto* params = dynamic_cast<LTextValidationParams*>(notification->GetParameter().Get()))
        SetSelectedIndex(listBox ? listBox->SelectItemByText(params->text, -1, false) : -1);
    Forward(notification);
    return 0;
}

void LComboBox::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    RCPtr<LControl> self(this);
    // Must run before the base call, whose drop-down rules can open the list and use this point at
    // once. A press at x 130 in a combo box at x 100 is stored as 30.
    if (param && (param->conditions & kLeftDown) && !(param->previous & kLeftDown))
        listPressPoint = {param->point.x - rect.x, param->point.y - rect.y};
    LDropDownControl::OnConditionsChanged(param);
    UpdateLook();
}

HRESULT LComboBox::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key)
        return 1;
    RCPtr<LControl> self(this);
    const ULONG code = key->key.code;
    if (!IsDroppedDown()) {
        if (code == kDown || code == kReturn) {
            ShowDropDown(true);
            return 0;
        }
    } else if (code == kEscape && listBox) {
        listBox->SetVisible(false);
        return 0;
    }
    // Keys not used in the present state, such as Esc while closed, are reported as unhandled.
    return 1;
}

void LComboBox::OnChildKey(const RCPtr<LKeyParam>& key) {
    if (key && key->key.code == kEscape && listBox) {
        RCPtr<LControl> self(this);
        listBox->SetVisible(false);
        return;
    }
    LDropDownControl::OnChildKey(key);
}

LControl::Text LComboBox::GetToolTipText() const {
    return OwnTextIfClippedElseToolTip(*this);
}

} // namespace VX
