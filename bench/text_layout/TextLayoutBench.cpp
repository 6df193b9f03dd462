// Wrapping a 2,000-character paragraph into lines with the GDI+ renderer measuring (DejaVu Sans
// 9 points), at three box widths: 80, 300 and 1200 pixels. Reported per layout: layout_us (the
// lines and their rectangles built afresh), measures (MeasureString calls), and x_measure (the
// layout's time over one MeasureString of the whole paragraph, timed in the same run).
#include "VXFramework/Renderer/FontText.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

// The GDI+ renderer, counting what it measures.
class CountingRenderer : public VX::LGDIRenderer {
public:
    VX::RectT<float> MeasureString(const VX::StringT<WCHAR, char>& text,
                                   const VX::ConstRCPtr<VX::LFont>& font) override {
        ++measures;
        return VX::LGDIRenderer::MeasureString(text, font);
    }
    long long measures = 0;
};

std::u16string Paragraph() {
    static const char16_t* kWords[] = {u"sample", u"rate", u"buffer", u"latency-free",
                                       u"device", u"a",    u"clock",  u"interface"};
    std::u16string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += kWords[(i * 7 + 3) % 8];
        text += u' ';
    }
    text.resize(2000);
    return text;
}

void WrapParagraph(benchmark::State& state) {
    VX::test::GdiplusSession gdiplus;
    VX::RCPtr<VX::test::TestFrameworkApp> app = VX::test::TestFrameworkApp::Create();
    VX::RCPtr<CountingRenderer> renderer(new CountingRenderer());
    app->SetRenderer(renderer);
    const VX::ConstRCPtr<VX::LFont> font = VX::FindOrCreateFont(u"DejaVu Sans", 9, 0);
    const VX::StringT<WCHAR, char> paragraph(Paragraph().c_str());
    VX::RCPtr<VX::LFontText> text = VX::LFontText::Create(paragraph, font);
    text->SetWrap(true);
    const LONG width = static_cast<LONG>(state.range(0));

    using Clock = std::chrono::steady_clock;
    const int kWholeMeasures = 200;
    const auto wholeStart = Clock::now();
    for (int i = 0; i < kWholeMeasures; ++i)
        benchmark::DoNotOptimize(renderer->MeasureString(paragraph, font));
    const double wholeNs =
        std::chrono::duration<double, std::nano>(Clock::now() - wholeStart).count() /
        kWholeMeasures;

    renderer->measures = 0;
    ULONG lines = 0;
    bool tall = false;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Toggling the box height empties both caches without changing the lines.
        tall = !tall;
        text->SetBoxSize(width, tall ? 1001 : 1000);
        lines = text->GetLineCount();
    }
    const double layouts = static_cast<double>(state.iterations());
    const double perLayout =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count() / layouts;
    state.counters["layout_us"] = perLayout / 1e3;
    state.counters["measures"] = static_cast<double>(renderer->measures) / layouts;
    state.counters["x_measure"] = perLayout / wholeNs;
    state.counters["lines"] = lines;
    app->SetRenderer(nullptr);
}
BENCHMARK(WrapParagraph)->Arg(80)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

} // namespace
