// Text: the family metrics against the font's own tables, fonts and their heights, measuring
// with and without trailing spaces, and where DrawString puts its ink.
#include "tests/platform/gdiplus/GdiplusFixture.h"

#include "platform/win32/Paths.h"
#include "platform/win32/ShellFolders.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <string>

namespace gdiplustest {
namespace {

// The face of DejaVu Sans read apart from the layer.
class DejaVuSans {
public:
    // Finds the font through the same Windows folder lookup and path mapping that the platform
    // layer offers, then opens the file with FreeType directly. The expected numbers thus do not
    // pass through the GDI+ calls under test.
    DejaVuSans() {
        WCHAR folder[MAX_PATH];
        plat::HostPath host;
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, 0, folder), S_OK);
        EXPECT_EQ(plat::MapWindowsPath(folder, host), ERROR_SUCCESS);
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, (host.path + "/DejaVuSans.ttf").c_str(), 0, &face_), 0);
        // FreeType keeps ownership of both tables; the pointers are valid as long as the face is
        // and must not be freed.
        os2_ = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        hhea_ = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    }
    // The face goes first, because FT_Done_FreeType also destroys the faces still open in the
    // library, and the handle would then be stale.
    ~DejaVuSans() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    int Em() const { return face_->units_per_EM; }
    int WinAscent() const { return os2_->usWinAscent; }
    int WinDescent() const { return os2_->usWinDescent; }
    // The part of the hhea line gap that the taller Windows cell has not already used up, in font
    // units and never below zero. Descender is negative, so subtracting it adds its depth. With a
    // cell of 1200, an hhea height of 1100 and a gap of 150, 50 remains; with a gap of 80 the
    // result is 0.
    int HheaGap() const {
        const int cell = WinAscent() + WinDescent();
        return std::max(0, hhea_->Line_Gap - (cell - (hhea_->Ascender - hhea_->Descender)));
    }
    // The sum of the design advances of the text, in pixels at the pixel size.
    double Advances(const std::u16string& text, double pixelSize) const {
        double sum = 0;
        for (char16_t c : text) {
            FT_Fixed advance = 0;
            // FT_LOAD_NO_SCALE yields plain font units, so no size has to be set on the face and
            // no hinting or rounding enters. An advance of 1000 in an em of 2000 is 8 pixels at
            // size 16.
            FT_Get_Advance(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_SCALE, &advance);
            // Summed without kerning and without rounding each glyph, which is what the measuring
            // tests expect of the layer as well.
            sum += advance * pixelSize / Em();
        }
        return sum;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    TT_OS2* os2_ = nullptr;
    TT_HoriHeader* hhea_ = nullptr;
};

class GdiplusTextTest : public GdiplusFixture {
protected:
    // Built after the base class has started GDI+ and destroyed before the base class shuts it
    // down.
    DejaVuSans tables;
};

TEST_F(GdiplusTextTest, FamilyMetricsAreTheFontsTables) {
    // The odd capitals check that lookup ignores case, while GetFamilyName below must return the
    // font's own spelling.
    FontFamily family(u"dejavu SANS");
    ASSERT_EQ(family.GetLastStatus(), Ok);
    WCHAR name[32];
    ASSERT_EQ(family.GetFamilyName(name), Ok);
    EXPECT_EQ(std::u16string(name), u"DejaVu Sans");
    for (INT style : {FontStyleRegular, FontStyleBold}) {
        EXPECT_EQ(family.GetEmHeight(style), tables.Em());
        // The reference tables come from the regular file, so ascent, descent and spacing are
        // compared for that style alone; bold is only held to the same em height.
        if (style == FontStyleRegular) {
            EXPECT_EQ(family.GetCellAscent(style), tables.WinAscent());
            EXPECT_EQ(family.GetCellDescent(style), tables.WinDescent());
            EXPECT_EQ(family.GetLineSpacing(style),
                      tables.WinAscent() + tables.WinDescent() + tables.HheaGap());
        }
    }
    const FontFamily* generic = FontFamily::GenericSansSerif();
    ASSERT_TRUE(generic->IsAvailable());
    ASSERT_EQ(generic->GetFamilyName(name), Ok);
    EXPECT_EQ(std::u16string(name), u"DejaVu Sans");

    // An unknown name must be reported, not replaced by a default family, both here and when a
    // Font is made straight from the name.
    FontFamily unknown(u"No Such Family");
    EXPECT_EQ(unknown.GetLastStatus(), FontFamilyNotFound);
    EXPECT_FALSE(unknown.IsAvailable());
    Font font(u"No Such Family", 10);
    EXPECT_EQ(font.GetLastStatus(), FontFamilyNotFound);
}

TEST_F(GdiplusTextTest, FontHeightsFollowSizeUnitAndDpi) {
    // Line spacing in font units; multiplied by the pixel size and divided by the em it becomes
    // the height in pixels.
    const double spacing = tables.WinAscent() + tables.WinDescent() + tables.HheaGap();
    Font pixels(FontFamily::GenericSansSerif(), 20, FontStyleBold | FontStyleUnderline, UnitPixel);
    ASSERT_EQ(pixels.GetLastStatus(), Ok);
    EXPECT_EQ(pixels.GetSize(), 20);
    EXPECT_EQ(pixels.GetStyle(), FontStyleBold | FontStyleUnderline);
    EXPECT_NEAR(pixels.GetHeight(96.0f), 20 * spacing / tables.Em(), 1e-4);
    // A size in pixels is already final, so another dpi must leave the height unchanged.
    EXPECT_NEAR(pixels.GetHeight(144.0f), 20 * spacing / tables.Em(), 1e-4);
    Font points(u"DejaVu Sans", 9, FontStyleRegular, UnitPoint);
    // Points depend on the dpi: 9 points are 12 pixels at 96 dpi and 15 pixels at 120.
    EXPECT_NEAR(points.GetHeight(96.0f), 9 * 96 / 72.0 * spacing / tables.Em(), 1e-4);
    EXPECT_NEAR(points.GetHeight(120.0f), 9 * 120 / 72.0 * spacing / tables.Em(), 1e-4);
    EXPECT_EQ(Font(u"DejaVu Sans", 0).GetLastStatus(), InvalidParameter);
}

TEST_F(GdiplusTextTest, TrailingSpacesCountOnlyWithTheirFlag) {
    // Measuring needs a Graphics but draws nothing, so one pixel is enough.
    Bitmap bitmap(1, 1, PixelFormat32bppARGB);
    Graphics g(&bitmap);
    Font font(u"DejaVu Sans", 12, FontStyleRegular, UnitPoint); // 16 pixels at 96 dpi
    const std::u16string text = u"Wave  ";
    // The measured member is the part of the text whose advances must add up to the reported width
    // under these flags.
    struct Case {
        INT flags;
        std::u16string measured;
    };
    for (const Case& c : {Case{0, u"Wave"}, Case{StringFormatFlagsMeasureTrailingSpaces, text}}) {
        StringFormat format(c.flags);
        // The range takes in all six characters in both rounds, spaces included, so only the flag
        // can change the width.
        const CharacterRange range(0, INT(text.size()));
        ASSERT_EQ(format.SetMeasurableCharacterRanges(1, &range), Ok);
        Region region;
        ASSERT_EQ(g.MeasureCharacterRanges(text.c_str(), -1, &font, RectF(0, 0, 9999, 9999),
                                           &format, 1, &region),
                  Ok);
        RectF bounds;
        ASSERT_EQ(region.GetBounds(&bounds, &g), Ok);
        EXPECT_EQ(bounds.X, 0);
        EXPECT_EQ(bounds.Y, 0);
        EXPECT_NEAR(bounds.Width, tables.Advances(c.measured, 16), 1e-3) << c.flags;
        EXPECT_NEAR(bounds.Height, font.GetHeight(96.0f), 1e-3);
    }
    // A range after the start begins after the advances before it.
    StringFormat format(0);
    // First index 2 and length 2, which selects the "ve" of "Wave".
    const CharacterRange second(2, 2);
    format.SetMeasurableCharacterRanges(1, &second);
    Region region;
    // The layout has an origin but no size. Its x is added to the result, and the zero width must
    // not cut the range off.
    ASSERT_EQ(
        g.MeasureCharacterRanges(text.c_str(), -1, &font, RectF(3, 4, 0, 0), &format, 1, &region),
        Ok);
    RectF bounds;
    region.GetBounds(&bounds, &g);
    EXPECT_NEAR(bounds.X, 3 + tables.Advances(u"Wa", 16), 1e-3);
    EXPECT_NEAR(bounds.Width, tables.Advances(u"ve", 16), 1e-3);
    // The format holds one range, so asking for two regions has to fail.
    EXPECT_EQ(g.MeasureCharacterRanges(text.c_str(), -1, &font, RectF(), &format, 2, &region),
              InvalidParameter);
}

TEST_F(GdiplusTextTest, DrawStringInksInsideTheMeasuredBoxOnItsBaseline) {
    Bitmap bitmap(120, 40, PixelFormat32bppARGB);
    FillWith(bitmap, 0xFFFFFFFF);
    Graphics g(&bitmap);
    Font font(u"DejaVu Sans", 21, FontStyleRegular, UnitPixel);
    SolidBrush black(Color(0xFF000000));
    // H stands on the baseline, g reaches below it, and the trailing space is measured because the
    // format further down asks for it.
    const std::u16string text = u"Hxg ";
    const RectF layout(5.0f, 6.0f, 0, 0);
    ASSERT_EQ(g.DrawString(text.c_str(), -1, &font, layout, nullptr, &black), Ok);

    StringFormat format(StringFormatFlagsMeasureTrailingSpaces);
    const CharacterRange all(0, INT(text.size()));
    format.SetMeasurableCharacterRanges(1, &all);
    Region region;
    ASSERT_EQ(g.MeasureCharacterRanges(text.c_str(), -1, &font, layout, &format, 1, &region), Ok);
    RectF box;
    region.GetBounds(&box, &g);

    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (PixelOf(bitmap, x, y) != 0xFFFFFFFF) {
                ++inked;
                // The box has fractional edges; rounding outwards accepts a pixel that the box
                // covers only in part.
                EXPECT_TRUE(x >= std::floor(box.X) && x < std::ceil(box.GetRight()) &&
                            y >= std::floor(box.Y) && y < std::ceil(box.GetBottom()))
                    << "ink at " << x << ", " << y;
            }
    // Without this a DrawString that drew nothing would pass the loop above.
    EXPECT_GT(inked, 50);
    // The H stands on the baseline: its lowest mostly-inked row is the one above it.
    const double baseline = layout.Y + 21.0 * tables.WinAscent() / tables.Em();
    const double hWidth = tables.Advances(u"H", 21);
    // Stays -1 when no dark pixel is found, which then fails the comparison below.
    int lowest = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 5; x < 5 + int(hWidth); ++x)
            if (Color(PixelOf(bitmap, x, y)).GetR() < 128)
                lowest = y;
    // Names the last row whose centre, y + 0.5, is not below the baseline: row 24 for a baseline
    // of 25.4, row 25 for 25.6.
    EXPECT_EQ(lowest, int(std::floor(baseline - 0.5))) << "baseline " << baseline;
    // The g descends below it.
    bool below = false;
    // The g begins after the advances of H and x; its columns are searched two rows below the row
    // holding the baseline.
    const double gLeft = 5 + tables.Advances(u"Hx", 21);
    for (int x = int(gLeft); x < int(gLeft + tables.Advances(u"g", 21)); ++x)
        below |= Color(PixelOf(bitmap, x, int(baseline) + 2)).GetR() < 128;
    EXPECT_TRUE(below);
}

} // namespace
} // namespace gdiplustest
