// Repainting the control panel's real main control, beside the synthetic scene of
// RenderRepaintBench.cpp: the shipped skin's "mainControl" (295 x 185) made by the program's own
// control factory and application class, its "viewDevice" showing a device as the program shows
// it (connected, the buffer panel in linear mode at 512), the engine on the scripted stand-in
// client library. It is drawn as the OS window paints it (RenderStart, LRootWindow::Paint,
// RenderFinish) with the GDI+ renderer and with the OpenGL renderer: the whole window, and the
// two rectangles a click on the plus button repaints (the button and the value label).
// Reported per frame as the synthetic scene's: frame_ms (thread CPU time), x_cairo_fill (over a
// plain Cairo fill of the whole 295 x 185 window timed in the same run), presented_px, the
// caches' work after a warm-up frame (builds; uploads, rasterised, compiles) and the number of
// visible controls drawn (nodes).
#include "bench/render_repaint/RepaintMeasure.h"

#include "UI/Common/BufferSizePanel.h"
#include "platform/win32/ShellFolders.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/support/RenderKit.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using VX::RCPtr;
using Text = VX::StringT<WCHAR, char>;

constexpr int kWidth = 295;
constexpr int kHeight = 185;
constexpr char kBufferPanel[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/";

// The device's buffer-size range [64, 4096, 32].
VX::Variant LinearRange() {
    VX::Variant elements[3];
    elements[0].SetInt(64);
    elements[1].SetInt(4096);
    elements[2].SetInt(32);
    VX::Variant range;
    range.SetElements(elements, 3);
    return range;
}

// The visible controls of the tree.
double CountVisible(const VX::LControl& control) {
    if (!control.IsVisible(false))
        return 0;
    double count = 1;
    const VX::LControl::ChildControlList& children = control.GetChildren();
    for (ULONG i = 0; i < children.GetCount(); ++i)
        count += CountVisible(*children.GetAt(i));
    return count;
}

// GDI+, the started application on the shipped skin, a window of the main control's size with
// the renderer's render context, and the main control in a root window of that renderer, showing
// the device. `error` is empty when all of it worked.
struct Setup {
    explicit Setup(int type) {
        plat::SetShellFolder(CSIDL_FONTS, ""); // the FreeType font renderer's fonts
        if (screens.Start() != S_OK) {
            error = "the application did not start";
            return;
        }
        renderer = VX::LRenderer::Create(type, {0, 0, kWidth, kHeight}, target.Get());
        if (!renderer || renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, target.Get(),
                                                         false, context) != S_OK) {
            error = "the renderer has no render context";
            return;
        }
        screens.services.clientSize = {kWidth, kHeight};
        screens.window = VX::LRootWindow::Create(renderer, &screens.services);
        screens.app->AddRootWindow(screens.window);
        if (screens.window->CreateRootControl(u"mainControl") != S_OK) {
            error = "the shipped skin made no main control";
            return;
        }
        const VX::Variant range = LinearRange();
        VX::Variant size;
        size.SetInt(512);
        if (screens.sim->SetValue("dev-1", 3, &range, 1) != 0 ||
            screens.sim->SetValue("dev-1", 2, &size, 1) != 0) {
            error = "the stand-in took no values";
            return;
        }
        RCPtr<VX::LControl> attached = screens.Find("viewDevice/labelAttachedState");
        RCPtr<VX::LControl> value = screens.Find(std::string(kBufferPanel) + "labelValue");
        if (!attached || !value || !screens.IdleUntil([&] {
                return attached->GetText() == Text(u"Hardware Connected") &&
                       value->GetText() == Text(u"512");
            }))
            error = "the main control does not show the device";
    }

    // The control's rectangle in the window.
    RECT RectOf(const std::string& path) const {
        RCPtr<VX::LControl> control = screens.Find(path);
        if (!control)
            return {0, 0, 0, 0};
        const VX::PointT<double> at = control->GetPositionInRoot();
        const VX::RectT<double>& rect = control->GetRect();
        return {static_cast<LONG>(at.x), static_cast<LONG>(at.y),
                static_cast<LONG>(at.x + rect.width), static_cast<LONG>(at.y + rect.height)};
    }

    // One frame as the OS window paints its dirty rectangles.
    void Frame(const std::vector<RECT>& dirty) {
        VX::LRectList list;
        for (const RECT& r : dirty)
            list.AddRect(r);
        VX::LRectList& contextList = context->GetDirtyList();
        contextList.Clear();
        contextList.AddList(list);
        renderer->RenderStart(context);
        screens.window->Paint(list);
        renderer->RenderFinish(context);
    }

    VX::test::GdiplusSession gdiplus;
    VX::test::TestWindow target{kWidth, kHeight};
    ui::test::ScreenFixture screens;
    RCPtr<VX::LRenderer> renderer;
    RCPtr<VX::LRenderContextInfo> context;
    std::string error;
};

// The whole window, or the rectangles of the plus button and the value label.
enum class Dirty { kWholeWindow, kPlusClick };

void RepaintMainControl(benchmark::State& state, int type, Dirty which) {
    Setup setup(type);
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    std::vector<RECT> dirty{{0, 0, kWidth, kHeight}};
    if (which == Dirty::kPlusClick)
        dirty = {setup.RectOf(std::string(kBufferPanel) + "buttonInc"),
                 setup.RectOf(std::string(kBufferPanel) + "labelValue")};
    bench::MeasureRepaint(state, setup.renderer, type, kWidth, kHeight, dirty,
                          [&](const std::vector<RECT>& rects) { setup.Frame(rects); });
    state.counters["nodes"] = CountVisible(*setup.screens.window->GetRootControl());
}

BENCHMARK_CAPTURE(RepaintMainControl, FullWindowRepaint_gdiplus, VX::kRendererGdiPlus,
                  Dirty::kWholeWindow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepaintMainControl, PlusButtonClick_gdiplus, VX::kRendererGdiPlus,
                  Dirty::kPlusClick)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepaintMainControl, FullWindowRepaint_opengl, VX::kRendererOpenGL,
                  Dirty::kWholeWindow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepaintMainControl, PlusButtonClick_opengl, VX::kRendererOpenGL,
                  Dirty::kPlusClick)
    ->Unit(benchmark::kMillisecond);

} // namespace
