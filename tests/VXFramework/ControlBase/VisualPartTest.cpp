// Visual parts: the colour at a point for each resize type, drawing on the recording renderer,
// and the part's life between its descriptor's cache and the looks that hold it.
#include "VXFramework/ControlBase/VisualPart.h"
#include "VXFramework/ControlBase/DockedPart.h"
#include "VXFramework/ControlBase/VisualPartDescriptor.h"

#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::MessageOf;
using test::RecordingRenderer;

// Checks LVisualPart without a screen: GetColorAtPoint is compared with known pixels, and Draw is
// run on a renderer that only records its calls. Parts come from three places:
// CreateFromDescriptor for images, ColourPart for plain fills, and LVisualPartDescriptor where
// sharing and lifetime matter. Resize types 0, 1 and 2 mean stretch, tile and centre, both for the
// colour lookup and for drawing. This constant, white with alpha 0, is the answer expected where a
// part has no colour at the point.
constexpr DWORD kNone = 0x00FFFFFF;

// Tile.png: 10 x 10, pixel (x, y) = (25 x, 25 y, 90), opaque.
DWORD TilePixel(LONG x, LONG y) {
    // The largest channel value is 9 * 25 = 225, so no product spills into the next byte. Pixel
    // (3, 5) gives red 75, green 125 and blue 90, that is 0xFF4B7D5A. As every pixel differs, a
    // wrong coordinate shows up as a wrong colour.
    return 0xFF000000u | (DWORD(x * 25) << 16) | (DWORD(y * 25) << 8) | 90u;
}

ConstRCPtr<LColorizer> Solid(DWORD argb) {
    return LColorizer::Create(u"solid", LColorizer::kSolidFill, LColorF::FromARGB(argb), {}, 0, 0,
                              0, 0);
}

// Calls the constructor directly with neither image nor descriptor, so a test can combine any
// size, resize type and alpha modifier, including a width of 0 or a null colorizer.
RCPtr<LVisualPart> ColourPart(const ConstRCPtr<LColorizer>& colorizer, LONG width, LONG height,
                              LONG resizeType = 0, float alphaModifier = 1.0f) {
    return RCPtr<LVisualPart>(new LVisualPart(u"colour", nullptr, resizeType, colorizer,
                                              {width, height}, alphaModifier, nullptr));
}

class VisualPartTest : public ::testing::Test {
protected:
    // Must stay declared before the tile: members are built in this order and destroyed in
    // reverse, so GDI+ is running for as long as the bitmap exists.
    test::GdiplusSession gdiplus;
    // Holding the tile for the whole test also keeps it in the bitmap cache, which the cache count
    // in the last test relies on.
    ConstRCPtr<LBitmap> tile = LBitmap::GetBitmap(u"::Tile.png");
};

TEST_F(VisualPartTest, ColourAtAPointByResizeType) {
    ASSERT_TRUE(tile);
    RCPtr<LVisualPart> stretch =
        LVisualPart::CreateFromDescriptor(u"s", tile, 0, nullptr, 1, nullptr);
    RCPtr<LVisualPart> tiled =
        LVisualPart::CreateFromDescriptor(u"t", tile, 1, nullptr, 1, nullptr);
    RCPtr<LVisualPart> centred =
        LVisualPart::CreateFromDescriptor(u"c", tile, 2, nullptr, 1, nullptr);
    // A 4 x 1 strip: three transparent pixels, then an opaque one, and one wholly transparent.
    RCPtr<LBitmap> strip = LBitmap::CreateFilledBitmap({4, 1}, LColorF::FromARGB(0x00102030));
    RCPtr<LBitmap> clear = LBitmap::CreateFilledBitmap({4, 1}, LColorF::FromARGB(0x00405060));
    {
        // The inner block ends the write access before the strip is given to a part and read.
        LBitmapData data(strip, Gdiplus::ImageLockModeWrite);
        *data.GetPixelAddress(3, 0) = static_cast<LONG>(0xFF0000FFu);
    }
    RCPtr<LVisualPart> shrunk =
        LVisualPart::CreateFromDescriptor(u"x", strip, 0, nullptr, 1, nullptr);
    RCPtr<LVisualPart> shrunkClear =
        LVisualPart::CreateFromDescriptor(u"y", clear, 0, nullptr, 1, nullptr);
    // With a tile width of 0 there is nothing to repeat and no remainder to take; the lookup must
    // answer kNone.
    RCPtr<LVisualPart> zeroTile = ColourPart(Solid(0xFF00FF00), 0, 5, 1);
    // The alpha modifier scales the colour's own alpha: 0x80 * 0.5 = 0x40, as expected in the last
    // case.
    RCPtr<LVisualPart> solid = ColourPart(Solid(0x80FF0000), 4, 4, 0, 0.5f);
    // Read back from the bitmap and not written as a literal, so the case depends only on which
    // pixel is chosen and not on how a colour with alpha 0 is stored.
    const DWORD clearPixel = clear->GetPixelColor(3, 0).ToARGB();
    ASSERT_EQ(clearPixel >> 24, 0u);

    struct Case {
        const char* name;
        LVisualPart* part;
        PointT<float> point;
        PointT<float> size;
        DWORD expected;
    };
    // At natural size the point is rounded, (3.4, 4.5) to (3, 5). Stretched to double size it is
    // halved and cut off: 7.9 gives 3.95, so 3, and 5 gives 2.5, so 2. Tiling rounds 24.6 to 25
    // and takes the remainder by 10, which is 5. Centring subtracts (20 - 10) / 2 = 5, so (9, 12)
    // becomes (4, 7) and (2, 2) falls outside. When shrunk, one point covers several pixels, and
    // an opaque one among them wins.
    const Case cases[] = {
        {"natural size", stretch.Get(), {3.4f, 4.5f}, {10, 10}, TilePixel(3, 5)},
        {"stretch enlarged", stretch.Get(), {7.9f, 5}, {20, 20}, TilePixel(3, 2)},
        {"tile", tiled.Get(), {24.6f, 3.2f}, {35, 10}, TilePixel(5, 3)},
        {"centre", centred.Get(), {9, 12}, {20, 20}, TilePixel(4, 7)},
        {"centre outside the image", centred.Get(), {2, 2}, {20, 20}, kNone},
        {"left of the part", stretch.Get(), {-0.5f, 0}, {20, 20}, kNone},
        {"right edge", stretch.Get(), {20, 0}, {20, 20}, kNone},
        {"shrunk: first opaque of the block", shrunk.Get(), {0, 0}, {1, 1}, 0xFF0000FF},
        {"shrunk: last tried when all are clear", shrunkClear.Get(), {0, 0}, {1, 1}, clearPixel},
        {"shrunk by half, a clear block",
         shrunk.Get(),
         {0.5f, 0},
         {2, 1},
         strip->GetPixelColor(2, 0).ToARGB()},
        {"shrunk by half, the opaque block", shrunk.Get(), {1.5f, 0}, {2, 1}, 0xFF0000FF},
        {"tile of width 0", zeroTile.Get(), {1, 1}, {10, 10}, kNone},
        {"solid colour", solid.Get(), {1, 1}, {8, 8}, 0x40FF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.part->GetColorAtPoint(c.point, c.size), c.expected);
    }
    // Without a size the part's own size applies. The right edge is exclusive: x = 10 is already
    // outside a part 10 wide, and 9 is its last column.
    EXPECT_EQ(stretch->GetColorAtPoint(PointT<LONG>{10, 0}), kNone);
    EXPECT_EQ(stretch->GetColorAtPoint(PointT<LONG>{9, 9}), TilePixel(9, 9));

    // A part with neither image nor colorizer can be built, but asking it for a colour inside its
    // area throws.
    RCPtr<LVisualPart> bare = ColourPart(nullptr, 5, 5);
    EXPECT_EQ(
        MessageOf([&] {
            bare->GetColorAtPoint(PointT<LONG>{1, 1});
        }),
        "Runtime Error : VX::LVisualPart::GetColorAtPoint : ControlBase\\VisualPart : Line 91");
    // Type 7 is accepted on creation. It throws only once the size differs from the natural one,
    // because only then does the lookup need the resize type.
    RCPtr<LVisualPart> odd = LVisualPart::CreateFromDescriptor(u"o", tile, 7, nullptr, 1, nullptr);
    EXPECT_EQ(
        MessageOf([&] {
            odd->GetColorAtPoint({1, 1}, {20, 20});
        }),
        "Runtime Error : VX::LVisualPart::GetColorAtPoint : ControlBase\\VisualPart : Line 165");
    // At its natural size any resize type answers.
    EXPECT_EQ(odd->GetColorAtPoint({1, 1}, {10, 10}), TilePixel(1, 1));
}

TEST_F(VisualPartTest, DrawingAnImageOrAFill) {
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    // Draw takes the renderer through its base type; both pointers share one object, so the calls
    // can be read from the recorder afterwards.
    RCPtr<LRenderer> base = renderer;
    // The size is rounded to whole pixels, 24.5 up to 25 and 7.4 down to 7, as the recorded
    // rectangle shows.
    LVisualPart::CreateFromDescriptor(u"t", tile, 1, nullptr, 1, nullptr)
        ->Draw(base, {24.5f, 7.4f});
    ColourPart(Solid(0xFF112233), 10, 10, 2)->Draw(base, {25, 25});
    ColourPart(Solid(0xFF112233), 10, 10, 0)->Draw(base, {25, 25});
    ColourPart(Solid(0x00112233), 10, 10, 0)->Draw(base, {25, 25});    // alpha 0: nothing
    ColourPart(Solid(0xFF112233), 10, 10, 0, 0)->Draw(base, {25, 25}); // modifier 0: nothing
    const auto& calls = renderer->GetCalls();
    // Five parts were drawn but only three calls arrive, so the two invisible fills did not reach
    // the renderer at all.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "DrawBitmap");
    EXPECT_EQ(calls[0].rect, (RectT<LONG>{0, 0, 25, 7}));
    EXPECT_EQ(calls[0].resizeType, ResizeType::Tile);
    EXPECT_EQ(calls[1].op, "FillRect");
    // The centred fill keeps its own 10 x 10 size. Its offset (25 - 10) / 2 = 7.5 is cut to 7.
    EXPECT_EQ(calls[1].rect, (RectT<LONG>{7, 7, 10, 10}));
    EXPECT_TRUE(calls[1].blend);
    EXPECT_EQ(calls[1].color.ToARGB(), 0xFF112233u);
    EXPECT_EQ(calls[2].rect, (RectT<LONG>{0, 0, 25, 25}));
    EXPECT_EQ(MessageOf([&] {
                  ColourPart(nullptr, 5, 5)->Draw(base, {5, 5});
              }),
              "Runtime Error : VX::LVisualPart::Draw : ControlBase\\VisualPart : Line 218");
}

TEST_F(VisualPartTest, ADescriptorCachesItsPartWhileALookHoldsIt) {
    // Taken before the block so that the final check compares against a count that already
    // includes the fixture's tile.
    const int cached = LBitmap::GetCachedCount();
    {
        RCPtr<LVisualPartDescriptor> atlas = LVisualPartDescriptor::Create(
            u"green", u"::Atlas.png", {10, 0, 10, 10}, 0, nullptr, 1.0f, u"", {0, 0, 0, 0});
        RCPtr<LVisualPart> first = atlas->GetVisualPart();
        ASSERT_TRUE(first);
        // The second request returns the very same object, so looks that share a descriptor share
        // one part.
        EXPECT_EQ(atlas->GetVisualPart(), first);
        EXPECT_EQ(first->GetDescriptor().Get(), atlas.Get());
        EXPECT_EQ(first->GetWidth(), 10);
        EXPECT_EQ(first->GetBitmap()->GetRect(), (RectT<LONG>{10, 0, 10, 10}));
        RCPtr<LDockedPart> docked =
            LDockedPart::Create(atlas, LDockedPart::kAll, 0, 0, 0, 0, false, 0, false, 0);
        // The docked part gets its visual part from the descriptor, and so meets the one already
        // cached.
        EXPECT_EQ(docked->GetVisualPart(), first);

        // The last holder lets go: the cache empties and the part goes.
        first = nullptr;
        // The docked part is still alive here, so it evidently does not keep the visual part alive
        // itself.
        EXPECT_FALSE(atlas->visualPart);
        RCPtr<LVisualPart> again = docked->GetVisualPart();
        ASSERT_TRUE(again);
        // The count is 1 with only this pointer holding the part: the descriptor's cached pointer
        // does not count as a holder. If it did, the part could not go before its descriptor.
        EXPECT_EQ(again->GetInternalReferenceCount(), 1);

        // None for a missing image or a colour part without colorizer; nothing cached.
        RCPtr<LVisualPartDescriptor> missing = LVisualPartDescriptor::Create(
            u"missing", u"::Missing.png", {0, 0, 4, 4}, 0, nullptr, 1.0f, u"", {0, 0, 0, 0});
        EXPECT_FALSE(missing->GetVisualPart());
        RCPtr<LVisualPartDescriptor> colourless =
            LVisualPartDescriptor::Create(u"colourless", nullptr, 4, 4, 0, 1.0f, u"", {0, 0, 0, 0});
        EXPECT_FALSE(colourless->GetVisualPart());
        RCPtr<LVisualPartDescriptor> fill = LVisualPartDescriptor::Create(
            u"fill", Solid(0xFF00FF00), 6, 3, 0, 1.0f, u"", {0, 0, 0, 0});
        RCPtr<LVisualPart> fillPart = fill->GetVisualPart();
        ASSERT_TRUE(fillPart);
        EXPECT_FALSE(fillPart->GetBitmap());
        // A colour part has no image to take its size from; it uses the 6 x 3 given to the
        // descriptor.
        EXPECT_EQ(fillPart->GetHeight(), 3);

        // A colorized part tints a copy; the image in the cache keeps its pixels.
        RCPtr<LVisualPartDescriptor> tinted =
            LVisualPartDescriptor::Create(u"tinted", u"::Tile.png", {0, 0, 10, 10}, 0,
                                          Solid(0xFFFFFFFF), 1.0f, u"", {0, 0, 0, 0});
        RCPtr<LVisualPart> tintedPart = tinted->GetVisualPart();
        ASSERT_TRUE(tintedPart);
        // The solid white colorizer replaces the tile's own colour at this pixel.
        EXPECT_EQ(tintedPart->GetColorAtPoint(PointT<LONG>{3, 3}), 0xFFFFFFFFu);
        EXPECT_EQ(tile->GetPixelColor(3, 3).ToARGB(), TilePixel(3, 3));
        EXPECT_EQ(LBitmap::GetBitmap(u"::Tile.png")->GetPixelColor(3, 3).ToARGB(), TilePixel(3, 3));
    }
    // Everything went with its holders (the test's tile stays cached).
    EXPECT_EQ(LBitmap::GetCachedCount(), cached);
}

} // namespace
} // namespace VX
