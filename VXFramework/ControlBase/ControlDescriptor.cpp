/*
 * Builds the descriptor tree from which controls are created, and copies its nodes. Create stores
 * the parent pointer but does not add the node to that parent, and AddChild does not set the
 * child's parent, so a caller linking two nodes has to do both. The setters swap in shared objects
 * and return 0.
 */
#include "VXFramework/ControlBase/ControlDescriptor.h"

namespace VX {

RCPtr<LControlDescriptor> LControlDescriptor::Create(const StringT<WCHAR, char>& className,
                                                     const StringT<WCHAR, char>& name,
                                                     LControlDescriptor* parent) {
    RCPtr<LControlDescriptor> descriptor(new LControlDescriptor);
    descriptor->className = className;
    descriptor->name = name;
    descriptor->parent = parent;
    return descriptor;
}

LControlDescriptor::~LControlDescriptor() = default;

LONG LControlDescriptor::AddChild(const RCPtr<LControlDescriptor>& child) {
    return children.AppendItem(child);
}

HRESULT LControlDescriptor::SetSkinDescriptor(const RCPtr<LSkinDescriptor>& newSkin) {
    skin = newSkin;
    return 0;
}

HRESULT LControlDescriptor::SetLayoutDescriptor(const RCPtr<LLayoutDescriptor>& newLayout) {
    layout = newLayout;
    return 0;
}

HRESULT LControlDescriptor::SetCreateParams(const RCPtr<LStringTable>& newParams) {
    createParams = newParams;
    return 0;
}

// The shared children keep their parent pointers to the original node, not to the clone. A change
// inside the shared skin, layout or parameters shows in both, while a setter call affects one.
RCPtr<LControlDescriptor> LControlDescriptor::Clone() const {
    RCPtr<LControlDescriptor> clone = Create(className, name, parent);
    clone->children.Append(children);
    clone->skin = skin;
    clone->layout = layout;
    clone->createParams = createParams;
    clone->createFunction = createFunction;
    return clone;
}

} // namespace VX
