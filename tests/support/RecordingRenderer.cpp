/*
 * Turns drawing calls into RecordedCall entries without drawing. Each operation asks Record for an
 * entry, which counts the call and copies in the current context's state, and then fills in its
 * own arguments. The surface operations check their source first, so a refused call leaves no
 * trace. Measuring calls bypass Record: they answer from the metrics set by the test and raise
 * counters of their own.
 */
#include "tests/support/RecordingRenderer.h"

namespace VX::test {

HRESULT RecordingRenderer::GetFontMetrics(const ConstRCPtr<LFont>&, int* height, int* ascent,
                                          int* descent) {
    // Counted even when the set result is a failure, in which case the three outputs stay
    // untouched.
    ++m_fontMetricsCalls;
    if (SUCCEEDED(m_metricsResult)) {
        *height = m_height;
        *ascent = m_ascent;
        *descent = m_descent;
    }
    return m_metricsResult;
}

// The font plays no part, and a failing result set for the metrics does not matter here. With the
// default values "abc" gives (0, -12, 21, 16): three units of advance 7, starting at the ascent
// above the baseline.
RectT<float> RecordingRenderer::MeasureString(const StringT<WCHAR, char>& text,
                                              const ConstRCPtr<LFont>&) {
    ++m_measureStringCalls;
    if (text.IsEmpty())
        return {0, 0, 0, 0};
    return {0, static_cast<float>(m_ascent), m_advance * static_cast<float>(text.GetLength()),
            static_cast<float>(m_height)};
}

HRESULT RecordingRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window,
                                                 bool offscreen, RCPtr<LRenderContextInfo>& out) {
    out = RCPtr<LRenderContextInfo>(new RecordingContext(viewport, window, offscreen));
    return S_OK;
}

// The returned reference is good only until the next Record, since a growing vector moves its
// entries. Callers fill it in at once and do not keep it.
RecordedCall& RecordingRenderer::Record(const char* op) {
    // Counted in both modes and not reset by ClearCalls, so the total can exceed the number of
    // kept records.
    ++m_callCount;
    // In counting mode the one scratch record is overwritten again and again, so the list does not
    // grow. It is not cleared between calls, so fields of an earlier operation may linger in it;
    // no accessor hands it out.
    RecordedCall& call = m_countOnly ? m_scratch : m_calls.emplace_back();
    call.op = op;
    // Without a context a new entry keeps its defaults: hasContext false, alpha 1 and an empty
    // clip.
    if (const RCPtr<LRenderContextInfo>& context = GetCurrentContext()) {
        // The state is copied by value, so later changes to the context's state do not alter
        // records already made.
        const RenderState& state = context->GetCurrentState();
        call.hasContext = true;
        call.origin = state.offset;
        call.clip = state.clip;
        call.alpha = state.alpha;
        call.stencilActive = state.stencilActive;
    }
    return call;
}

void RecordingRenderer::DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                                 const PointT<LONG>& position, const LColorF& color) {
    RecordedCall& call = Record("DrawText");
    // The characters are copied, so the record outlives the caller's string; the font is kept as a
    // bare address, fit for comparing but not for dereferencing.
    call.text = text.c_str();
    call.font = font.Get();
    call.position = position;
    call.color = color;
}

void RecordingRenderer::DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) {
    RecordedCall& call = Record("DrawRect");
    call.rect = rect;
    call.color = color;
    call.width = lineWidth;
}

void RecordingRenderer::FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) {
    RecordedCall& call = Record("FillRect");
    call.rect = rect;
    call.color = color;
    call.blend = blend;
}

void RecordingRenderer::FillColorRectList(const ColorRectListT<float>& list,
                                          const PointT<double>& offset, bool useCache) {
    RecordedCall& call = Record("FillColorRectList");
    // The rectangles themselves are not kept: a test can tell lists apart by handle and count
    // only.
    call.handle = list.GetHandle();
    call.pointCount = list.GetCount();
    call.offset = offset;
    call.flag = useCache;
}

void RecordingRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to,
                                 const LColorF& color, float width) {
    RecordedCall& call = Record("DrawLine");
    call.from = from;
    call.to = to;
    call.color = color;
    call.width = width;
}

// Shared by the four polyline and polygon operations, which differ in the record only by their
// name in op. The points are not kept, just the handle and their count.
void RecordingRenderer::RecordPolyline(const char* op, const PolylineT<float>& line,
                                       const LColorF& color, const PointT<float>& offset,
                                       const PointT<float>& scale, bool keepCached) {
    RecordedCall& call = Record(op);
    call.handle = line.GetHandle();
    call.pointCount = line.GetCount();
    call.width = line.GetLineWidth();
    call.color = color;
    // Widened to double, because the field is shared with FillColorRectList, whose offset is
    // double.
    call.offset = {offset.x, offset.y};
    call.scale = scale;
    call.flag = keepCached;
}

void RecordingRenderer::DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                                     const PointT<float>& offset, const PointT<float>& scale,
                                     bool keepCached) {
    RecordPolyline("DrawPolyline", line, color, offset, scale, keepCached);
}

void RecordingRenderer::DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                                    const PointT<float>& offset, const PointT<float>& scale,
                                    bool keepCached) {
    RecordPolyline("DrawPolygon", line, color, offset, scale, keepCached);
}

void RecordingRenderer::DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                                           const PointT<float>& offset, const PointT<float>& scale,
                                           bool keepCached) {
    RecordPolyline("DrawPolygonVariant", line, color, offset, scale, keepCached);
}

void RecordingRenderer::FillPolygon(const PolylineT<float>& line, const LColorF& color,
                                    const PointT<float>& offset, const PointT<float>& scale,
                                    bool keepCached) {
    RecordPolyline("FillPolygon", line, color, offset, scale, keepCached);
}

void RecordingRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap,
                                   const RectT<LONG>& destination, ResizeType resizeType) {
    RecordedCall& call = Record("DrawBitmap");
    call.bitmap = bitmap.Get();
    call.rect = destination;
    call.resizeType = resizeType;
}

HRESULT RecordingRenderer::DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                                           const PointT<LONG>& destination,
                                           const RectT<LONG>& sourceRect) {
    // Checked before Record, so a refused call is neither counted nor kept. A null pointer fails
    // the cast, and the short circuit then keeps IsOffscreen from being called on it.
    if (!dynamic_cast<const RecordingContext*>(source.Get()) || !source->IsOffscreen())
        return E_INVALIDARG;
    RecordedCall& call = Record("DrawSurfaceRect");
    call.position = destination;
    call.rect = sourceRect;
    return S_OK;
}

HRESULT RecordingRenderer::DrawSurface(const RCPtr<LRenderContextInfo>& source,
                                       const PointT<LONG>& offset) {
    // The same check as in DrawSurfaceRect. The record holds the offset but not which source was
    // drawn.
    if (!dynamic_cast<const RecordingContext*>(source.Get()) || !source->IsOffscreen())
        return E_INVALIDARG;
    RecordedCall& call = Record("DrawSurface");
    call.position = offset;
    return S_OK;
}

// Ascent and height also shape what MeasureString returns; descent and result affect
// GetFontMetrics alone.
void RecordingRenderer::SetFontMetrics(int height, int ascent, int descent, HRESULT result) {
    m_height = height;
    m_ascent = ascent;
    m_descent = descent;
    m_metricsResult = result;
}

} // namespace VX::test
