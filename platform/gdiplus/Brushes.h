// Brushes and pens. A solid brush fills with one colour; a texture brush tiles a copy of a
// rectangle of an image, taken when the brush is made, from world point 0, 0 (WrapModeTile
// only); a pen strokes with a solid colour and a width in world units (widths below 1 draw as 1).
#pragma once

#include "platform/gdiplus/GdiplusTypes.h"

struct _cairo_pattern;

namespace Gdiplus {

class Image;

class Brush {
public:
    virtual ~Brush();
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    Status GetLastStatus() const;

protected:
    Brush() = default;
    Status SetStatus(Status status) const;

    _cairo_pattern* pattern_ = nullptr; // null when construction failed
    mutable Status lastStatus_ = Ok;
    friend class Graphics;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color);
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color);

private:
    Color color_;
};

class TextureBrush : public Brush {
public:
    TextureBrush(Image* image, WrapMode wrapMode, const Rect& sourceRect);
    TextureBrush(Image* image, WrapMode wrapMode, const RectF& sourceRect);

private:
    void Make(Image* image, WrapMode wrapMode, const RectF& sourceRect);
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    REAL GetWidth() const { return width_; }
    Status GetColor(Color* color) const;
    Status GetLastStatus() const;

private:
    Color color_;
    REAL width_;
    _cairo_pattern* pattern_ = nullptr;
    mutable Status lastStatus_ = Ok;
    friend class Graphics;
};

} // namespace Gdiplus
