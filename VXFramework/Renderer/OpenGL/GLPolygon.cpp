/*
 * Copies a polygon's points into a shared store and passes them to one shared GLU tessellator as a
 * single contour. The first constructor call makes and sets up the tessellator; if that failed,
 * Tessellate does nothing and a later CGLPolygon tries again.
 */
#include "VXFramework/Renderer/OpenGL/GLPolygon.h"

#include "VXFramework/Utilities/Storage/ArrayBuffer.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace VX {

namespace {

GLUtesselator* g_tessellator = nullptr;

// Three doubles (x, y, 0) a point; destroyed at exit.
ArrayBuffer<double>& VertexStore() {
    static ArrayBuffer<double> store;
    return store;
}

} // namespace

CGLPolygon::CGLPolygon() {
    if (g_tessellator)
        return;
    g_tessellator = gluNewTess();
    if (!g_tessellator)
        return;
    // All points have z 0, so giving the normal saves GLU from working out the plane.
    gluTessNormal(g_tessellator, 0, 0, 1);
    gluTessProperty(g_tessellator, GLU_TESS_TOLERANCE, 1.0);
    gluTessCallback(g_tessellator, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&glBegin));
    gluTessCallback(g_tessellator, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&glVertex3dv));
    gluTessCallback(g_tessellator, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&glEnd));
}

void CGLPolygon::Tessellate(const PolylineT<float>& polygon) {
    if (!g_tessellator)
        return;
    const int count = polygon.GetCount();
    ArrayBuffer<double>& store = VertexStore();
    // Grown before the first vertex is handed over: no stored vertex may move while the
    // tessellator holds its address.
    const ULONG needed = static_cast<ULONG>(count) * 3;
    if (store.GetCount() < needed && store.SetCount(needed) < 0)
        return;
    double* vertices = store.GetData();
    const PointT<float>* points = polygon.GetPoints();

    gluTessProperty(g_tessellator, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    // The store is also passed as polygon data, which the plain callbacks set above do not
    // receive.
    gluTessBeginPolygon(g_tessellator, vertices);
    gluTessBeginContour(g_tessellator);
    for (int i = 0; i < count; ++i) {
        double* vertex = vertices + 3 * static_cast<ptrdiff_t>(i);
        vertex[0] = points[i].x;
        vertex[1] = points[i].y;
        vertex[2] = 0;
        // The pointer serves both as position and as the data handed to glVertex3dv, so the stored
        // values must stay unchanged until gluTessEndPolygon.
        gluTessVertex(g_tessellator, vertex, vertex);
    }
    gluTessEndContour(g_tessellator);
    gluTessEndPolygon(g_tessellator);
}

} // namespace VX
