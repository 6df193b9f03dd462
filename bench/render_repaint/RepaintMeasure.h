// The repaint benchmarks' measure: a frame of the whole window and one of the dirty rectangles
// (warm-up), then frames of the dirty rectangles timed in thread CPU time, reported per frame as
// frame_ms, x_cairo_fill (over a plain Cairo fill of the whole window timed in the same run),
// presented_px, and what the renderer's caches made again: builds (GDI+ cached bitmaps), or
// uploads (OpenGL textures and glyph sheets), rasterised (glyphs) and compiles (display lists).
#pragma once

#include "bench/CairoFillNanoseconds.h"

#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLRenderer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

namespace bench {

// What the caches made so far: GDI+ cached bitmaps, textures, glyphs, display lists.
inline std::array<double, 4> CacheWork(const VX::RCPtr<VX::LRenderer>& renderer) {
    auto gdi = VX::RCPtr<VX::LGDIRenderer>::DynamicCast(renderer);
    return {gdi ? static_cast<double>(gdi->GetCachedBitmapBuildCount()) : 0.0,
            static_cast<double>(VX::LGLTexture::GetUploadCount()),
            static_cast<double>(VX::LFreetypeFontRenderer::GetRasterisationCount()),
            static_cast<double>(VX::LGLDisplayList::GetCompileCount())};
}

// `frame(rects)` paints one frame of the rectangles with the renderer of the given type on a
// window of width x height.
template <class Frame>
void MeasureRepaint(benchmark::State& state, const VX::RCPtr<VX::LRenderer>& renderer, int type,
                    int width, int height, const std::vector<RECT>& dirty, Frame&& frame) {
    frame(std::vector<RECT>{{0, 0, width, height}});
    frame(dirty); // warm-up
    const std::array<double, 4> before = CacheWork(renderer);
    const auto start = ThreadCpuClock::now();
    for (auto _ : state)
        frame(dirty);
    const double frames = static_cast<double>(state.iterations());
    const double perFrame =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() / frames;
    const std::array<double, 4> after = CacheWork(renderer);
    double pixels = 0;
    for (const RECT& r : dirty)
        pixels += static_cast<double>(r.right - r.left) * (r.bottom - r.top);
    state.counters["frame_ms"] = perFrame / 1e6;
    state.counters["x_cairo_fill"] =
        perFrame / CairoFillNanoseconds(width, height, 0, 0, width, height, state.iterations());
    state.counters["presented_px"] = pixels;
    if (type == VX::kRendererGdiPlus) {
        state.counters["builds"] = (after[0] - before[0]) / frames;
    } else {
        state.counters["uploads"] = (after[1] - before[1]) / frames;
        state.counters["rasterised"] = (after[2] - before[2]) / frames;
        state.counters["compiles"] = (after[3] - before[3]) / frames;
    }
}

} // namespace bench
