// Colours and bitmaps: colour texts, the shared bitmap cache over resources and files, sub-bitmaps,
// clones, tints and their errors, and damaged or missing images.
#include "VXFramework/Utilities/Graphics/Bitmap.h"
#include "VXFramework/Renderer/Gdi/GDIRenderer.h"
#include "platform/base/UserFaults.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win32/GlobalMemory.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/Printers.h"
#include "tests/support/RenderKit.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::MessageOf;

// The number of digits after an optional 0x or 0X decides what changes: two set alpha alone, six
// set red, green and blue and keep alpha, eight set alpha first and then the colours, while the
// five of "12345" change nothing. So "0xFFB4B4B4" gives alpha 255 and three channels of 180.
TEST(ColorTest, FromHexTextUsesTheTextByItsLength) {
    const LColorF start{0.25f, 0.5f, 0.75f, 0.125f};
    struct Case {
        const char* text;
        LColorF expected;
    };
    // One 255th as a float. Expected channels are written as byte times k, so they carry the
    // rounding of that product.
    const float k = 0.003921569f;
    const Case cases[] = {
        {"0x80", {0.25f, 0.5f, 0.75f, 128 * k}},
        {"12345", start},
        {"FF0000", {255 * k, 0, 0, 0.125f}},
        {"0xFFB4B4B4", {180 * k, 180 * k, 180 * k, 255 * k}},
        {"0Xb4", {0.25f, 0.5f, 0.75f, 180 * k}},
        {"zz", {0.25f, 0.5f, 0.75f, 0}}, // two characters that do not parse: alpha 0
        {"", start},
        {nullptr, start},
    };
    for (const Case& c : cases) {
        LColorF color = start;
        color.FromHexText(c.text);
        EXPECT_EQ(color, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(ColorTest, ARGBConversions) {
    // Channels are clamped and rounded to a byte: 1.2 becomes 0xFF, 0.5 x 255 = 127.5 becomes 0x80
    // and -0.1 becomes 0. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((LColorF{1.2f, 0.5f, -0.1f, 1.0f}.ToARGB()), 0xFFFF8000u);
    const LColorF red = LColorF::FromARGB(0x80FF0000);
    EXPECT_EQ(red.red, 255 * 0.003921569f);
    EXPECT_EQ(red.alpha, 128 * 0.003921569f);
    EXPECT_EQ(red.green, 0.0f);
    for (DWORD argb : {0x00000000u, 0xFFFFFFFFu, 0x80402010u, 0x01FE7F80u})
        EXPECT_EQ(LColorF::FromARGB(argb).ToARGB(), argb);
}

// Each test must begin and end with an empty bitmap cache and no live global memory block. Neither
// count belongs to a fixture object, so a leak in one test would otherwise show up in a later one.
// The GDI+ session is a member: it exists before SetUp runs and goes only after TearDown has made
// its checks.
class BitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LBitmap::GetCachedCount(), 0);
        ASSERT_EQ(plat::LiveGlobalBlocks(), 0u);
    }
    void TearDown() override {
        plat::ClearUserFaults();
        // The test body's locals are already gone here, so a bitmap still counted is held by
        // something else.
        EXPECT_EQ(LBitmap::GetCachedCount(), 0);
        EXPECT_EQ(plat::LiveGlobalBlocks(), 0u);
    }

    // A colour as the GDI+ layer gives it back after storing it premultiplied (its documented
    // rounding): p = (c a + 127) / 255, read as (p 255 + a / 2) / a.
    static DWORD Stored(DWORD argb) {
        // For 0x80C86432, a is 128. Red 200 is stored as (25600 + 127) / 255 = 100 and read as
        // (25500 + 64) / 128 = 199, while 100 and 50 come back unchanged: the result is
        // 0x80C76432.
        const DWORD a = argb >> 24;
        // No colour survives a premultiply by zero, and the division below needs a non-zero a.
        if (a == 0)
            return 0;
        DWORD out = a << 24;
        for (int shift : {16, 8, 0}) {
            const DWORD p = (((argb >> shift) & 0xFF) * a + 127) / 255;
            out |= std::min<DWORD>(255, (p * 255 + a / 2) / a) << shift;
        }
        return out;
    }
    static DWORD ARGBAt(const ConstRCPtr<LBitmap>& bitmap, int x, int y) {
        return bitmap->GetPixelColor(x, y).ToARGB();
    }
    static RCPtr<LColorizer> Solid(DWORD argb) {
        return LColorizer::Create(u"tint", LColorizer::kSolidFill, LColorF::FromARGB(argb), {}, 0,
                                  0, 0, 0);
    }

    test::GdiplusSession gdiplus;
};

TEST_F(BitmapTest, ANameIsLoadedOnceWhileHeldAndAgainAfterEveryHolderLetGo) {
    ConstRCPtr<LBitmap> first = LBitmap::GetBitmap(u"::Logo.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(LBitmap::GetBitmap(u"::LOGO.PNG"), first);
    EXPECT_EQ(LBitmap::GetCachedCount(), 1);
    EXPECT_EQ(first->GetRect(), (RectT<LONG>{0, 0, 16, 12}));
    // The Logo.png pixels checked in these tests follow red = 16 x, green = 20 y, blue = 0x80, all
    // opaque: (3, 2) gives 0x30, 0x28, 0x80.
    EXPECT_EQ(ARGBAt(first, 3, 2), 0xFF302880u);
    first = nullptr;
    EXPECT_EQ(LBitmap::GetCachedCount(), 0);

    // The GDI+ renderer's cache keeps the bitmap (its key) until the renderer goes.
    auto app = test::TestFrameworkApp::Create();
    test::TestWindow window(40, 30);
    RCPtr<LGDIRenderer> renderer(new LGDIRenderer());
    RCPtr<LRenderContextInfo> context;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 40, 30}, window.Get(), false, context), S_OK);
    ConstRCPtr<LBitmap> second = LBitmap::GetBitmap(u"::Logo.png");
    ASSERT_TRUE(second);
    EXPECT_EQ(LBitmap::GetCachedCount(), 1);
    renderer->RenderStart(context);
    renderer->DrawBitmap(second, {0, 0, 16, 12}, ResizeType::Stretch);
    renderer->RenderFinish(context);
    // A raw address adds no reference, so once second is cleared the renderer's cache is what
    // keeps the bitmap alive.
    const LBitmap* held = second.Get();
    second = nullptr;
    EXPECT_EQ(LBitmap::GetCachedCount(), 1);
    // The addresses can be compared because the bitmap still lives. The pointer returned here is a
    // temporary that ends with the statement, so it does not outlast the renderer.
    EXPECT_EQ(LBitmap::GetBitmap(u"::Logo.png").Get(), held);
    renderer = nullptr;
    EXPECT_EQ(LBitmap::GetCachedCount(), 0);
}

TEST_F(BitmapTest, ResourceNamesAreUpperCasedWithDotsAndBlanksAsUnderscores) {
    {
        // The refusal is bound to the name MY_IMAGE_2_PNG, so the null result below shows that the
        // colons were dropped, the letters upper-cased and the blank and dots replaced before
        // LoadResource was called.
        plat::ScopedUserFault refused("LoadResource", u"MY_IMAGE_2_PNG", plat::FaultPlan::Always());
        EXPECT_FALSE(LBitmap::GetBitmap(u"::My Image.2.png"));
    }
    ConstRCPtr<LBitmap> image = LBitmap::GetBitmap(u"::My Image.2.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetName(), u"::My Image.2.png");
    EXPECT_EQ(ARGBAt(image, 7, 7), Stored(0x80C86432));
}

TEST_F(BitmapTest, FilesAreCachedByTheirLongUpperCasedPath) {
    ConstRCPtr<LBitmap> file = LBitmap::GetBitmap(test::TestImageFile(u"Atlas.png").c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(LBitmap::GetBitmap(test::TestImageFile(u"ATLAS.PNG").c_str()), file);
    // The path is resolved before it becomes the cache key, so the detour through the current
    // directory leads to the entry already there.
    EXPECT_EQ(LBitmap::GetBitmap(u"T:\\.\\atlas.png"), file);
    EXPECT_EQ(LBitmap::GetCachedCount(), 1);
    EXPECT_EQ(ARGBAt(file, 15, 5), 0xFF00FF00u);
}

TEST_F(BitmapTest, SubBitmapsShareTheirOwnersPixels) {
    RCPtr<LBitmap> owner = LBitmap::CreateFilledBitmap({40, 40}, LColorF::FromARGB(0xFF102030));
    RCPtr<LBitmap> sub = owner->CreateSubBitmap(10, 20, 8, 6);
    EXPECT_EQ(sub->GetRect(), (RectT<LONG>{10, 20, 8, 6}));
    EXPECT_EQ(sub->GetParent(), ConstRCPtr<LBitmap>(owner));
    EXPECT_EQ(sub->GetGdiplusBitmap(), owner->GetGdiplusBitmap());

    // Width 0 on a sub-bitmap: the same rectangle, the same owner.
    RCPtr<LBitmap> whole = sub->CreateSubBitmap(3, 4, 0, 7);
    EXPECT_EQ(whole->GetRect(), (RectT<LONG>{10, 20, 8, 6}));
    EXPECT_EQ(whole->GetParent(), ConstRCPtr<LBitmap>(owner));
    RCPtr<LBitmap> nested = sub->CreateSubBitmap(2, 1, 3, 3);
    // Offsets add up: 10 + 2 and 20 + 1. The parent is the bitmap that owns the pixels, not the
    // sub-bitmap this one was cut from, so a chain of sub-bitmaps stays one level deep.
    EXPECT_EQ(nested->GetRect(), (RectT<LONG>{12, 21, 3, 3}));
    EXPECT_EQ(nested->GetParent(), ConstRCPtr<LBitmap>(owner));

    // One pixel owner, one handle: the owner's address.
    const ULONG_PTR handle = LBitmap::GetHandle(ConstRCPtr<LBitmap>(owner));
    EXPECT_EQ(handle, reinterpret_cast<ULONG_PTR>(owner.Get()));
    EXPECT_EQ(LBitmap::GetHandle(ConstRCPtr<LBitmap>(sub)), handle);
    EXPECT_EQ(LBitmap::GetHandle(ConstRCPtr<LBitmap>(nested)), handle);
    EXPECT_EQ(LBitmap::GetHandle(nullptr), 0u);

    // Pixel data of a sub-bitmap is its owner's.
    RCPtr<LBitmapData> data = nested->GetBitmapData();
    // The data covers the whole owner, not the 3 x 3 rectangle: 40 pixels of 4 bytes give the
    // stride of 160. Addresses use the owner's coordinates too, so (39, 39) is the last pixel and
    // x = 40 gives null.
    EXPECT_EQ(data->GetWidth(), 40u);
    EXPECT_EQ(data->GetStride(), 160u);
    EXPECT_EQ(static_cast<DWORD>(*data->GetPixelAddress(39, 39)), 0xFF102030u);
    EXPECT_EQ(data->GetPixelAddress(40, 0), nullptr);
    // Let go before the clone and the pixel reads below, since GDI+ refuses other work on a bitmap
    // while its bits are locked.
    data = nullptr;

    RCPtr<LBitmap> copy = nested->CloneArea();
    EXPECT_EQ(copy->GetRect(), (RectT<LONG>{0, 0, 3, 3}));
    EXPECT_FALSE(copy->GetParent());
    EXPECT_NE(LBitmap::GetHandle(ConstRCPtr<LBitmap>(copy)), handle);
    EXPECT_NE(copy->GetGdiplusBitmap(), owner->GetGdiplusBitmap());
    EXPECT_EQ(ARGBAt(copy, 2, 2), 0xFF102030u);
    // Here coordinates count from the sub-bitmap's corner: (0, 0) reads the owner's (12, 21). With
    // x = 28 the owner's column is 12 + 28 = 40, one past its last.
    EXPECT_EQ(ARGBAt(nested, 0, 0), 0xFF102030u);
    EXPECT_EQ(ARGBAt(nested, 28, 0), 0u); // beyond the owner: GDI+ refuses, all zero
}

TEST_F(BitmapTest, ApplyColorizerMovesColourTowardTheTintAndKeepsAlpha) {
    ConstRCPtr<LBitmap> half = LBitmap::GetBitmap(u"::HALF_PNG");
    ConstRCPtr<LBitmap> logo = LBitmap::GetBitmap(u"::Logo.png");
    ASSERT_TRUE(half && logo);
    auto tint = Solid(0xFF00FF80);

    // Factor 0: nothing changes (opaque and half-transparent pixels alike).
    RCPtr<LBitmap> same = LBitmap::CreateColorizedCopy(tint, 0.0f, {0, 0}, logo, nullptr);
    RCPtr<LBitmap> sameHalf = LBitmap::CreateColorizedCopy(tint, 0.0f, {0, 0}, half, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(ARGBAt(same, x, y), ARGBAt(logo, x, y)) << x << ", " << y;
    EXPECT_EQ(ARGBAt(sameHalf, 3, 3), Stored(0x80C86432));

    // Colour alpha 1 and factor 1: every pixel takes the colour and keeps its alpha.
    RCPtr<LBitmap> full = LBitmap::CreateColorizedCopy(tint, 1.0f, {0, 0}, logo, nullptr);
    RCPtr<LBitmap> fullHalf = LBitmap::CreateColorizedCopy(tint, 1.0f, {0, 0}, half, nullptr);
    EXPECT_EQ(ARGBAt(full, 9, 4), 0xFF00FF80u);
    // The tint's own alpha of 0xFF sets how strongly it colours, not the alpha of the result,
    // which stays 0x80.
    EXPECT_EQ(ARGBAt(fullHalf, 0, 0), Stored(0x8000FF80));

    // In between, the formula trunc((byte / 255 (1 - c) + channel c) 255 + 0.5) with c 0.5.
    RCPtr<LBitmap> mixed = LBitmap::CreateColorizedCopy(tint, 0.5f, {0, 0}, logo, nullptr);
    const DWORD source = ARGBAt(logo, 5, 3); // 0xFF503C80
    // Follows the formula's float steps in order, because the last bit can matter: red 80 toward 0
    // gives 40.5 and is cut to 40, but green 60 toward 255 comes to 30 + 127.5 + 0.5 = 158, where
    // a slightly smaller sum would be cut to 157.
    auto mix = [](int byte, int channel) {
        const float c = 0.5f, tintChannel = channel * 0.003921569f;
        return static_cast<DWORD>(
            static_cast<int>((byte / 255.0f * (1 - c) + tintChannel * c) * 255 + 0.5f));
    };
    EXPECT_EQ(ARGBAt(mixed, 5, 3), 0xFF000000u | mix((source >> 16) & 0xFF, 0x00) << 16 |
                                       mix((source >> 8) & 0xFF, 0xFF) << 8 |
                                       mix(source & 0xFF, 0x80));

    // The sources are untouched; the mask stands in for the image when alone.
    EXPECT_EQ(ARGBAt(logo, 9, 4), 0xFF905080u);
    RCPtr<LBitmap> masked = LBitmap::CreateColorizedCopy(tint, 1.0f, {0, 0}, nullptr, half);
    EXPECT_EQ(ARGBAt(masked, 1, 1), Stored(0x8000FF80));
    EXPECT_EQ(ARGBAt(half, 1, 1), Stored(0x80C86432));

    // A tint of a sub-bitmap touches only its rectangle of the owner.
    RCPtr<LBitmap> owner = LBitmap::CreateFilledBitmap({4, 4}, LColorF::FromARGB(0xFF000000));
    // The rectangle covers x and y from 1 to 2, so on the diagonal read below the two inner pixels
    // turn white and the corners stay black. The temporary sub-bitmap is gone by then; the change
    // lives in the owner.
    LBitmap::ApplyColorizer(owner->CreateSubBitmap(1, 1, 2, 2), Solid(0xFFFFFFFF), 1.0f);
    EXPECT_EQ(ARGBAt(owner, 0, 0), 0xFF000000u);
    EXPECT_EQ(ARGBAt(owner, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ARGBAt(owner, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(ARGBAt(owner, 3, 3), 0xFF000000u);
}

TEST_F(BitmapTest, ColorizedBitmapsAreFillsOrTheGradientError) {
    auto equalGradient =
        LColorizer::Create(u"g", LColorizer::kLinearGradient, LColorF::FromARGB(0xFF336699),
                           LColorF::FromARGB(0xFF336699), 0, 0, 1, 1);
    RCPtr<LBitmap> filled = LBitmap::CreateColorizedBitmap(equalGradient, 0.5f, {3, 2});
    EXPECT_EQ(filled->GetRect(), (RectT<LONG>{0, 0, 3, 2}));
    // With no pixels to mix into, the factor lowers the fill's alpha instead: 127.5 rounds to
    // 0x80.
    EXPECT_EQ(ARGBAt(filled, 2, 1), Stored(0x80336699)); // alpha 1 x 0.5
    RCPtr<LBitmap> fill =
        LBitmap::CreateColorizedCopy(Solid(0xFF112233), 1.0f, {5, 5}, nullptr, nullptr);
    EXPECT_EQ(ARGBAt(fill, 4, 4), 0xFF112233u);

    const std::string gradient = "Domain Error : VX::LBitmap::CreateGradientFilledBitmap : "
                                 "Utilities\\Graphics\\Bitmap : Line 354";
    // Two different colours cannot be reduced to a fill, so both gradient types end in the same
    // error, whether a new bitmap is asked for or an existing one is tinted.
    for (LONG type : {LColorizer::kLinearGradient, LColorizer::kRadialGradient}) {
        auto real = LColorizer::Create(u"g", type, LColorF::FromARGB(0xFF000000),
                                       LColorF::FromARGB(0xFFFFFFFF), 0, 0, 1, 1);
        EXPECT_EQ(MessageOf([&] { LBitmap::CreateColorizedBitmap(real, 1.0f, {3, 3}); }), gradient);
        EXPECT_EQ(MessageOf([&] { LBitmap::ApplyColorizer(fill, real, 1.0f); }), gradient);
    }
}

TEST_F(BitmapTest, TheSixErrorTexts) {
    RCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap({2, 2}, {});
    auto tint = Solid(0xFF000000);
    // MessageOf runs each action and gives back the text of its exception, which must match in
    // full. std::function gives the lambdas one type, so they fit in one table.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] {
             LBitmap::CreateColorizedBitmap(tint, 1.0f, {0, 5});
         },
         "Runtime Error : VX::LBitmap::CreateColorizedBitmap : Utilities\\Graphics\\Bitmap : "
         "Line 290"},
        {[&] {
             LBitmap::CreateFilledBitmap({5, -1}, {});
         },
         "Runtime Error : VX::LBitmap::CreateFilledBitmap : Utilities\\Graphics\\Bitmap : Line "
         "319"},
        {[&] {
             LBitmap::CreateGradientFilledBitmap({5, 5}, tint, true);
         },
         "Domain Error : VX::LBitmap::CreateGradientFilledBitmap : Utilities\\Graphics\\Bitmap : "
         "Line 354"},
        {[&] { LBitmap::ApplyColorizer(nullptr, tint, 1.0f); },
         "Runtime Error : VX::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 366"},
        {[&] { LBitmap::ApplyColorizer(bitmap, tint, 1.0f, bitmap); },
         "Domain Error : VX::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 432"},
        {[&] {
             // The constructor throws, so data never comes to exist; the temporary that holds the
             // pixel buffer is still released.
             LBitmapData data(bitmap, 1,
                              RCPtr<LPixelBuffer<LONG>>(new LPixelBuffer<LONG>(1, 1, 0)));
         },
         "Domain Error : VX::LBitmapData::LBitmapData : Utilities\\Graphics\\Bitmap : Line 477"},
    };
    for (const auto& [action, text] : cases)
        EXPECT_EQ(MessageOf(action), text);
    EXPECT_EQ(
        MessageOf([&] { LBitmap::ApplyColorizer(bitmap, nullptr, 1.0f); }),
        "Runtime Error : VX::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 366");
    EXPECT_EQ(
        MessageOf([&] {
            // An image together with a mask gets as far as ApplyColorizer and fails there, with
            // the same text as the direct call in the table.
            LBitmap::CreateColorizedCopy(tint, 1.0f, {1, 1}, bitmap, bitmap);
        }),
        "Domain Error : VX::LBitmap::ApplyColorizer : Utilities\\Graphics\\Bitmap : Line 432");
}

TEST_F(BitmapTest, MissingEmptyTruncatedAndCorruptImagesGiveNullAndLeaveNothing) {
    const char16_t* names[] = {u"::Missing.png",
                               u"::Empty.png",
                               u"::Truncated.png",
                               u"::Corrupt.png",
                               u"T:\\Missing.png",
                               u"",
                               u"::",
                               u":"};
    for (const char16_t* name : names) {
        EXPECT_FALSE(LBitmap::GetBitmap(name))
            << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_EQ(LBitmap::GetCachedCount(), 0);
        EXPECT_EQ(plat::LiveGlobalBlocks(), 0u);
    }
    for (const char16_t* file : {u"Empty.png", u"Truncated.png", u"Corrupt.png"}) {
        EXPECT_FALSE(LBitmap::GetBitmap(test::TestImageFile(file).c_str()));
        EXPECT_EQ(LBitmap::GetCachedCount(), 0);
    }
    // Every step of a resource load that can fail.
    for (const char* site :
         {"LoadResource", "LockResource", "GlobalAlloc", "GlobalLock", "Bitmap"}) {
        // One step is refused per turn, until the end of the turn. Refusing a late step such as
        // GlobalLock shows that the block obtained before it is given back.
        plat::ScopedUserFault fault(site, plat::FaultPlan::Always());
        EXPECT_FALSE(LBitmap::GetBitmap(u"::Logo.png")) << site;
        EXPECT_EQ(LBitmap::GetCachedCount(), 0) << site;
        EXPECT_EQ(plat::LiveGlobalBlocks(), 0u) << site;
    }
    // With the steps working again the same name loads, so the failures above were not cached.
    EXPECT_TRUE(LBitmap::GetBitmap(u"::Logo.png"));
}

TEST_F(BitmapTest, RectanglesOutsideTheirOwnerTouchNoPixel) {
    RCPtr<LBitmap> owner = LBitmap::CreateFilledBitmap({8, 8}, LColorF::FromARGB(0xFF808080));
    // These rectangles pass the lower right corner, start left of the owner, lie wholly outside,
    // and leave the 32-bit range: 2147483000 + 4000 exceeds 2147483647, so a right edge computed
    // in a LONG would overflow.
    for (RectT<LONG> r : {RectT<LONG>{6, 6, 5, 5}, RectT<LONG>{-2, 0, 4, 4},
                          RectT<LONG>{100, 100, 4, 4}, RectT<LONG>{2147483000, 0, 4000, 4}}) {
        RCPtr<LBitmap> outside = owner->CreateSubBitmap(r.x, r.y, r.width, r.height);
        LBitmapData data(outside, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
        // A rectangle that overlaps the owner in part is not cut down to the overlap: it gives no
        // pixels at all, like the distant ones.
        EXPECT_EQ(data.GetWidth(), 0u);
        EXPECT_EQ(data.GetHeight(), 0u);
        EXPECT_EQ(data.GetPixelAddress(0, 0), nullptr);
        // Tinting such a rectangle is no error. It changes nothing, as the scan of the owner at
        // the end shows.
        LBitmap::ApplyColorizer(outside, Solid(0xFFFF0000), 1.0f);
        RCPtr<LBitmap> clone = outside->CloneArea();
        EXPECT_EQ(clone->GetGdiplusBitmap(), nullptr);
        EXPECT_EQ(clone->GetRect(), (RectT<LONG>{0, 0, r.width, r.height}));
        EXPECT_EQ(LBitmap::CreateColorizedCopy(Solid(0xFFFF0000), 1.0f, {1, 1}, outside, nullptr)
                      ->GetGdiplusBitmap(),
                  nullptr);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(ARGBAt(owner, x, y), 0xFF808080u);
    // Too large for GDI+: an owner without native image.
    EXPECT_EQ(LBitmap::CreateFilledBitmap({40000, 2}, {})->GetGdiplusBitmap(), nullptr);
}

} // namespace
} // namespace VX
