// LControlDescriptor: one control of the skin ("SubControl"), or the root of one top-level skin
// (class "Application"): its class and name, its skin, layout and create parameters, and its
// children, which it owns. The parent pointer is not counted.
#pragma once

#include "VXFramework/ControlBase/LayoutDescriptor.h"
#include "VXFramework/ControlBase/SkinDescriptor.h"
#include "VXFramework/Utilities/Storage/StringTable.h"

namespace VX {

class LControl;
class LControlDescriptor;

// Creates one control of its class under parent (null for a top-level control) from the
// descriptor.
using ControlCreateFunction = RCPtr<LControl> (*)(RCPtr<LControl>& parent,
                                                  RCPtr<LControlDescriptor>& descriptor);

class LControlDescriptor : public virtual LRefCountedObject {
public:
    static RCPtr<LControlDescriptor> Create(const StringT<WCHAR, char>& className,
                                            const StringT<WCHAR, char>& name,
                                            LControlDescriptor* parent);
    ~LControlDescriptor() override;

    // Appends a child: its index, or a negative result when it could not be added.
    LONG AddChild(const RCPtr<LControlDescriptor>& child);
    // Replace the field; 0.
    HRESULT SetSkinDescriptor(const RCPtr<LSkinDescriptor>& newSkin);
    HRESULT SetLayoutDescriptor(const RCPtr<LLayoutDescriptor>& newLayout);
    HRESULT SetCreateParams(const RCPtr<LStringTable>& newParams);
    // A shallow copy: every member shared, only the children array new (same children).
    RCPtr<LControlDescriptor> Clone() const;

    StringT<WCHAR, char> className;
    StringT<WCHAR, char> name;
    LControlDescriptor* parent = nullptr;
    RCPtrArray<LControlDescriptor> children;
    RCPtr<LSkinDescriptor> skin;
    RCPtr<LLayoutDescriptor> layout; // null for a skin root
    RCPtr<LStringTable> createParams;
    ControlCreateFunction createFunction = nullptr; // filled on first creation

protected:
    LControlDescriptor() = default;
};

} // namespace VX
