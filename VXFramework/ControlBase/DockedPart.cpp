/*
 * Builds the record of a part docked in a look and hands out the visual part behind it.
 */
#include "VXFramework/ControlBase/DockedPart.h"

namespace VX {

RCPtr<LDockedPart> LDockedPart::Create(const ConstRCPtr<LVisualPartDescriptor>& part, LONG edges,
                                       LONG left, LONG top, LONG right, LONG bottom, bool hasWidth,
                                       LONG width, bool hasHeight, LONG height) {
    RCPtr<LDockedPart> docked(new LDockedPart);
    docked->part = part;
    docked->edges = edges;
    // With edges 5, left and right are kept while top and bottom become 0 whatever was passed.
    // LLook::SetSize relies on this: it adds the client part's offsets without testing the edge
    // bits.
    docked->left = (edges & kLeft) ? left : 0;
    docked->top = (edges & kTop) ? top : 0;
    docked->right = (edges & kRight) ? right : 0;
    docked->bottom = (edges & kBottom) ? bottom : 0;
    docked->hasWidth = hasWidth;
    docked->width = hasWidth ? width : 0;
    docked->hasHeight = hasHeight;
    docked->height = hasHeight ? height : 0;
    return docked;
}

LDockedPart::~LDockedPart() = default;

RCPtr<LVisualPart> LDockedPart::GetVisualPart() const {
    return part ? part->GetVisualPart() : RCPtr<LVisualPart>();
}

} // namespace VX
