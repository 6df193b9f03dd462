// Paths and matrices. A path is a list of figures, each a run of points joined by lines and
// open or closed; Transform maps every point through a matrix. A matrix is the affine map
// (x, y) -> (m11 x + m21 y + dx, m12 x + m22 y + dy).
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

#include <vector>

namespace Gdiplus {

class Matrix {
public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
    Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
    Status GetElements(REAL* elements) const;
    PointF Map(PointF point) const;
    Status GetLastStatus() const { return Ok; }

private:
    void Multiply(const Matrix& other, MatrixOrder order);
    REAL m_[6] = {1, 0, 0, 1, 0, 0};
};

class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    FillMode GetFillMode() const { return fillMode_; }
    Status SetFillMode(FillMode fillMode);
    // The next line begins a new figure.
    Status StartFigure();
    Status CloseFigure();
    // A line from the figure's last point (joined when it differs) to the end point.
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF& a, const PointF& b);
    Status AddLine(INT x1, INT y1, INT x2, INT y2);
    Status AddLines(const PointF* points, INT count);
    // A closed figure of its own.
    Status AddPolygon(const PointF* points, INT count);
    GraphicsPath* Clone() const;
    Status Transform(const Matrix* matrix);
    INT GetPointCount() const;
    Status GetLastStatus() const;

    struct Figure {
        std::vector<PointF> points;
        bool closed = false;
    };
    const std::vector<Figure>& Figures() const { return figures_; }

private:
    Status SetStatus(Status status) const;
    Figure& Open();

    FillMode fillMode_;
    std::vector<Figure> figures_;
    bool startNew_ = true;
    mutable Status lastStatus_ = Ok;
};

} // namespace Gdiplus
