// LDockedPart: one part placed in a look by the edges it is docked to (1 left, 2 top, 4 right,
// 8 bottom; 15 for a look's client part), at the offsets of those edges, optionally with a
// fixed width or height of its own.
#pragma once

#include "VXFramework/ControlBase/VisualPartDescriptor.h"

namespace VX {

class LDockedPart : public virtual LRefCountedObject {
public:
    enum Edges : LONG { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAll = 15 };

    // An offset whose edge bit is clear, and a width or height without its flag, is stored as 0.
    static RCPtr<LDockedPart> Create(const ConstRCPtr<LVisualPartDescriptor>& part, LONG edges,
                                     LONG left, LONG top, LONG right, LONG bottom, bool hasWidth,
                                     LONG width, bool hasHeight, LONG height);
    ~LDockedPart() override;

    // A new reference to the part descriptor's visual part; null without one.
    RCPtr<LVisualPart> GetVisualPart() const;

    ConstRCPtr<LVisualPartDescriptor> part;
    LONG edges = 0;
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    bool hasWidth = false;
    LONG width = 0;
    bool hasHeight = false;
    LONG height = 0;

protected:
    LDockedPart() = default;
};

} // namespace VX
