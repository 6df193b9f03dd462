// UITarget: the input interface through which a window host reaches its controls. The host
// decides which control gets an event (the capture holder, the control under the pointer, the
// focus control for keys) and calls that control's operation; results follow the framework's
// convention: 0 handled, 1 not handled, E_INVALIDARG for a missing parameter or a bad button.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LPointWithModifiersParam;
class LMouseButtonParam;
class LMouseWheelParam;
class LKeyParam;

class UITarget : public virtual LRefCountedObject {
public:
    virtual HRESULT OnMouseEnter() = 0;
    virtual HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam>& param) = 0;
    virtual HRESULT OnMouseDown(const RCPtr<LMouseButtonParam>& param) = 0;
    virtual HRESULT OnMouseUp(const RCPtr<LMouseButtonParam>& param) = 0;
    virtual HRESULT OnMouseLeave() = 0;
    // Button 1, 2 or 4 (or 0 for none) at (x, y) in the control's coordinates: 0 captured, 1 not
    // handled.
    virtual HRESULT BeginCapture(LONG button, LONG x, LONG y) = 0;
    // 1 when the control did not hold the capture, else the window host's result.
    virtual HRESULT OnCaptureLost() = 0;
    virtual void OnKey(const RCPtr<LKeyParam>& param) = 0;
    // 1 not handled, another value handled, -1 for a missing parameter.
    virtual HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam>& param) = 0;
    virtual HRESULT OnMouseWheelHorizontal(const RCPtr<LMouseWheelParam>& param) = 0;
    // The parent's new size; the control lays itself out again. 0.
    virtual HRESULT OnLayoutTarget(LONG width, LONG height) = 0;
    virtual bool CanReleaseFocus() = 0;
    virtual bool OnKillFocus() = 0;

protected:
    ~UITarget() override = default;
};

} // namespace VX
