// RecordingRenderer: an LRenderer for tests that draws nothing and records every drawing call
// with its arguments and the state in force (origin, clip, alpha, stencil flag), on the base
// class's state stack. It measures text as a fixed advance per UTF-16 unit and a fixed line
// height, and counts the measuring calls. Its contexts are RecordingContexts (no window needed).
#pragma once

#include "VXFramework/Renderer/Polyline.h"
#include "VXFramework/Renderer/Renderer.h"

#include <string>
#include <vector>

namespace VX::test {

class RecordingContext : public LRenderContextInfo {
public:
    using LRenderContextInfo::LRenderContextInfo;
    static RCPtr<LRenderContextInfo> Create(const RectT<LONG>& viewport, bool offscreen = false) {
        return RCPtr<LRenderContextInfo>(new RecordingContext(viewport, nullptr, offscreen));
    }
    void GetMaxViewportSize(int* width, int* height) const override {
        *width = 4096;
        *height = 4096;
    }
};

struct RecordedCall {
    // The operation's name: "DrawText", "DrawRect", "FillRect", "FillColorRectList", "DrawLine",
    // "DrawPolyline", "DrawPolygon", "DrawPolygonVariant", "FillPolygon", "DrawBitmap",
    // "DrawSurfaceRect", "DrawSurface".
    std::string op;
    // Arguments, as the operation has them.
    std::u16string text;
    const LFont* font = nullptr;  // identities only: a record keeps nothing alive
    PointT<LONG> position{0, 0};  // DrawText; the destination of DrawSurfaceRect; DrawSurface
    RectT<LONG> rect{0, 0, 0, 0}; // rectangles; DrawBitmap's destination; the source rectangle
    LColorF color;                // fill or pen colour
    float width = 0;              // pen width
    bool blend = false;           // FillRect
    PointT<float> from{0, 0};     // DrawLine
    PointT<float> to{0, 0};
    int handle = 0; // the polyline's or colour list's handle
    int pointCount = 0;
    PointT<double> offset{0, 0}; // offsets of the list and polyline operations
    PointT<float> scale{1, 1};
    bool flag = false; // keep cached, use cache
    const LBitmap* bitmap = nullptr;
    ResizeType resizeType = ResizeType::Stretch;
    // The state in force; hasContext false when no context was started.
    bool hasContext = false;
    PointT<double> origin{0, 0};
    RectT<double> clip{0, 0, 0, 0};
    float alpha = 1;
    bool stencilActive = false;
};

class RecordingRenderer : public LRenderer {
public:
    static RCPtr<RecordingRenderer> Create() {
        return RCPtr<RecordingRenderer>(new RecordingRenderer);
    }

    // height, ascent and descent as set (by default 16, -12, 4), with the set result.
    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                           int* descent) override;
    // x 0, y the ascent, the advance times the UTF-16 length, the line height; zeros for "".
    RectT<float> MeasureString(const StringT<WCHAR, char>& text,
                               const ConstRCPtr<LFont>& font) override;
    int GetRendererType() override { return kRendererGdiPlus; }
    HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                  RCPtr<LRenderContextInfo>& out) override;

    void DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                  const PointT<LONG>& position, const LColorF& color) override;
    void DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) override;
    void FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) override;
    void FillColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                           bool useCache) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const LColorF& color,
                  float width) override;
    void DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                      const PointT<float>& offset, const PointT<float>& scale,
                      bool keepCached) override;
    void DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool keepCached) override;
    void DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                            const PointT<float>& offset, const PointT<float>& scale,
                            bool keepCached) override;
    void FillPolygon(const PolylineT<float>& line, const LColorF& color,
                     const PointT<float>& offset, const PointT<float>& scale,
                     bool keepCached) override;
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                    ResizeType resizeType) override;
    // E_INVALIDARG unless the source is an offscreen RecordingContext; else recorded, 0.
    HRESULT DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                            const PointT<LONG>& destination,
                            const RectT<LONG>& sourceRect) override;
    HRESULT DrawSurface(const RCPtr<LRenderContextInfo>& source,
                        const PointT<LONG>& offset) override;

    void SetFontMetrics(int height, int ascent, int descent, HRESULT result = S_OK);
    void SetAdvance(float advance) { m_advance = advance; }

    const std::vector<RecordedCall>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Counting only: drawing calls are counted, not kept (for benchmarks).
    void SetCountOnly(bool countOnly) { m_countOnly = countOnly; }
    // Drawing calls made since the renderer was made.
    unsigned long long GetCallCount() const { return m_callCount; }
    int GetFontMetricsCalls() const { return m_fontMetricsCalls; }
    int GetMeasureStringCalls() const { return m_measureStringCalls; }

protected:
    RecordingRenderer() = default;

private:
    // A new record of the operation with the state in force.
    RecordedCall& Record(const char* op);
    void RecordPolyline(const char* op, const PolylineT<float>& line, const LColorF& color,
                        const PointT<float>& offset, const PointT<float>& scale, bool keepCached);

    std::vector<RecordedCall> m_calls;
    bool m_countOnly = false;
    unsigned long long m_callCount = 0;
    // What a counted call fills in, when calls are not kept.
    RecordedCall m_scratch;
    int m_height = 16;
    int m_ascent = -12;
    int m_descent = 4;
    HRESULT m_metricsResult = S_OK;
    float m_advance = 7;
    int m_fontMetricsCalls = 0;
    int m_measureStringCalls = 0;
};

} // namespace VX::test
