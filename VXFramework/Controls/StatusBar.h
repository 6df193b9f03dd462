// LStatusBar: the strip at the bottom of a window showing one line of status text in its child
// label "label1". A text is set at once (SetText: the window repaints and lays out again) or
// posted (PostText, from any thread while the bar lives): the bar is itself a notification queue
// bound to its own distributor, and its subscription keeps only the latest posted text, which the
// UI thread shows on the next idle pass. A direct text first delivers what is pending, so a posted
// text never overwrites a later direct one. Without "label1" texts are accepted and shown nowhere.
//
// References: the queue's link to the bar's own distributor is one internal reference, given back
// with the queue by ReleaseReferences.
#pragma once

#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Notification/NotificationQueue.h"

namespace VX {

class LStatusBar : public LControl, public LNotificationQueue {
public:
    LStatusBar(const RCPtr<LControl>& parent, const Text& name);

    // Delivers what was posted.
    void OnIdle() override;
    // Subscribes to its own "NID_SET_STATUS_TEXT" (latest posted only), binds the queue to its
    // own distributor, registers for idle passes and finds "label1".
    HRESULT Initialize() override;
    // The base operation, then the bar never takes the focus.
    HRESULT ApplyProperties() override;
    // Always not focusable: the base ApplyProperties makes a control without a negative TabStop
    // focusable first, and in a window whose focus lies on the bar's parent that would hand the
    // bar the focus for a moment and leave the window holding it as its last focus control.
    void SetNotFocusable(bool notFocusable) override;
    HRESULT OnCreated() override;
    // Detaches the queue and drops its internal reference, then the base operation.
    HRESULT ReleaseReferences() override;

    // The "LABEL" property of "label1" (its default text); empty without it.
    Text GetLabelText() const;
    // Delivers what is pending, sets the label's text, and has the window repaint and lay out
    // again. 0. (LControl's SetText, for a Text, stays the bar's own text.)
    HRESULT SetText(const WCHAR* text);
    using LControl::SetText;
    // Posts the text; any thread. The queue's result.
    HRESULT PostText(const WCHAR* text);

    // A posted text reaching the bar: the label shows it. 1.
    HRESULT OnSetStatusText(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);

protected:
    ~LStatusBar() override;

private:
    RCPtr<LNotificationHandler<LStatusBar>> statusHandler;
    RCPtr<LControl> label;
    bool queueLinked = false;
};

} // namespace VX
