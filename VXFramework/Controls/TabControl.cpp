/*
 * Every way of choosing a tab, by index, by click or by a descriptor applied again, ends in
 * SelectTab with a name. SelectTab sets the buttons, shows or hides the pages, stores the name and
 * then reports the selection. The stored name is the one record of what is selected; index and
 * page are looked up from it on request. Initialize has to find the two holders first, because
 * SelectTab fails without them.
 */
#include "VXFramework/Controls/TabControl.h"

#include "VXFramework/Controls/Button.h"

namespace VX {

LTabControl::LTabControl(const RCPtr<LControl>& parent, const Text& name) : LPanel(parent, name) {}

LTabControl::~LTabControl() {
    tabHandler = nullptr;
    buttonHolder = nullptr;
    pageHolder = nullptr;
}

HRESULT LTabControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) {
    HRESULT result = LScrollView::ApplyDescriptor(descriptor);
    if (created) {
        RCPtr<LControl> self(this);
        // SelectTab takes a reference and assigns selectedName itself, so it gets a copy that
        // cannot change under it while it runs.
        SelectTab(Text(selectedName));
    }
    return result;
}

HRESULT LTabControl::Initialize() {
    if (FAILED(LPanel::Initialize()))
        return E_FAIL;
    RCPtr<LControl> self(this);
    buttonHolder = RCPtr<LPanel>::DynamicCast(FindChild(u"buttonHolder"));
    pageHolder = RCPtr<LPanel>::DynamicCast(FindChild(u"pageHolder"));
    // Selecting comes before subscribing: a failure here returns before a handler exists, and
    // success proves that buttonHolder, used unchecked below, is not null.
    HRESULT selected = SelectTabByIndex(FirstButtonInTabOrder());
    if (FAILED(selected))
        return selected;
    tabHandler = LNotificationHandler<LTabControl>::Create(this);
    if (tabHandler) {
        JoinHandlerChain(tabHandler);
        RCPtrArray<LControl> buttons;
        buttonHolder->GetChildren().CopyItems(buttons);
        for (ULONG i = 0; i < buttons.GetCount(); ++i) {
            if (dynamic_cast<LButton*>(buttons.GetAt(i).Get()))
                tabHandler->AddHandler(&LTabControl::OnTabButtonClick,
                                       RCPtr<LNotificationDistributor>(buttons.GetAt(i).Get()),
                                       u"NID_LEFT_CLICK", 0);
        }
    }
    return selected;
}

LONG LTabControl::GetTabCount() {
    return pageHolder ? static_cast<LONG>(pageHolder->GetChildren().GetCount()) : 0;
}

LONG LTabControl::IndexOfTab(const Text& tabName) {
    if (!buttonHolder)
        return -1;
    const LControl::ChildControlList& buttons = buttonHolder->GetChildren();
    // Searching from the end makes the last of several equal names win: for buttons A, B, A the
    // name A gives 2.
    for (LONG i = static_cast<LONG>(buttons.GetCount()) - 1; i >= 0; --i) {
        const RCPtr<LControl>& button = buttons.GetAt(static_cast<ULONG>(i));
        if (button->GetName() == tabName && dynamic_cast<LButton*>(button.Get()))
            return i;
    }
    return -1;
}

LONG LTabControl::GetSelectedIndex() {
    return IndexOfTab(selectedName);
}

RCPtr<LControl> LTabControl::GetSelectedPage() {
    return GetPage(GetSelectedIndex());
}

LTabControl::Text LTabControl::GetSelectedName() {
    return selectedName;
}

RCPtr<LControl> LTabControl::GetPageByName(const Text& tabName) {
    return GetPage(IndexOfTab(tabName));
}

RCPtr<LControl> LTabControl::GetPage(LONG index) {
    if (!pageHolder || index < 0 || index >= GetTabCount())
        return nullptr;
    return pageHolder->GetChildren().GetAt(static_cast<ULONG>(index));
}

HRESULT LTabControl::SelectTab(const Text& tabName) {
    RCPtr<LPanel> buttons = buttonHolder;
    if (!buttons)
        return E_FAIL;
    RCPtr<LControl> self(this);
    RCPtrArray<LControl> children;
    // The loops walk a copied list, so a change to the holder's children during SetValue or
    // SetVisible does not disturb the iteration.
    buttons->GetChildren().CopyItems(children);
    for (ULONG i = children.GetCount(); i-- > 0;) {
        if (auto* button = dynamic_cast<LButton*>(children.GetAt(i).Get()))
            button->SetValue(button->GetName() == tabName ? 1.0 : 0.0);
    }
    RCPtr<LPanel> pages = pageHolder;
    if (!pages)
        return E_FAIL;
    pages->GetChildren().CopyItems(children);
    for (ULONG i = children.GetCount(); i-- > 0;) {
        const RCPtr<LControl>& page = children.GetAt(i);
        page->SetVisible(page->GetName() == tabName);
    }
    // The name must be stored before the next lines, since GetSelectedIndex and GetSelectedPage
    // read it. A name that no child carries still succeeds: all buttons are 0, all pages hidden,
    // the index is -1 and the page sent is null.
    selectedName = tabName;
    OnTabSelected(GetSelectedIndex());
    RCPtr<LControl> page = GetSelectedPage();
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_TAB_SELECTED", RCPtr<LRefCountedObject>(page.Get())));
    return S_OK;
}

HRESULT LTabControl::SelectTabByIndex(LONG index) {
    RCPtr<LPanel> buttons = buttonHolder;
    if (!buttons || index < 0 || static_cast<ULONG>(index) >= buttons->GetChildren().GetCount())
        return E_FAIL;
    // This index counts in tab order, while GetSelectedIndex answers in insertion order. With A, a
    // label and B inserted in that order, the label sorts first, so index 1 selects A and
    // GetSelectedIndex then gives 0.
    return SelectTab(Text(buttons->GetChildren()
                              .GetAt(static_cast<ULONG>(index), LControl::ChildControlList::kTab)
                              ->GetName()));
}

void LTabControl::OnTabSelected(LONG) {}

LONG LTabControl::FirstButtonInTabOrder() const {
    if (!buttonHolder)
        return 0;
    const LControl::ChildControlList& buttons = buttonHolder->GetChildren();
    for (ULONG i = 0; i < buttons.GetCount(); ++i) {
        if (dynamic_cast<LButton*>(buttons.GetAt(i, LControl::ChildControlList::kTab).Get()))
            return static_cast<LONG>(i);
    }
    // With no button the answer is still 0, so SelectTabByIndex fails for an empty holder but
    // takes the first child's name if there are only labels.
    return 0;
}

HRESULT LTabControl::OnTabButtonClick(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>&) {
    if (auto* button = dynamic_cast<LButton*>(sender.Get()))
        SelectTab(Text(button->GetName()));
    return 1;
}

} // namespace VX
