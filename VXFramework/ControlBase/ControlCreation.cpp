// The control factory's members that create controls and apply skins to living ones.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"

namespace VX {

// The create function is looked up by class name on the first creation and kept in the descriptor
// for later ones. A null descriptor or a class without a function gives null.
RCPtr<LControl> LControlFactory::CreateControl(const RCPtr<LControlDescriptor>& descriptor,
                                               const RCPtr<LControl>& parent) {
    if (!descriptor)
        return nullptr;
    if (!descriptor->createFunction)
        GetControlCreateFunction(descriptor->className, descriptor->createFunction);
    if (!descriptor->createFunction)
        return nullptr;
    // The create function takes both arguments by non-const reference, so it gets local copies and
    // cannot change the caller's pointers.
    RCPtr<LControl> parentArgument = parent;
    RCPtr<LControlDescriptor> descriptorArgument = descriptor;
    return descriptor->createFunction(parentArgument, descriptorArgument);
}

RCPtr<LControl> LControlFactory::CreateRootControl(const Text& name,
                                                   const RCPtr<LRootWindow>& host) {
    RCPtr<LControlDescriptor> descriptor = FindTopLevelDescriptor(name);
    if (!descriptor)
        return nullptr;
    // This writes to the descriptor itself, so the layout stays marked visible after the call.
    if (descriptor->layout)
        descriptor->layout->isVisible = true;
    if (!descriptor->createFunction)
        GetControlCreateFunction(descriptor->className, descriptor->createFunction);
    if (!descriptor->createFunction)
        return nullptr;
    RCPtr<LControl> noParent;
    RCPtr<LControl> control = descriptor->createFunction(noParent, descriptor);
    // The create function is not given the host; the control receives it only once it has been
    // created.
    if (control)
        control->SetHost(host);
    return control;
}

// The skin is found by the control's name, not its class, so a control whose name matches no
// top-level descriptor gives E_FAIL and stays as it is.
HRESULT LControlFactory::ReapplySkin(const RCPtr<LControl>& control) {
    if (!control)
        return E_FAIL;
    const RCPtr<LControlDescriptor>& descriptor = FindTopLevelDescriptor(control->GetName());
    if (!descriptor)
        return E_FAIL;
    return control->ApplyDescriptor(descriptor);
}

RCPtr<LStringTable> LControlFactory::GetControlStringTable(const RCPtr<LControl>& parent,
                                                           const Text& name) const {
    // Without string tables there is nothing to find: no key is put together.
    if (stringTables.empty())
        return nullptr;
    Text owner = applicationName;
    // The key is the owner's class name, a bar and the name: parent class "Panel" and name "ok"
    // give "Panel|ok". Without a parent the application name is the owner.
    if (parent)
        owner = parent->GetDescriptor() ? parent->GetDescriptor()->className : Text();
    return GetStringTable(owner + Text(u"|") + name);
}

} // namespace VX
