// LFileDropper: a token the user picks up and drags freely over the window; when the drag ends it
// removes itself from its parent. The base control's drag and drop does all the moving (the token
// leaves its parent's clipping, shows the drop cursors and meets drop targets); the token starts
// it at the press, without a threshold, and disposes of itself afterwards: hidden at the release,
// closed on the parent's next idle pass. It never takes the keyboard focus.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LFileDropper : public LControl {
public:
    LFileDropper(const RCPtr<LControl>& parent, const Text& name);

    // The base operation (the drop), then the token leaves its parent.
    HRESULT EndDragMove() override;
    // A left press starts drag and drop on both axes at once.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // Not focusable, visible; 0.
    HRESULT OnCreated() override;

protected:
    ~LFileDropper() override;
};

} // namespace VX
