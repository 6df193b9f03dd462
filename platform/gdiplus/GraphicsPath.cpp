// Paths of line figures and the affine matrices that transform them.
#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

// Builds affine maps and paths of straight-line figures. Matrix folds each scale or translation
// into its six coefficients through Multiply, and GraphicsPath::Transform sends stored points
// through Map. Points enter a path by way of Open, which returns the figure in progress or begins
// another, as startNew_ says. CloseFigure and AddPolygon leave that flag set, so a later line
// cannot extend a finished figure. A path call that rejects its arguments records the status until
// GetLastStatus reads it.
Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
    : m_{m11, m12, m21, m22, dx, dy} {}

// Points are row vectors, so the left factor a acts first. With a translation by (10, 0) held,
// scaling by 2 with prepend takes x = 1 to 12, with append to 22.
void Matrix::Multiply(const Matrix& other, MatrixOrder order) {
    // Prepend: other first, then this; append: this first, then other.
    const REAL* a = order == MatrixOrderPrepend ? other.m_ : m_;
    const REAL* b = order == MatrixOrderPrepend ? m_ : other.m_;
    // The product is built apart from m_ because a or b points at m_; writing in place would feed
    // changed coefficients into later terms.
    const REAL r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                       a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                       a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    for (int i = 0; i < 6; ++i)
        m_[i] = r[i];
}

Status Matrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order) {
    Multiply(Matrix(scaleX, 0, 0, scaleY, 0, 0), order);
    return Ok;
}

Status Matrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order) {
    Multiply(Matrix(1, 0, 0, 1, offsetX, offsetY), order);
    return Ok;
}

Status Matrix::GetElements(REAL* elements) const {
    if (!elements)
        return InvalidParameter;
    for (int i = 0; i < 6; ++i)
        elements[i] = m_[i];
    return Ok;
}

PointF Matrix::Map(PointF p) const {
    return PointF(m_[0] * p.X + m_[2] * p.Y + m_[4], m_[1] * p.X + m_[3] * p.Y + m_[5]);
}

GraphicsPath::GraphicsPath(FillMode fillMode) : fillMode_(fillMode) {}

// Successes leave an earlier failure in place, so it survives until it is read.
Status GraphicsPath::SetStatus(Status status) const {
    if (status != Ok)
        lastStatus_ = status;
    return status;
}

Status GraphicsPath::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

Status GraphicsPath::SetFillMode(FillMode fillMode) {
    if (fillMode != FillModeAlternate && fillMode != FillModeWinding)
        return SetStatus(InvalidParameter);
    fillMode_ = fillMode;
    return Ok;
}

Status GraphicsPath::StartFigure() {
    startNew_ = true;
    return Ok;
}

Status GraphicsPath::CloseFigure() {
    // When startNew_ is already set no figure is in progress, so the previous one is not closed by
    // mistake.
    if (!figures_.empty() && !startNew_)
        figures_.back().closed = true;
    startNew_ = true;
    return Ok;
}

GraphicsPath::Figure& GraphicsPath::Open() {
    if (startNew_ || figures_.empty()) {
        figures_.emplace_back();
        startNew_ = false;
    }
    return figures_.back();
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    return AddLine(PointF(x1, y1), PointF(x2, y2));
}

Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(PointF(REAL(x1), REAL(y1)), PointF(REAL(x2), REAL(y2)));
}

Status GraphicsPath::AddLine(const PointF& a, const PointF& b) {
    const PointF points[2] = {a, b};
    return AddLines(points, 2);
}

Status GraphicsPath::AddLines(const PointF* points, INT count) {
    if (!points || count < 1)
        return SetStatus(InvalidParameter);
    Figure& f = Open();
    for (INT i = 0; i < count; ++i) {
        // A point equal to the last one is dropped, so consecutive AddLine calls sharing an
        // endpoint store it once: (0,0)-(5,0) then (5,0)-(5,5) gives three points.
        const bool same = !f.points.empty() && f.points.back().X == points[i].X &&
                          f.points.back().Y == points[i].Y;
        if (!same)
            f.points.push_back(points[i]);
    }
    return Ok;
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
    if (!points || count < 3)
        return SetStatus(InvalidParameter);
    startNew_ = true;
    Figure& f = Open();
    // Points are taken as given, repeated ones included, unlike in AddLines.
    f.points.assign(points, points + count);
    f.closed = true;
    startNew_ = true;
    return Ok;
}

// The caller owns the copy, whose last status starts at Ok.
GraphicsPath* GraphicsPath::Clone() const {
    auto* copy = new GraphicsPath(fillMode_);
    copy->figures_ = figures_;
    copy->startNew_ = startNew_;
    return copy;
}

Status GraphicsPath::Transform(const Matrix* matrix) {
    // A null matrix counts as the identity and is no error.
    if (!matrix)
        return Ok;
    for (Figure& f : figures_)
        for (PointF& p : f.points)
            p = matrix->Map(p);
    return Ok;
}

INT GraphicsPath::GetPointCount() const {
    INT n = 0;
    for (const Figure& f : figures_)
        n += static_cast<INT>(f.points.size());
    return n;
}

} // namespace Gdiplus
