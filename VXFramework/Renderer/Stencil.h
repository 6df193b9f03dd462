// LStencil: the stencil object that render states carry beside their clip rectangle. It holds a
// size and its bounds at 0, 0, no mask bits; no renderer applies it to its drawing.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"

namespace VX {

class LStencil : public virtual LRefCountedObject {
public:
    // A stencil of size.x by size.y.
    static RCPtr<LStencil> Create(const PointT<LONG>& size);

    LONG GetWidth() const { return m_width; }
    LONG GetHeight() const { return m_height; }
    // 0, 0, width, height.
    const RectT<LONG>& GetBounds() const { return m_bounds; }

protected:
    explicit LStencil(const PointT<LONG>& size)
        : m_width(size.x), m_height(size.y), m_bounds{0, 0, size.x, size.y} {}

private:
    LONG m_width;
    LONG m_height;
    RectT<LONG> m_bounds;
};

} // namespace VX
