// A look read from a small skin and drawn with the GDI+ renderer on an offscreen window at two
// sizes: its parts' colours at chosen pixels and its label's ink inside the text box.
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

#include <string>

namespace VX {
namespace {

// The offsets keep the parts apart so that each can be found by its pixels. The client part starts
// 6 down, just below the 6-high bar. The bar is tied to both sides and stretches with the width;
// the corner is tied only to the right and bottom and keeps its 10 x 10. The text box ends 20
// before the right edge, clear of the corner.
const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Skins>
<Application Name="Program">
  <Colorizers>
    <Colorizer Name="Red" ColorType="SolidFill" Color="0xFFFF0000"/>
    <Colorizer Name="Ink" ColorType="SolidFill" Color="0xFF000000"/>
  </Colorizers>
  <Parts>
    <Part Name="Green" Width="10" Height="10" ResizeType="Stretch" ImageFile="::Atlas.png"
          ImageLocX="10" ImageLocY="0"/>
    <Part Name="Bar" Width="1" Height="6" ResizeType="Stretch" ColorizerName="Red"/>
    <Part Name="Corner" Width="10" Height="10" ResizeType="Stretch" ImageFile="::Tile.png"
          ImageLocX="0" ImageLocY="0"/>
    <Part Name="Ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="Ink"/>
  </Parts>
  <Looks>
    <Look Name="Panel">
      <ClientPart Name="Green" OffsetLeft="0" OffsetTop="6" OffsetRight="0" OffsetBottom="0"/>
      <NonClientParts Name="Panel.Parts">
        <NonClientPart Name="Bar" OffsetLeft="0" OffsetTop="0" OffsetRight="0"/>
        <NonClientPart Name="Corner" OffsetRight="0" OffsetBottom="0"/>
      </NonClientParts>
      <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                      TextLeftAbs="4" TextRightAbs="-20" TextTopAbs="8" TextBottomAbs="-2"
                      TextHAlign="0" TextVAlign="0" TextForegroundPart="Ink"/>
    </Look>
  </Looks>
</Application>
</Skins>
)";

constexpr int kWidth = 300;
constexpr int kHeight = 200;

// The pixel is read as red, green, blue from the high byte down. All three must be dark, which
// takes in black and the darker smoothed edges of glyphs but not the red bar, the green client or
// the white background.
bool IsInk(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) < 80 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
}

TEST(LookGdiTest, ASkinLookDrawnAtTwoSizes) {
    // Locals are destroyed in reverse order, so the GDI+ session, declared first, outlasts the
    // renderer and the context that need it.
    test::GdiplusSession gdiplus;
    RCPtr<test::TestFrameworkApp> app = test::TestFrameworkApp::Create();
    test::TestWindow window{kWidth, kHeight};
    RCPtr<LGDIRenderer> renderer(new LGDIRenderer());
    RCPtr<LRenderer> base = renderer;
    app->SetRenderer(renderer);
    RCPtr<LRenderContextInfo> context;
    ASSERT_EQ(
        renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context),
        S_OK);

    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Program");
    factory->PrepareSkinParse();
    ASSERT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(kSkin), 0), S_OK)
        << std::string(factory->GetLastErrorText().ToNarrow().c_str());
    factory->SetSkinIndex(0);
    // The lookup on the next line throws for a missing name; this check ends the test with a plain
    // failure instead.
    ASSERT_EQ(factory->GetLooks().count(u"Panel"), 1u);
    RCPtr<LLook> look = LLook::CreateFromDescriptor(factory->GetLooks().at(u"Panel"), false);
    look->SetFont(FindOrCreateFont(u"DejaVu Sans", 9, 0));
    look->SetText(u"Hi");

    // Draws one whole frame at the given size. Each frame marks the full window dirty and paints
    // it white first, so nothing of the previous size is left to disturb the pixel checks.
    auto frame = [&](LONG width, LONG height) {
        look->SetSize({width, height});
        LRectList& dirty = context->GetDirtyList();
        dirty.Clear();
        dirty.AddRect(0, 0, kWidth, kHeight);
        renderer->RenderStart(context);
        renderer->PushClipRect({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, nullptr, false);
        renderer->FillRect({0, 0, kWidth, kHeight}, LColorF::FromARGB(0xFFFFFFFF), false);
        {
            // The look draws from its own origin, and this clip places it at (20, 20). The inner
            // block ends the clip before PopState takes off the outer one, keeping the two in
            // reverse order.
            const RectT<double> at{20, 20, static_cast<double>(width), static_cast<double>(height)};
            CAutoClip clip(base, at, at, nullptr);
            // The order matters: the client part comes first, and the label last so that nothing
            // covers its ink.
            look->DrawClientArea(base, dirty);
            look->DrawNonClientParts(base, dirty);
            look->DrawLabelText(base, dirty, {0, 0});
        }
        renderer->PopState();
        renderer->RenderFinish(context);
    };

    struct Size {
        LONG width, height;
    };
    for (const Size size : {Size{100, 40}, Size{160, 60}}) {
        SCOPED_TRACE(size.width);
        frame(size.width, size.height);
        const int right = 20 + size.width;
        const int bottom = 20 + size.height;
        EXPECT_EQ(window.Pixel(20 + size.width / 2, 22), 0xFF0000u);         // the bar
        // This point is three rows above the bottom and halfway across: left of the corner and
        // away from the short label, so only the green part shows.
        EXPECT_EQ(window.Pixel(20 + size.width / 2, bottom - 3), 0x00FF00u); // client, green
        // The corner starts 10 before the right and bottom edges, so this is its pixel (5, 5) at
        // either size, which shows that it moved without being stretched.
        EXPECT_EQ(window.Pixel(right - 5, bottom - 5), 0x7D7D5Au);           // corner: Tile (5, 5)
        EXPECT_EQ(window.Pixel(right + 5, bottom + 5), 0xFFFFFFu);           // outside the look
        // The label's ink lies inside its text box (4, 8) to (width - 20, height - 2).
        int inside = 0, outside = 0;
        for (int y = 20; y < bottom; ++y)
            for (int x = 20; x < right; ++x) {
                if (!IsInk(window.Pixel(x, y)))
                    continue;
                // The text box in window coordinates: 20 + 4 = 24 and 20 + 8 = 28 at the left and
                // top.
                const bool inBox = x >= 24 && x < right - 20 && y >= 28 && y < bottom - 2;
                // The corner's image may hold dark pixels of its own, so they count neither way.
                const bool inCorner = x >= right - 10 && y >= bottom - 10;
                (inBox ? inside : outside) += inCorner ? 0 : 1;
            }
        // Enough ink to show that the text was drawn; an exact count would depend on how the
        // glyphs are rendered.
        EXPECT_GT(inside, 10);
        EXPECT_EQ(outside, 0);
        // The checks above do not end the test when they fail, so the picture is still written for
        // a failed size.
        window.DumpPng(test::TestOutputFile("LookGdiTest-" + std::to_string(size.width) + ".png"));
    }
    // The app lets go of the renderer here, before the locals are destroyed.
    app->SetRenderer(nullptr);
}

} // namespace
} // namespace VX
