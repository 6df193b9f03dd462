// LTabControl: pages shown one at a time, chosen by a row of buttons. A tab is a name: the button
// in "buttonHolder" and the page in "pageHolder" that carry it. Selecting a tab gives its button
// the value 1 and every other button 0, shows only the page of that name and sends
// "NID_TAB_SELECTED" with the selected page (the page at the selected button's position, null when
// there is none). Children of the button holder that are not buttons are counted by index but
// never subscribed or set. The selection is the stored name: a skin applied again keeps it.
// UI thread only.
#pragma once

#include "VXFramework/Controls/Panel.h"

namespace VX {

class LTabControl : public LPanel {
public:
    LTabControl(const RCPtr<LControl>& parent, const Text& name);

    // The scroll view's descriptor application, then (once created) the stored selection again.
    // The first result.
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // Finds the holders, selects the first button in tab order and subscribes to the buttons'
    // clicks. E_FAIL when the panel fails; the failure of that first selection (no button holder,
    // an empty one, no page holder).
    HRESULT Initialize() override;

    // The page holder's child count; 0 without one.
    virtual LONG GetTabCount();
    // The insertion index of the last button holder child of that exact name; -1 when none.
    virtual LONG IndexOfTab(const Text& tabName);
    virtual LONG GetSelectedIndex();
    // The page at the selected button's position; null when there is none.
    virtual RCPtr<LControl> GetSelectedPage();
    virtual Text GetSelectedName();
    // The page at the named button's position; null when there is none.
    virtual RCPtr<LControl> GetPageByName(const Text& tabName);
    // The page holder's child at the index; null outside the pages.
    virtual RCPtr<LControl> GetPage(LONG index);
    // Buttons and pages follow the name, the name is stored, then OnTabSelected and
    // "NID_TAB_SELECTED". E_FAIL without a button holder, or without a page holder (the buttons
    // have changed by then); else 0.
    virtual HRESULT SelectTab(const Text& tabName);
    // SelectTab with the name of the button holder's child at the index in tab order; E_FAIL
    // without a button holder or for an index outside its children.
    virtual HRESULT SelectTabByIndex(LONG index);
    // Called with the selected index after every selection; nothing here.
    virtual void OnTabSelected(LONG index);

    // A click of a button: its tab is selected. 1.
    HRESULT OnTabButtonClick(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);

    const RCPtr<LPanel>& GetButtonHolder() const { return buttonHolder; }
    const RCPtr<LPanel>& GetPageHolder() const { return pageHolder; }

protected:
    ~LTabControl() override;

private:
    // The tab-order index of the button holder's first button: children that cannot take the
    // focus (labels) sort before every button. 0 when there is no button.
    LONG FirstButtonInTabOrder() const;

    RCPtr<LNotificationHandler<LTabControl>> tabHandler;
    RCPtr<LPanel> buttonHolder;
    RCPtr<LPanel> pageHolder;
    Text selectedName;
};

} // namespace VX
