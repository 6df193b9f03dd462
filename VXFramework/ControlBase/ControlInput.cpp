// The defaults of LControl's input, drag and menu operations. The input dispatch and drag
// behaviour, and the context menu fill these in; until then each is its documented base
// behaviour, or E_NOTIMPL.
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Controls/MenuDescriptor.h"

namespace VX {

LONG LControl::ChooseWindowRect(RectT<LONG>&) {
    return 0;
}

void LControl::OnFontChanged() {}

HRESULT LControl::OnKeyDown(const RCPtr<LKeyParam>&) {
    return 1;
}

bool LControl::SendSiblingKey(const RCPtr<LKeyParam>&) {
    return true;
}

void LControl::OnChildKey(const RCPtr<LKeyParam>&) {}

HRESULT LControl::OnSiblingKey(const RCPtr<LNotificationDistributor>&,
                               const RCPtr<LNotification>&) {
    return 1;
}

void LControl::OnTabKey(const RCPtr<LKeyParam>&) {}

HRESULT LControl::OrderSiblingKeyReceivers(const RCPtr<LSiblingKeyParam>&,
                                           const LNotificationDistributor::LNotificationClientPool&,
                                           Array<ULONG>&) {
    return E_NOTIMPL;
}

void LControl::OnKey(const RCPtr<LKeyParam>&) {}

} // namespace VX
