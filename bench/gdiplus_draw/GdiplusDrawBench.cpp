// The GDI+ layer's drawing calls that the renderer repeats every frame. Each reports
// nanoseconds per operation (the benchmark's time, on the thread's CPU clock), megapixels per
// second and its speed against a plain Cairo fill of the same number of pixels timed in the
// same run (x_cairo_fill: above 1 is faster than that floor).
#include "bench/CairoFillNanoseconds.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Gdiplus;

namespace {

struct Started {
    Started() {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
    }
    // The initializer runs before the constructor's body, so it does not overwrite the token that
    // GdiplusStartup stores.
    ULONG_PTR token = 0;
};

// The local static is built on the first call only, so GDI+ starts once however often the
// benchmarks run. Each benchmark calls this before it creates a GDI+ object.
void Start() {
    static Started started;
}

// Runs body once per iteration between two readings of the thread's CPU clock. ClobberMemory makes
// the compiler treat the drawn pixels as read, so the writes must really happen. The value of
// pixels is the caller's count for one call of body; both counters depend on it.
template <class Body>
void Measure(benchmark::State& state, double pixels, Body body) {
    const auto start = ThreadCpuClock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const double perOp =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["Mpx"] = benchmark::Counter(
        pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    // The floor is a square of equal area: 128 x 96 is 12288 pixels, so a side of about 110.9. Its
    // time is divided by this operation's: a 2000 ns fill against a 1000 ns draw gives 2.
    state.counters["x_cairo_fill"] = CairoFillNanoseconds(1024, 1024, 3, 3, std::sqrt(pixels),
                                                          std::sqrt(pixels), state.iterations()) /
                                     perOp;
}

void Fill(Bitmap& b, ARGB colour) {
    Graphics g(&b);
    SolidBrush brush{Color(colour)};
    g.FillRectangle(&brush, 0, 0, INT(b.GetWidth()), INT(b.GetHeight()));
}

void DrawCachedBitmap32(benchmark::State& state) {
    Start();
    Bitmap target(256, 256, PixelFormat32bppPARGB);
    Bitmap source(32, 32, PixelFormat32bppARGB);
    Fill(source, 0x80336699);
    Graphics g(&target);
    // Made after Fill because a cached bitmap takes the source's pixels at construction, and for
    // the same Graphics that draws it.
    CachedBitmap cached(&source, &g);
    Measure(state, 32 * 32, [&] { g.DrawCachedBitmap(&cached, 17, 23); });
}
BENCHMARK(DrawCachedBitmap32);

void ScaledDrawImage(benchmark::State& state) {
    Start();
    Bitmap target(256, 256, PixelFormat32bppPARGB);
    Bitmap source(64, 64, PixelFormat32bppARGB);
    Fill(source, 0xFF336699);
    Graphics g(&target);
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    // Counts destination pixels: the 64 x 64 source is stretched twofold across and 1.5 times
    // down.
    Measure(state, 128 * 96,
            [&] { g.DrawImage(&source, RectF(10, 10, 128, 96), 0, 0, 64, 64, UnitPixel); });
}
BENCHMARK(ScaledDrawImage);

void FillRectangle100(benchmark::State& state) {
    Start();
    Bitmap target(256, 256, PixelFormat32bppPARGB);
    Graphics g(&target);
    SolidBrush brush{Color(0xC0102030)};
    Measure(state, 100 * 100, [&] { g.FillRectangle(&brush, 5, 7, 100, 100); });
}
BENCHMARK(FillRectangle100);

void DrawString20(benchmark::State& state) {
    Start();
    Bitmap target(256, 64, PixelFormat32bppPARGB);
    Graphics g(&target);
    Font font(u"DejaVu Sans", 9, FontStyleRegular, UnitPoint);
    SolidBrush brush{Color(0xFF000000)};
    const std::u16string text = u"Sample rate 48000 Hz"; // 20 characters
    // The area is a nominal box for the text, not a measured one, so compare Mpx and x_cairo_fill
    // only between runs of this benchmark. The layout rectangle's zero width and height set no
    // limit for wrapping.
    Measure(state, 150 * 16, [&] {
        g.DrawString(text.c_str(), INT(text.size()), &font, RectF(4, 4, 0, 0), nullptr, &brush);
    });
}
BENCHMARK(DrawString20);

void LockBits512(benchmark::State& state) {
    Start();
    Bitmap bitmap(512, 512, PixelFormat32bppARGB);
    Fill(bitmap, 0x80336699);
    // A null rectangle locks the whole bitmap, and the requested format is the bitmap's own, so no
    // pixel conversion is asked for. Each lock must be undone before the next iteration can lock
    // again.
    Measure(state, 512 * 512, [&] {
        BitmapData data;
        bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data);
        benchmark::DoNotOptimize(data.Scan0);
        bitmap.UnlockBits(&data);
    });
}
BENCHMARK(LockBits512);

LRESULT CALLBACK Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

void PresentTenRectangles(benchmark::State& state) {
    Start();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"GdiplusDrawBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"GdiplusDrawBench", u"", WS_POPUP, 0, 0, 295, 185, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    // Handles the messages from creating and showing the window now, so that they stay out of the
    // timed loop.
    plat::PumpUntilIdle();
    Bitmap surface(295, 185, PixelFormat32bppPARGB);
    Fill(surface, 0xFF405060);
    // The ten tiles step by 25 and 15 pixels, so neighbours overlap by 15 x 5; the 8000 pixels
    // count the overlaps twice. The last tile ends at (265, 155), inside the 295 x 185 window. A
    // new Graphics per iteration makes its setup part of the cost.
    Measure(state, 10 * 40 * 20, [&] {
        Graphics g(window);
        for (int i = 0; i < 10; ++i)
            g.DrawImage(&surface, 25 * i, 15 * i, 25 * i, 15 * i, 40, 20, UnitPixel);
        g.Flush();
    });
    DestroyWindow(window);
}
BENCHMARK(PresentTenRectangles);

} // namespace
