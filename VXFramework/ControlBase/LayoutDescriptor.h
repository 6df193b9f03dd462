// LLayoutDescriptor: how a control is placed among its siblings: flags, drawing, tab and layout
// order, per axis a position and a size record with their limits, and how text overflows.
// The skin's descriptor is never changed at run time: each control works on its own deep copy.
#pragma once

#include "VXFramework/ControlBase/LayoutSpecs.h"
#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LLayoutDescriptor : public virtual LRefCountedObject {
public:
    // Clipped, visible, enabled, undocked, at (0, 0) of the parent's client area, 16 x 40 of
    // its own, no limits, Clip overflow, order 0.
    static RCPtr<LLayoutDescriptor> Create();
    ~LLayoutDescriptor() override;

    // A new descriptor with every field copied.
    RCPtr<LLayoutDescriptor> CreateCopy();
    ConstRCPtr<LRefCountedObject> CreateCopy() const override;

    // Axis 0 X, 1 Y: the position record (with the axis's docked flag) and the size record.
    // E_INVALIDARG for another axis, nothing copied or stored; else 0.
    HRESULT GetAxis(LONG axis, LPositionSpec& position, LSizeSpec& size) const;
    HRESULT SetAxis(LONG axis, const LPositionSpec& position, const LSizeSpec& size);
    // The minimum and maximum size records of one axis, as GetAxis and SetAxis.
    HRESULT GetAxisLimits(LONG axis, LSizeLimitSpec& minimum, LSizeLimitSpec& maximum) const;
    HRESULT SetAxisLimits(LONG axis, const LSizeLimitSpec& minimum, const LSizeLimitSpec& maximum);
    // Sets each position and size reference that names oldName to newName (the limits keep
    // theirs): false when at least one changed, true when none did.
    bool RenameReference(const StringT<WCHAR, char>& oldName, const StringT<WCHAR, char>& newName);

    bool clipToParent = true;
    LONG zOrder = 0;
    LONG tabStop = 0;
    bool isVisible = true;
    bool isEnabled = true;
    bool xIsDocked = false;
    bool yIsDocked = false;
    LPositionSpec xPosition;
    LPositionSpec yPosition;
    LSizeSpec xSize{LSizeSpec::kSelf, {}, 0, 16.0};
    LSizeSpec ySize{LSizeSpec::kSelf, {}, 0, 40.0};
    LSizeLimitSpec xMinSize;
    LSizeLimitSpec yMinSize;
    LSizeLimitSpec xMaxSize;
    LSizeLimitSpec yMaxSize;
    StringT<WCHAR, char> textDecoration;
    LONG textOverflowXType = 0; // 0 Clip, 1 Expand, 2 Wrap
    LONG textOverflowYType = 0; // 0 Clip, 1 Expand
    LONG layoutOrder = 0;

protected:
    LLayoutDescriptor() = default;
    LLayoutDescriptor(const LLayoutDescriptor&) = default;
};

} // namespace VX
