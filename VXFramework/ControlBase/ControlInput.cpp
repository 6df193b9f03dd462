// The defaults of LControl's input, drag and menu operations. The input dispatch and drag
// behaviour, and the context menu fill these in; until then each is its documented base
// behaviour, or E_NOTIMPL.
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Controls/MenuDescriptor.h"

namespace VX {

RCPtr<LControl>& LControl::FindDropTarget(RCPtr<LControl>& result, const RCPtr<LControl>&,
                                          const PointT<double>&) {
    result = nullptr;
    return result;
}

bool LControl::AcceptsDrop(const RCPtr<LControl>&) {
    return false;
}

LONG LControl::GetDropAutoScroll(const RCPtr<LControl>&) {
    return 0;
}

HRESULT LControl::GetScrollLimits(RectT<double>& limits, const RCPtr<LControl>&) {
    limits = {0, 0, kMaxDoubleCoordinate, kMaxDoubleCoordinate};
    return S_OK;
}

HRESULT LControl::BeginDragMove() {
    return E_NOTIMPL;
}

void LControl::UpdateDragBase() {}

HRESULT LControl::DragMove(const RCPtr<LPointWithModifiersParam>&) {
    return E_NOTIMPL;
}

void LControl::OnDragMoved(const RCPtr<LPointWithModifiersParam>&) {}

HRESULT LControl::EndDragMove() {
    return E_NOTIMPL;
}

void LControl::ConstrainDrag(RectT<double>&) {}

void LControl::OnDragEnter(const RCPtr<LControl>&) {}

void LControl::OnDragOver(const RCPtr<LControl>&, const PointT<LONG>&) {}

void LControl::OnDragLeave(const RCPtr<LControl>&) {}

HRESULT LControl::OnDrop(const RCPtr<LControl>&) {
    return E_FAIL;
}

LONG LControl::ChooseWindowRect(RectT<LONG>&) {
    return 0;
}

void LControl::OnFontChanged() {}

HRESULT LControl::FocusFromClick(const RCPtr<LControl>&) {
    return E_NOTIMPL;
}

void LControl::OnLeftDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightDown(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightUp(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMouseMoved(const RCPtr<LPointWithModifiersParam>&) {}

HRESULT LControl::OnWheel(const RCPtr<LMouseWheelParam>&) {
    return 1;
}

HRESULT LControl::OnHorizontalWheel(const RCPtr<LMouseWheelParam>&) {
    return 1;
}

HRESULT LControl::OnClick(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnLeftClick(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnMiddleClick(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnRightClick(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

void LControl::OnLeftClicked(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleClicked(const RCPtr<LMouseButtonParam>&) {}
void LControl::OnRightClicked(const RCPtr<LMouseButtonParam>&) {}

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

HRESULT LControl::OnMouseMove(const RCPtr<LPointWithModifiersParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnMouseDown(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnMouseUp(const RCPtr<LMouseButtonParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::BeginCapture(LONG, LONG, LONG) {
    return E_NOTIMPL;
}

void LControl::OnKey(const RCPtr<LKeyParam>&) {}

HRESULT LControl::OnMouseWheel(const RCPtr<LMouseWheelParam>&) {
    return E_NOTIMPL;
}

HRESULT LControl::OnMouseWheelHorizontal(const RCPtr<LMouseWheelParam>&) {
    return E_NOTIMPL;
}

} // namespace VX
