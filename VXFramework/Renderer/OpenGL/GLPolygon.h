// CGLPolygon: fills a polygon by handing its points to the GLU tessellator, which emits the
// triangles, fans and strips straight to GL (glBegin, glVertex3dv, glEnd) in the current colour
// and matrices. The tessellator and its vertex store are process-wide, made by the first
// CGLPolygon and kept for the life of the process; the store only grows. There is no combine
// callback: a polygon whose edges cross needs new vertices the tessellator does not get, and
// draws nothing. UI thread only, with a GL context current; nothing is locked.
#pragma once

#include "VXFramework/Renderer/Polyline.h"

namespace VX {

class CGLPolygon {
public:
    CGLPolygon();

    // Fills the polygon (odd winding rule).
    void Tessellate(const PolylineT<float>& polygon);
};

} // namespace VX
