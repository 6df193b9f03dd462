// PolylineT<T> and ColorRectListT<T>: the point lists and coloured-rectangle lists that the
// renderers draw and may keep a cached form of (a path, a display list) between frames. Each
// list has a handle, the key of those caches, taken from one process-wide serial and never
// reused, so a cache never replays the form of another (or a freed) list; a copy is a new list
// with a handle of its own. The changed flag tells a renderer to rebuild its cached form; it is
// set at creation and by every change, and the renderer clears it when it rebuilds.
#pragma once

#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"

#include <vector>

namespace VX {

// The next handle of the process-wide serial (1, 2, 3, ...).
int NextGeometryHandle();

// Shared by both lists: the handle and the changed flag.
class GeometryHandle {
public:
    GeometryHandle() = default;
    GeometryHandle(const GeometryHandle&) {}
    GeometryHandle& operator=(const GeometryHandle&) {
        m_changed = true;
        return *this;
    }

    int GetHandle() const { return m_handle; }
    bool IsChanged() const { return m_changed; }
    void SetChanged() { m_changed = true; }
    // For the renderer that rebuilt its cached form.
    void ClearChanged() const { m_changed = false; }

private:
    int m_handle = NextGeometryHandle();
    mutable bool m_changed = true;
};

template <class T>
class PolylineT : public GeometryHandle {
public:
    PolylineT() = default;
    PolylineT(std::vector<PointT<T>> points, T lineWidth)
        : m_points(std::move(points)), m_lineWidth(lineWidth) {}

    void SetPoints(std::vector<PointT<T>> points) {
        m_points = std::move(points);
        SetChanged();
    }
    void AddPoint(const PointT<T>& point) {
        m_points.push_back(point);
        SetChanged();
    }
    void SetLineWidth(T width) {
        m_lineWidth = width;
        SetChanged();
    }

    const PointT<T>* GetPoints() const { return m_points.data(); }
    int GetCount() const { return static_cast<int>(m_points.size()); }
    T GetLineWidth() const { return m_lineWidth; }

private:
    std::vector<PointT<T>> m_points;
    T m_lineWidth = 1;
};

template <class T>
class ColorRectListT : public GeometryHandle {
public:
    // A rectangle and its packed 0xAARRGGBB colour.
    void AddRect(const RectT<T>& rect, DWORD argb) {
        m_rects.push_back(rect);
        m_colors.push_back(argb);
        SetChanged();
    }
    void Clear() {
        m_rects.clear();
        m_colors.clear();
        SetChanged();
    }
    void SetScale(T scaleX, T scaleY) {
        m_scaleX = scaleX;
        m_scaleY = scaleY;
        SetChanged();
    }

    int GetCount() const { return static_cast<int>(m_rects.size()); }
    const RectT<T>& GetRect(int index) const { return m_rects[static_cast<size_t>(index)]; }
    DWORD GetColor(int index) const { return m_colors[static_cast<size_t>(index)]; }
    T GetScaleX() const { return m_scaleX; }
    T GetScaleY() const { return m_scaleY; }

private:
    std::vector<RectT<T>> m_rects;
    std::vector<DWORD> m_colors;
    T m_scaleX = 1;
    T m_scaleY = 1;
};

} // namespace VX
