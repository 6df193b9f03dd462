// LPanel: a scroll view that moves the keyboard focus among its children with Tab and passes
// keys its siblings did not handle on to its own children. Inside another control Tab never
// wraps around in a panel: the focus leaves it for the parent's next control instead.
#pragma once

#include "VXFramework/Controls/ScrollView.h"

namespace VX {

class LPanel : public LScrollView {
public:
    LPanel(const RCPtr<LControl>& parent, const Text& name);

    // LControl's choice, except that in a panel with a parent a step that wraps around gives
    // the null control.
    const RCPtr<LControl>& NextTabControl(const RCPtr<LControl>& from, bool backward) override;
    // A child's key that no sibling took goes on to the parent (without one, to the
    // application's hot keys).
    void OnChildKey(const RCPtr<LKeyParam>& key) override;
    void OnTabKey(const RCPtr<LKeyParam>& key) override;
    // Subscribes to the parent's "NID_SIBLING_KEY". A refused subscription throws
    // Exception<FailedResultException>; a std::runtime_error while subscribing gives E_FAIL.
    HRESULT Initialize() override;

    // A key a sibling did not handle, offered to the panel's children; the parameter's
    // unconsumed value says whether one of them took it. 1.
    HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);

protected:
    ~LPanel() override;

    RCPtr<LNotificationHandler<LPanel>> panelHandler;
};

} // namespace VX
