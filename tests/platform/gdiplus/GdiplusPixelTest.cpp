// The pixel rules of the GDI+ layer, one table on 16 x 16 bitmaps: each case draws on an opaque
// white bitmap and states every pixel it cares about.
#include "tests/platform/gdiplus/GdiplusFixture.h"

#include <cmath>
#include <vector>

namespace gdiplustest {
namespace {

// Draws each case of a table onto its own white 16 x 16 bitmap and compares the whole result with
// a function that maps a pixel to its expected colour. The source images are made before the table
// and the lambdas capture them by reference, so they have to live until the loop at the end has
// run. That loop sets the same drawing modes for every case, lets the case draw, and then passes
// the bitmap to ExpectPixels. Since bitmap and Graphics are new each time, a clip or transform set
// by one case does not reach the next.
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kRed = 0xFFFF0000;
constexpr ARGB kGreen = 0xFF00FF00;
constexpr ARGB kBlue = 0xFF0000FF;
constexpr ARGB kBlack = 0xFF000000;

// Half-open like the fills it describes: In(7, 3, 8) is true and In(8, 3, 8) is false, so from and
// to can be written as x and x + w.
bool In(int v, int from, int to) {
    return v >= from && v < to;
}

// A source image whose every pixel is a different opaque colour.
ARGB Distinct(int x, int y) {
    // Red grows by 50 per column and green by 50 per row, so Distinct(1, 2) is 0xFF5A8C80.
    // Coordinates must stay within 0 to 4: 40 + 4 * 50 is 240, while 5 would give 290 and spill
    // out of the byte.
    return 0xFF000000u | (ARGB(40 + x * 50) << 16) | (ARGB(40 + y * 50) << 8) | 0x80u;
}

// One row of the table. The draw function receives a Graphics whose modes are already set, and
// expected is asked about each pixel afterwards; nullopt leaves that pixel unchecked.
struct PixelCase {
    const char* name;
    std::function<void(Graphics&)> draw;
    std::function<std::optional<ARGB>(int, int)> expected;
};

// Starts at the tip straight up, since y grows downwards, and steps by 144 degrees. The edges
// therefore cross each other and go round the centre twice, which the even-odd case relies on.
std::vector<PointF> Star(double cx, double cy, double r) {
    std::vector<PointF> points;
    for (int k = 0; k < 5; ++k) {
        const double a = -M_PI / 2 + k * 4 * M_PI / 5; // every second tip of a pentagon
        points.emplace_back(REAL(cx + r * std::cos(a)), REAL(cy + r * std::sin(a)));
    }
    return points;
}

class GdiplusPixelTest : public GdiplusFixture {};

TEST_F(GdiplusPixelTest, DrawingFollowsThePixelRules) {
    Bitmap two(2, 2, PixelFormat32bppARGB);
    two.SetPixel(0, 0, Color(kRed));
    two.SetPixel(1, 0, Color(kGreen));
    two.SetPixel(0, 1, Color(kBlue));
    two.SetPixel(1, 1, Color(kBlack));
    // Indexed [y][x], the reverse of the SetPixel arguments above.
    const ARGB twoColours[2][2] = {{kRed, kGreen}, {kBlue, kBlack}};
    Bitmap four(4, 4, PixelFormat32bppARGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            four.SetPixel(x, y, Color(Distinct(x, y)));
    // Width and height differ, so a brush that mixed up its two periods would give wrong colours.
    Bitmap tile(3, 2, PixelFormat32bppARGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            tile.SetPixel(x, y, Color(Distinct(x, y)));

    const std::vector<PixelCase> cases = {
        {"an integer rectangle fills [x, x+w) x [y, y+h)",
         [](Graphics& g) {
             // The braces matter: with parentheses, SolidBrush red(Color(kRed)) would declare a
             // function taking a parameter named kRed.
             SolidBrush red{Color(kRed)};
             // Columns 3 to 7 and rows 4 to 9 are filled; 3 + 5 = 8 and 4 + 6 = 10 are already
             // outside.
             g.FillRectangle(&red, 3, 4, 5, 6);
         },
         [](int x, int y) { return In(x, 3, 8) && In(y, 4, 10) ? kRed : kWhite; }},
        {"50 % red over opaque white",
         [](Graphics& g) {
             // Alpha 128 leaves 127/255 of the white, so green and blue become 127 (0x7F), red is
             // 128 + 127 = 255, and the result stays opaque.
             SolidBrush half{Color(128, 255, 0, 0)};
             g.FillRectangle(&half, 0, 0, 16, 16);
         },
         [](int, int) { return ARGB(0xFFFF7F7F); }},
        {"SourceCopy keeps the alpha",
         [](Graphics& g) {
             g.SetCompositingMode(CompositingModeSourceCopy);
             SolidBrush half{Color(128, 255, 0, 0)};
             g.FillRectangle(&half, 2, 2, 4, 4);
         },
         [](int x, int y) { return In(x, 2, 6) && In(y, 2, 6) ? ARGB(0x80FF0000) : kWhite; }},
        {"Clear replaces inside the clip",
         [](Graphics& g) {
             // The colour is translucent on purpose: blending it over white would give an opaque
             // pixel, whereas Clear has to store 0x400000FF as it is.
             g.SetClip(Rect(4, 4, 8, 8));
             g.Clear(Color(0x400000FF));
         },
         [](int x, int y) { return In(x, 4, 12) && In(y, 4, 12) ? ARGB(0x400000FF) : kWhite; }},
        {"a clip set before a translate stays where it was set",
         [](Graphics& g) {
             // Set under the identity transform, the clip covers device pixels 0 to 7. The
             // translated fill starts at 4, so only 4 to 7 remain; a clip that moved along would
             // let the fill reach 11.
             g.SetClip(Rect(0, 0, 8, 8));
             g.TranslateTransform(4, 4);
             SolidBrush green{Color(kGreen)};
             g.FillRectangle(&green, 0, 0, 16, 16);
         },
         [](int x, int y) { return In(x, 4, 8) && In(y, 4, 8) ? kGreen : kWhite; }},
        {"2 x 2 drawn into 5 x 3 samples floor((i + 0.5) * s / d)",
         [&](Graphics& g) { g.DrawImage(&two, Rect(1, 1, 5, 3)); },
         [&](int x, int y) -> std::optional<ARGB> {
             // For the columns (i + 0.5) * 2 / 5 gives 0.2, 0.6, 1.0, 1.4, 1.8, hence 0, 0, 1, 1,
             // 1. For the rows (i + 0.5) * 2 / 3 gives 0.33, 1.0, 1.67. The middle sample lies
             // exactly on the boundary and belongs to the second pixel.
             static const int columns[5] = {0, 0, 1, 1, 1}, rows[3] = {0, 1, 1};
             if (!In(x, 1, 6) || !In(y, 1, 4))
                 return kWhite;
             return twoColours[rows[y - 1]][columns[x - 1]];
         }},
        {"a source rectangle half outside the image draws its inside part",
         [&](Graphics& g) { g.DrawImage(&four, RectF(2, 2, 4, 4), -2, 0, 4, 4, UnitPixel); },
         [](int x, int y) { return In(x, 4, 6) && In(y, 2, 6) ? Distinct(x - 4, y - 2) : kWhite; }},
        {"a scaled source rectangle past the image's end stops at the end",
         [&](Graphics& g) { g.DrawImage(&four, RectF(0, 0, 8, 8), 2, 2, 4, 4, UnitPixel); },
         [](int x, int y) { return x < 4 && y < 4 ? Distinct(2 + x / 2, 2 + y / 2) : kWhite; }},
        {"a texture brush tiles from world 0, 0",
         [&](Graphics& g) {
             TextureBrush brush(&tile, WrapModeTile, Rect(0, 0, 3, 2));
             // The translation moves the tiling along with the rectangle: device column 4 is world
             // column 3 and shows tile column 0, which is why the expectation uses (x - 1) % 3.
             g.TranslateTransform(1, 0);
             g.FillRectangle(&brush, 3, 5, 7, 6);
         },
         [](int x, int y) {
             return In(x, 4, 11) && In(y, 5, 11) ? Distinct((x - 1) % 3, y % 2) : kWhite;
         }},
        {"a width-1 rectangle covers columns x..x+w and rows y..y+h",
         [](Graphics& g) {
             Pen pen(Color(kBlue), 1);
             g.DrawRectangle(&pen, 2, 3, 5, 4);
         },
         [](int x, int y) {
             // The outline is one pixel larger than the given size each way: width 5 from column 2
             // has its right side on column 7, and height 4 from row 3 has its bottom on row 7.
             const bool edge =
                 ((x == 2 || x == 7) && In(y, 3, 8)) || ((y == 3 || y == 7) && In(x, 2, 8));
             return edge ? kBlue : kWhite;
         }},
        {"a width-1 line covers its start and not its end",
         [](Graphics& g) {
             Pen pen(Color(kBlack), 1);
             g.DrawLine(&pen, 2, 5, 10, 5);
             // Drawn from right to left, so the uncovered end is column 2 and the line occupies 3
             // to 10.
             g.DrawLine(&pen, 10, 8, 2, 8);
             g.DrawLine(&pen, 13, 1, 13, 4);
         },
         [](int x, int y) {
             const bool on =
                 (y == 5 && In(x, 2, 10)) || (y == 8 && In(x, 3, 11)) || (x == 13 && In(y, 1, 4));
             return on ? kBlack : kWhite;
         }},
        {"an even-odd star leaves its centre empty",
         [](Graphics& g) {
             // Alternate filling counts crossings: the centre is enclosed twice and stays empty,
             // where winding mode would fill it.
             GraphicsPath path(FillModeAlternate);
             const std::vector<PointF> star = Star(8, 8, 7.5);
             path.AddPolygon(star.data(), 5);
             SolidBrush red{Color(kRed)};
             g.FillPath(&red, &path);
         },
         [](int x, int y) -> std::optional<ARGB> {
             if ((x == 7 || x == 8) && (y == 7 || y == 8))
                 return kWhite; // the centre pentagon, crossed twice
             if (x == 7 && y == 2)
                 return kRed; // the top arm
             if (x == 2 && y == 6)
                 return kRed; // the left arm
             // The star reaches from about 0.87 on the left to about 14.07 at the bottom, so the
             // centres of column 0 and row 15 lie outside it.
             if (y == 15 || x == 0)
                 return kWhite;
             // The remaining pixels, those along the slanted edges among them, are left open.
             return std::nullopt;
         }},
        {"a path scaled by a matrix fills the scaled figure",
         [](Graphics& g) {
             GraphicsPath path;
             const PointF square[4] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
             path.AddPolygon(square, 4);
             Matrix scale;
             scale.Scale(2, 2);
             // Clone returns a new path that the caller owns, hence the delete below. Only the
             // copy is transformed: corners 1 and 4 become 2 and 8.
             GraphicsPath* scaled = path.Clone();
             scaled->Transform(&scale);
             SolidBrush green{Color(kGreen)};
             g.FillPath(&green, scaled);
             delete scaled;
         },
         [](int x, int y) { return In(x, 2, 8) && In(y, 2, 8) ? kGreen : kWhite; }},
    };
    for (const PixelCase& c : cases) {
        Bitmap bitmap(16, 16, PixelFormat32bppARGB);
        ASSERT_EQ(bitmap.GetLastStatus(), Ok);
        FillWith(bitmap, kWhite);
        {
            // The block destroys the Graphics before ExpectPixels reads the bitmap.
            Graphics g(&bitmap);
            // The expectations are exact colours. Antialiasing would blend the edges, and an
            // interpolating mode would mix neighbouring source pixels.
            g.SetSmoothingMode(SmoothingModeHighSpeed);
            g.SetInterpolationMode(InterpolationModeNearestNeighbor);
            g.SetPixelOffsetMode(PixelOffsetModeHighSpeed);
            c.draw(g);
            // The draw functions ignore the status of their own calls, so failures are looked for
            // here, under the name of the case.
            EXPECT_EQ(g.GetLastStatus(), Ok) << c.name;
        }
        ExpectPixels(bitmap, c.expected, c.name);
    }
}

} // namespace
} // namespace gdiplustest
