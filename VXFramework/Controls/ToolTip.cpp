#include "VXFramework/Controls/ToolTip.h"

namespace VX {

LToolTip::LToolTip(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LToolTip::~LToolTip() = default;

HRESULT LToolTip::ShowAt() {
    return S_OK;
}

HRESULT LToolTip::Hide() {
    if (const RCPtr<LControl>& owner = GetParent())
        owner->RemoveChild(RCPtr<LControl>(this));
    return S_OK;
}

} // namespace VX
