// A whole window of controls painted end to end: an 800 x 600 skin of nested panels, some
// controls clipped to their parents and a drop-down that is not, painted by the window host on
// the recording renderer (what is drawn, in which order, after which invalidation) and on GDI+
// into an offscreen window whose pixels show the looks.
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "tests/support/DrawingSkin.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

#include <set>

namespace VX {
namespace {

using test::ControlHarness;
using test::DrawingSkin;
using test::RecordingControl;

// Window coordinates: header (0, 0, 800, 60) with title at (14, 14); body (0, 60, 800, 540),
// client area from (4, 64): list (24, 84, 300, 400) with three items, combo (404, 84, 200, 30)
// whose drop-down hangs to (404, 114, 200, 200) over detail (404, 144, 350, 400), client area
// from (408, 148), holding note at (418, 358).
const std::string kSkin = DrawingSkin(R"(
<SubControl Name="root" Class="Test.Recording"><Skin Name="root" LookList="Solid"/>
  <SubControl Name="header" Class="Test.Recording" XSizeAbs="800" YSizeAbs="60">
    <Skin Name="header" LookList="Framed"/>
    <SubControl Name="title" Class="Test.Recording" XPositionAbs="10" YPositionAbs="10"
                XSizeAbs="200" YSizeAbs="30"><Skin Name="title" LookList="Plain"/></SubControl>
  </SubControl>
  <SubControl Name="body" Class="Test.Recording" YPositionAbs="60" XSizeAbs="800"
              YSizeAbs="540"><Skin Name="body" LookList="Framed"/>
    <SubControl Name="list" Class="Test.Recording" XPositionAbs="20" YPositionAbs="20"
                XSizeAbs="300" YSizeAbs="400"><Skin Name="list" LookList="Solid"/>
      <SubControl Name="item1" Class="Test.Recording" XSizeAbs="300" YSizeAbs="30">
        <Skin Name="item1" LookList="Plain"/></SubControl>
      <SubControl Name="item2" Class="Test.Recording" YPositionAbs="30" XSizeAbs="300"
                  YSizeAbs="30"><Skin Name="item2" LookList="Plain"/></SubControl>
      <SubControl Name="item3" Class="Test.Recording" YPositionAbs="380" XSizeAbs="300"
                  YSizeAbs="40"><Skin Name="item3" LookList="Plain"/></SubControl>
    </SubControl>
    <SubControl Name="combo" Class="Test.Recording" XPositionAbs="400" YPositionAbs="20"
                XSizeAbs="200" YSizeAbs="30"><Skin Name="combo" LookList="Solid"/>
      <SubControl Name="drop" Class="Test.Recording" ClipToParent="false" YPositionAbs="30"
                  XSizeAbs="200" YSizeAbs="200"><Skin Name="drop" LookList="Solid"/>
      </SubControl>
    </SubControl>
    <SubControl Name="detail" Class="Test.Recording" XPositionAbs="400" YPositionAbs="80"
                XSizeAbs="350" YSizeAbs="400"><Skin Name="detail" LookList="Framed"/>
      <SubControl Name="note" Class="Test.Recording" XPositionAbs="10" YPositionAbs="210"
                  XSizeAbs="200" YSizeAbs="30"><Skin Name="note" LookList="Plain"/></SubControl>
    </SubControl>
  </SubControl>
</SubControl>)");

std::vector<std::string> ContentDrawn() {
    return RecordingControl::ContentDrawn();
}

TEST(ControlPaintEndToEndTest, FirstPaintThenOnlyWhatATextChangeDirtied) {
    // The harness's window takes its client size from the services when the root is placed:
    // make it 800 x 600 and lay the root out again.
    ControlHarness harness(kSkin);
    harness.services.clientSize = {800, 600};
    harness.window->OnClientSizeChanged({800, 600});
    harness.context = test::RecordingContext::Create({0, 0, 800, 600});
    ASSERT_EQ(harness.Find("body/detail/note")->GetPositionInRoot(), (PointT<double>{418, 358}));
    harness.window->SetInvalidateAll();

    RecordingControl::DrawLog().clear();
    EXPECT_EQ(harness.Paint(), (std::vector<RectT<LONG>>{{0, 0, 800, 600}}));
    EXPECT_EQ(ContentDrawn(),
              (std::vector<std::string>{"root", "header", "title", "body", "list", "item1", "item2",
                                        "item3", "combo", "detail", "note", "drop"}));
    // Every look drew: a control with a look draws at least one fill.
    EXPECT_GE(harness.renderer->GetCalls().size(), 12u);

    // A new label repaints exactly its control.
    harness.services.ClearRecords();
    harness.Find("body/detail/note")->SetText(u"Changed");
    EXPECT_EQ(harness.services.invalidations, (std::vector<RectT<LONG>>{{418, 358, 200, 30}}));
    RecordingControl::DrawLog().clear();
    harness.renderer->ClearCalls();
    EXPECT_EQ(harness.Paint(), (std::vector<RectT<LONG>>{{418, 358, 200, 30}}));
    EXPECT_EQ(ContentDrawn(), (std::vector<std::string>{"root", "body", "detail", "note"}));
    // Nothing is drawn outside the dirty rectangle: every call's clip, in window coordinates,
    // lies inside it.
    ASSERT_FALSE(harness.renderer->GetCalls().empty());
    bool sawText = false;
    for (const auto& call : harness.renderer->GetCalls()) {
        EXPECT_GE(call.clip.x + call.origin.x, 418);
        EXPECT_GE(call.clip.y + call.origin.y, 358);
        EXPECT_LE(call.clip.x + call.origin.x + call.clip.width, 618);
        EXPECT_LE(call.clip.y + call.origin.y + call.clip.height, 388);
        sawText = sawText || (call.op == "DrawText" && call.text == u"Changed");
    }
    EXPECT_TRUE(sawText);

    // The drop-down over detail: a change under it repaints both, the drop-down last.
    harness.services.ClearRecords();
    harness.Find("body/detail")->SetText(u"x");
    RecordingControl::DrawLog().clear();
    harness.Paint();
    std::vector<std::string> drawn = ContentDrawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "drop");
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()),
              (std::set<std::string>{"root", "body", "detail", "note", "drop"}));
}

TEST(ControlPaintEndToEndTest, TheSameSkinOnGdiPlusShowsTheLooks) {
    test::GdiplusSession gdiplus;
    ControlHarness harness(kSkin);
    test::TestWindow osWindow{800, 600};
    RCPtr<LGDIRenderer> gdi(new LGDIRenderer());
    RCPtr<LRenderContextInfo> context;
    ASSERT_EQ(gdi->InitRenderContextInfo({0, 0, 800, 600}, osWindow.Get(), false, context), S_OK);
    test::HeadlessWindowServices services;
    services.clientSize = {800, 600};
    RCPtr<LRootWindow> window = LRootWindow::Create(RCPtr<LRenderer>(gdi.Get()), &services);
    harness.app->AddRootWindow(window);
    ASSERT_EQ(window->CreateRootControl(u"root"), S_OK);
    ASSERT_TRUE(window->GetRootControl());

    LRectList list;
    window->TakeDirtyRects(list);
    context->GetDirtyList().Clear();
    context->GetDirtyList().AddList(list);
    gdi->RenderStart(context);
    window->Paint(list);
    gdi->RenderFinish(context);
    ASSERT_TRUE(osWindow.DumpPng(test::TestOutputFile("ControlPaintEndToEndTest.png")));

    // The drop-down's grey Solid look lies over detail's black client area, and detail's client
    // area shows beside it; the header's grey frame around its black client area.
    EXPECT_EQ(osWindow.Pixel(500, 250), 0x808080u);
    EXPECT_EQ(osWindow.Pixel(700, 250), 0x000000u);
    EXPECT_EQ(osWindow.Pixel(400, 1), 0x808080u);
    EXPECT_EQ(osWindow.Pixel(400, 30), 0x000000u);

    harness.app->RemoveRootWindow(window);
    window->ReleaseReferences();
}

} // namespace
} // namespace VX
