// Text on a graphics: one line laid out from the face's design advances, drawn by Cairo, and
// measured by the same layout.
#include "platform/gdiplus/Brushes.h"
#include "platform/gdiplus/FontRegistry.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Internal.h"
#include "platform/gdiplus/Text.h"

#include <cairo-ft.h>

#include <cmath>
#include <vector>

namespace Gdiplus {

namespace {

// Places one line of text glyph by glyph, then either draws it or measures parts of it. Lay
// resolves the font's face, scales its metrics to pixels and fills a Layout with glyph positions
// and advances. DrawString passes the glyphs to Cairo inside Draw and reports the device box they
// touched, while MeasureCharacterRanges only sums advances. Since both rely on Lay, measured
// ranges line up with drawn text. The advances vector has one entry per UTF-16 unit, so text
// indices can be used on it directly.
struct Layout {
    detail::ResolvedFace face{};
    double scale = 0; // pixels per design unit
    std::vector<cairo_glyph_t> glyphs;
    std::vector<double> advances; // per UTF-16 unit (0 for the second unit of a pair)
    double ascent = 0;
    double lineHeight = 0;
};

// Any negative length means zero-terminated text; a length of zero or more is trusted as given,
// and zeros inside it do not end the text.
INT LengthOf(const WCHAR* text, INT length) {
    if (length >= 0)
        return length;
    INT n = 0;
    while (text[n])
        ++n;
    return n;
}

// Expects a length already resolved by LengthOf, since a negative one would lay out nothing. x and
// y are the top-left corner of the line, not its baseline.
Status Lay(const WCHAR* text, INT length, const Font& font, double dpi, double x, double y,
           Layout* out) {
    const detail::FontFamilyRecord* record = nullptr;
    {
        WCHAR name[32];
        if (font.Family().GetFamilyName(name) != Ok)
            return FontFamilyNotFound;
        record = detail::FindFamily(name);
    }
    if (!record)
        return FontFamilyNotFound;
    out->face = detail::Resolve(*record, font.GetStyle());
    if (!out->face.face)
        return FontFamilyNotFound;
    const detail::FaceMetrics& m = out->face.face->Metrics();
    const double size = font.PixelSize(static_cast<REAL>(dpi));
    // Design units become pixels here: a size of 16 pixels on an em of 2048 gives 0.0078125, so an
    // advance of 1024 units is 8 pixels.
    out->scale = size / m.em;
    out->ascent = m.ascent * out->scale;
    out->lineHeight = m.lineSpacing * out->scale;
    double pen = 0;
    for (INT i = 0; i < length; ++i) {
        char32_t c = text[i];
        bool pair = false;
        // The bound on i + 1 keeps a high surrogate at the end from reading past the text. An
        // unpaired surrogate is looked up as its own code.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            pair = true;
        }
        const UINT glyph = out->face.face->Glyph(c);
        const double advance = out->face.face->Advance(glyph) * out->scale;
        // Cairo places glyphs by their baseline, hence the ascent added to the top edge.
        out->glyphs.push_back(cairo_glyph_t{glyph, x + pen, y + out->ascent});
        out->advances.push_back(advance);
        if (pair) {
            // The zero entry keeps later advances at the index of their text unit.
            out->advances.push_back(0);
            ++i;
        }
        pen += advance;
    }
    return Ok;
}

} // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const Brush* brush) {
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat*, const Brush* brush) {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!text || !font || !brush || !brush->pattern_)
        return SetStatus(InvalidParameter);
    if (!font->IsAvailable())
        return SetStatus(FontFamilyNotFound);
    Layout lay;
    if (Status s = Lay(text, LengthOf(text, length), *font, GetDpiX(), layout.X, layout.Y, &lay);
        s != Ok)
        return SetStatus(s);
    // Empty text succeeds without locking or marking the target.
    if (lay.glyphs.empty())
        return Ok;
    cairo_font_face_t* face = lay.face.face->CairoFace(lay.face.synthesize);
    if (!face)
        return SetStatus(GenericError);
    const detail::FaceMetrics& m = lay.face.face->Metrics();
    const int style = font->GetStyle();
    return Draw([&](cairo_t* cr, double box[4]) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Hinting is off so that glyph shapes and metrics stay in proportion to the unhinted
        // design advances used by Lay.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, lay.scale * m.em);
        cairo_set_source(cr, brush->pattern_);
        cairo_text_extents_t ink;
        cairo_glyph_extents(cr, lay.glyphs.data(), static_cast<int>(lay.glyphs.size()), &ink);
        cairo_show_glyphs(cr, lay.glyphs.data(), static_cast<int>(lay.glyphs.size()));
        // Cairo gives the bearings relative to the first glyph's origin, so that origin is added
        // to get world coordinates.
        double x0 = ink.x_bearing + lay.glyphs[0].x, y0 = ink.y_bearing + lay.glyphs[0].y;
        double x1 = x0 + ink.width, y1 = y0 + ink.height;
        // Underline and strikeout: bars across the advances, from the face's own tables.
        double width = 0;
        for (double a : lay.advances)
            width += a;
        auto bar = [&](double up, double thickness) {
            // A bar is at least one pixel thick, so small text keeps its underline. With the
            // baseline at 20, a scale of 0.01, up = -150 and thickness 100, t is 1 and top is 21,
            // below the baseline.
            const double t = std::max(1.0, std::round(thickness * lay.scale));
            const double top = std::round(lay.glyphs[0].y - up * lay.scale - t / 2);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_rectangle(cr, lay.glyphs[0].x, top, width, t);
            cairo_fill(cr);
            // The box grows with each bar, which can reach outside the glyph ink, for instance
            // under trailing spaces.
            x0 = std::min(x0, lay.glyphs[0].x);
            x1 = std::max(x1, lay.glyphs[0].x + width);
            y0 = std::min(y0, top);
            y1 = std::max(y1, top + t);
        };
        if (style & FontStyleUnderline)
            bar(m.underlinePosition, m.underlineThickness);
        if (style & FontStyleStrikeout)
            bar(m.strikeoutPosition, m.strikeoutSize);
        // Draw expects a device box, so the world translation is applied only after the bars have
        // been added.
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        // Grey edges reach one pixel beyond the exact ink box.
        box[0] = std::floor(x0) - 1;
        // Rounding goes outward before the extra pixel: edges at 10.3 and 20.2 become 9 and 22.
        box[1] = std::floor(y0) - 1;
        box[2] = std::ceil(x1) + 1;
        box[3] = std::ceil(y1) + 1;
        return Ok;
    });
}

Status Graphics::MeasureCharacterRanges(const WCHAR* text, INT length, const Font* font,
                                        const RectF& layout, const StringFormat* format,
                                        INT regionCount, Region* regions) const {
    if (Status s = Ready(); s != Ok)
        return s;
    if (!text || !font || !format || !regions ||
        regionCount != format->GetMeasurableCharacterRangeCount())
        return SetStatus(InvalidParameter);
    if (!font->IsAvailable())
        return SetStatus(FontFamilyNotFound);
    const INT n = LengthOf(text, length);
    // Comparing First with n - Length avoids the overflow that First + Length could cause, and
    // makes the later sum safe to form. All ranges are checked before any region is written.
    for (const CharacterRange& r : format->Ranges())
        if (r.First < 0 || r.Length < 0 || r.First > n - r.Length)
            return SetStatus(InvalidParameter);
    Layout lay;
    if (Status s = Lay(text, n, *font, GetDpiX(), layout.X, layout.Y, &lay); s != Ok)
        return SetStatus(s);
    INT end = n;
    // Trailing spaces are cut from the whole text, not from each range. For "ab" and two spaces,
    // end is 2, so a range of 3 units from index 1 measures only the b.
    if (!(format->GetFormatFlags() & StringFormatFlagsMeasureTrailingSpaces))
        while (end > 0 && text[end - 1] == u' ')
            --end;
    for (INT k = 0; k < regionCount; ++k) {
        const CharacterRange& r = format->Ranges()[k];
        const INT first = r.First, last = std::min(r.First + r.Length, end);
        // A range that is empty, or lies wholly in the cut spaces, gets an empty rectangle rather
        // than a zero-width one at its position.
        if (last <= first) {
            regions[k].rect_ = RectF();
            continue;
        }
        double before = 0, width = 0;
        for (INT i = 0; i < first; ++i)
            before += lay.advances[i];
        // A surrogate pair's width sits on its first unit, so a range holding only the second unit
        // has zero width.
        for (INT i = first; i < last; ++i)
            width += lay.advances[i];
        regions[k].rect_ = RectF(static_cast<REAL>(layout.X + before), layout.Y,
                                 static_cast<REAL>(width), static_cast<REAL>(lay.lineHeight));
    }
    return Ok;
}

} // namespace Gdiplus
