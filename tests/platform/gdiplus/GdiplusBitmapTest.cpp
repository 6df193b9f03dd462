// Bitmaps: locked bits and single pixels by the layer's rounding, refused areas, sizes, PNG
// decoding from streams and files, cached snapshots, and the stream's memory.
#include "tests/platform/gdiplus/GdiplusFixture.h"

#include "platform/base/UserFaults.h"
#include "platform/win32/GlobalStream.h"
#include "platform/win32/Paths.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gdiplustest {
namespace {

const std::string kImages = VX_GDIPLUS_IMAGES;

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// vector and no failure here; it shows up later as an image that does not decode.
std::vector<BYTE> ReadImage(const std::string& name) {
    std::ifstream in(kImages + "/" + name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A stream that owns a movable global block holding the bytes.
IStream* StreamOf(const std::vector<BYTE>& bytes) {
    // An empty vector still gets a block, of size 0, which is neither locked nor written. The
    // empty-image case depends on this.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    EXPECT_NE(block, nullptr);
    if (!bytes.empty()) {
        void* p = GlobalLock(block);
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it at its last release, so callers release
    // the stream and never free the block themselves.
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    return stream;
}

std::unique_ptr<Bitmap> FromBytes(const std::vector<BYTE>& bytes) {
    IStream* stream = StreamOf(bytes);
    std::unique_ptr<Bitmap> bitmap(Bitmap::FromStream(stream));
    // Dropped before the bitmap is used, so each caller also checks that a decoded bitmap does not
    // need its stream. Failures come back as a status in the bitmap.
    stream->Release();
    return bitmap;
}

// The colour of pixel x, y of the 4 x 3 test images (grey.png has its own).
ARGB TestColour(int x, int y) {
    // Every channel stays within a byte over the 4 x 3 pixels: red runs from 40 to 220, green from
    // 30 to 230 and blue from 200 down to 50.
    return Color::MakeARGB(255, BYTE(40 + 60 * x), BYTE(30 + 100 * y), BYTE(200 - 50 * x));
}
// Each pixel in reading order is 20 brighter than the last, from 10 at (0, 0) to 20 * 11 + 10 =
// 230 at (3, 2), so a misplaced pixel shows.
ARGB GreyColour(int x, int y) {
    const BYTE g = BYTE(20 * (x + y * 4) + 10);
    return Color::MakeARGB(255, g, g, g);
}

class GdiplusBitmapTest : public GdiplusFixture {};

TEST_F(GdiplusBitmapTest, LockedBitsRoundTripByTheLayersRounding) {
    struct Case {
        ARGB written;
        ARGB readArgb;  // PixelFormat32bppARGB: un-premultiplied
        ARGB readPargb; // PixelFormat32bppPARGB: as stored
    };
    const Case cases[] = {
        {0xFF123456, 0xFF123456, 0xFF123456}, // opaque: exact
        {0x80C86432, 0x80C76432, 0x80643219}, // 200*128 -> 100 -> 199; 100 -> 50 -> 100
        {0x03646464, 0x03555555, 0x03010101}, // alpha 3: one stored level is 85
        {0x01FFFFFF, 0x01FFFFFF, 0x01010101},
        {0x00FFFFFF, 0x00000000, 0x00000000}, // alpha 0 reads 0, 0, 0, 0
    };
    const int n = sizeof cases / sizeof cases[0];
    // Both rows get the same colours: row 0 is read back through locks and row 1 through
    // single-pixel calls, so the two ways must round alike.
    Bitmap bitmap(n, 2, PixelFormat32bppARGB);
    BitmapData data;
    // A null rectangle locks the whole bitmap.
    ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(data.Width, UINT(n));
    EXPECT_EQ(data.Stride, n * 4);
    for (int i = 0; i < n; ++i) {
        static_cast<ARGB*>(data.Scan0)[i] = cases[i].written;
        // Index n + i is the second row because the stride is exactly n * 4, with no padding
        // between rows.
        static_cast<ARGB*>(data.Scan0)[n + i] = cases[i].written;
    }
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);

    const Rect firstRow(0, 0, n, 1);
    ASSERT_EQ(bitmap.LockBits(&firstRow, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    // For alpha 3 the value 100 is stored as 100 * 3 / 255, rounded to 1, and reads back as 1 *
    // 255 / 3 = 85, or 0x55.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(static_cast<ARGB*>(data.Scan0)[i], cases[i].readArgb) << i;
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    // The premultiplied format shows the stored values themselves: 50 at alpha 128 is 50 * 128 /
    // 255, rounded to 25, or 0x19.
    ASSERT_EQ(bitmap.LockBits(&firstRow, ImageLockModeRead, PixelFormat32bppPARGB, &data), Ok);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(static_cast<ARGB*>(data.Scan0)[i], cases[i].readPargb) << i;
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(PixelOf(bitmap, i, 1), cases[i].readArgb) << i;
        // Writes the original colour, not the rounded one, so SetPixel has to arrive at the same
        // stored value as the locked write.
        ASSERT_EQ(bitmap.SetPixel(i, 1, Color(cases[i].written)), Ok);
        EXPECT_EQ(PixelOf(bitmap, i, 1), cases[i].readArgb) << i;
    }
    // Stored values locked as PARGB go back unchanged.
    ASSERT_EQ(bitmap.LockBits(&firstRow, ImageLockModeRead | ImageLockModeWrite,
                              PixelFormat32bppPARGB, &data),
              Ok);
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(PixelOf(bitmap, i, 0), cases[i].readArgb) << i;
}

TEST_F(GdiplusBitmapTest, LockAndCloneOutsideTheBitmapAreRefusedAndChangeNothing) {
    Bitmap bitmap(8, 6, PixelFormat32bppARGB);
    FillWith(bitmap, 0xFF336699);
    // The rectangles cross the right, left and bottom edges, are empty or negative, or start just
    // past the right edge. In the last one x plus width is 0x80000010, which wraps negative in a
    // signed 32-bit sum and would then seem to lie inside the bitmap.
    const Rect outside[] = {Rect(4, 2, 5, 2),
                            Rect(-1, 0, 2, 2),
                            Rect(0, 5, 8, 2),
                            Rect(0, 0, 0, 3),
                            Rect(2, 2, 3, -1),
                            Rect(8, 0, 1, 1),
                            Rect(0x7FFFFFF0, 0, 0x20, 1)};
    for (const Rect& r : outside) {
        // Cleared for each rectangle, so a null Scan0 afterwards means that the refused lock gave
        // out no pointer.
        BitmapData data{};
        EXPECT_EQ(bitmap.LockBits(&r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB,
                                  &data),
                  InvalidParameter);
        EXPECT_EQ(data.Scan0, nullptr);
        EXPECT_EQ(bitmap.Clone(r, PixelFormat32bppARGB), nullptr);
        // Clone can only return null, so the reason is left as the status of the source bitmap.
        EXPECT_EQ(bitmap.GetLastStatus(), InvalidParameter);
    }
    // Nothing is left locked, and nothing changed.
    BitmapData data;
    const Rect whole(0, 0, 8, 6);
    ASSERT_EQ(bitmap.LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    // The refused second lock is given the same data, which must still serve to unlock the first
    // one on the next line.
    EXPECT_EQ(bitmap.LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    ExpectPixels(
        bitmap, [](int, int) { return ARGB(0xFF336699); }, "after refused calls");
    // Touches the right and bottom edges exactly, 6 + 2 = 8 and 4 + 2 = 6, so a check that is off
    // by one would refuse it.
    std::unique_ptr<Bitmap> part(bitmap.Clone(Rect(6, 4, 2, 2), PixelFormat32bppRGB));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetWidth(), 2u);
    EXPECT_EQ(part->GetPixelFormat(), PixelFormat32bppRGB);
    EXPECT_EQ(PixelOf(*part, 1, 1), 0xFF336699u);
}

TEST_F(GdiplusBitmapTest, SizesBeyondTheLimitGiveOutOfMemory) {
    struct Case {
        INT width, height;
        Status status;
    };
    // 40000 x 1 has few pixels and fails on its side alone. 16384 x 8192 is 2^27 pixels, or 512 MB
    // at 4 bytes each, and is refused, while 8192 x 8192 is half of that and must work. 100000 x
    // 100000 does not fit 32 bits, so a product cut to that size could slip under the limit.
    const Case cases[] = {{100000, 100000, OutOfMemory},
                          {40000, 1, OutOfMemory},
                          {0x7FFFFFFF, 0x7FFFFFFF, OutOfMemory},
                          {16384, 8192, OutOfMemory},
                          {0, 5, InvalidParameter},
                          {5, -1, InvalidParameter},
                          {8192, 8192, Ok}};
    for (const Case& c : cases) {
        Bitmap bitmap(c.width, c.height, PixelFormat32bppARGB);
        EXPECT_EQ(bitmap.GetLastStatus(), c.status) << c.width << " x " << c.height;
        Color color;
        // Reading a pixel must succeed exactly when construction did, so a failed bitmap refuses
        // the call and does not reach for pixels it never got.
        EXPECT_EQ(bitmap.GetPixel(0, 0, &color) == Ok, c.status == Ok);
    }
}

TEST_F(GdiplusBitmapTest, PngsDecodeToTheirPixelsFromStreamsAndFiles) {
    // Maps drive T: to the image folder, so the Windows names below resolve to the same files that
    // are read directly for the streams.
    plat::SetDriveRoot(u'T', kImages);
    struct Case {
        const char* file;
        const WCHAR* windowsName; // other letter case, "\" separators
        ARGB (*colour)(int, int);
    };
    // Besides letter case, the names carry "." and ".." parts, which have to be resolved before
    // the file is found.
    const Case cases[] = {
        {"rgba.png", u"T:\\.\\RGBA.PNG", TestColour},
        {"palette.png", u"t:\\Palette.Png", TestColour},
        {"grey.png", u"T:\\GREY.png", GreyColour},
        {"rgb16.png", u"T:\\sub\\..\\Rgb16.PNG", TestColour},
        {"interlaced.png", u"T:\\INTERLACED.PNG", TestColour},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Bitmap> fromStream = FromBytes(ReadImage(c.file));
        Bitmap fromFile(c.windowsName);
        // Both ways of loading go through the same checks, so a difference between the stream and
        // the file path shows for the image named in the message.
        for (Bitmap* b : {fromStream.get(), &fromFile}) {
            ASSERT_EQ(b->GetLastStatus(), Ok) << c.file;
            ASSERT_EQ(b->GetWidth(), 4u);
            ASSERT_EQ(b->GetHeight(), 3u);
            RectF bounds;
            Unit unit;
            ASSERT_EQ(b->GetBounds(&bounds, &unit), Ok);
            EXPECT_EQ(bounds.Width, 4);
            EXPECT_EQ(unit, UnitPixel);
            ExpectPixels(
                *b, [&](int x, int y) { return c.colour(x, y); }, c.file);
        }
    }
    // The format follows the file: the image with alpha gives ARGB and the grey one gives RGB,
    // though both use 32 bits per pixel.
    EXPECT_EQ(FromBytes(ReadImage("rgba.png"))->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(FromBytes(ReadImage("grey.png"))->GetPixelFormat(), PixelFormat32bppRGB);
    plat::SetDriveRoot(u'T', "");
}

TEST_F(GdiplusBitmapTest, DamagedOrForeignImagesGiveAClearStatus) {
    const std::vector<BYTE> good = ReadImage("rgba.png");
    std::vector<BYTE> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<BYTE> corrupt = good;
    corrupt[45] ^= 0x5A; // inside the image data: its checksum no longer matches
    std::vector<BYTE> huge = good;
    // A PNG has 8 signature bytes, a 4-byte length and a 4-byte chunk name before the width, so
    // byte 16 is the width's highest byte. The header's checksum no longer matches either, so the
    // test does not fix which failure is reported.
    huge[16] = 0x7F; // a width of about 2^31 pixels
    const std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        // Damaged PNGs may fail at different stages, so only data that is no PNG at all has a
        // fixed status.
        std::optional<Status> status; // nullopt: any failure
    };
    const Case cases[] = {{"truncated", truncated, std::nullopt},
                          {"corrupt", corrupt, std::nullopt},
                          {"huge", huge, std::nullopt},
                          {"empty", {}, UnknownImageFormat},
                          {"GIF", gif, UnknownImageFormat}};
    for (const Case& c : cases) {
        // A failed decode still returns an object that carries the status, with width 0 and no
        // readable pixel.
        std::unique_ptr<Bitmap> b = FromBytes(c.bytes);
        const Status s = b->GetLastStatus();
        EXPECT_NE(s, Ok) << c.what;
        if (c.status) {
            EXPECT_EQ(s, *c.status) << c.what;
        }
        EXPECT_EQ(b->GetWidth(), 0u) << c.what;
        Color color;
        EXPECT_NE(b->GetPixel(0, 0, &color), Ok) << c.what;
    }
    Bitmap missing(u"C:\\no such folder\\none.png");
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

TEST_F(GdiplusBitmapTest, TheStreamsBlockIsFreedAtItsLastRelease) {
    // Counted relative to this, because other global blocks may be alive already.
    const size_t before = plat::LiveGlobalBlocks();
    IStream* stream = StreamOf(ReadImage("rgba.png"));
    // The second reference keeps the stream alive past the first release. That release returning 1
    // while the bitmap exists shows that the bitmap holds no reference of its own.
    stream->AddRef();
    std::unique_ptr<Bitmap> bitmap(Bitmap::FromStream(stream));
    EXPECT_EQ(bitmap->GetLastStatus(), Ok);
    EXPECT_EQ(stream->Release(), 1u);
    // The block lives as long as the stream does; only the release that returns 0 brings the count
    // back.
    EXPECT_EQ(plat::LiveGlobalBlocks(), before + 1);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(plat::LiveGlobalBlocks(), before);
    EXPECT_EQ(PixelOf(*bitmap, 3, 2), TestColour(3, 2)); // the bitmap keeps its own pixels
}

TEST_F(GdiplusBitmapTest, ACachedBitmapKeepsItsSnapshot) {
    Bitmap source(4, 4, PixelFormat32bppARGB);
    FillWith(source, 0xFFFF0000);
    Bitmap target(8, 8, PixelFormat32bppARGB);
    FillWith(target, 0xFFFFFFFF);
    Graphics g(&target);
    CachedBitmap cached(&source, &g);
    ASSERT_EQ(cached.GetLastStatus(), Ok);
    // Changed after the cached copy was made, so any green in the target would mean that drawing
    // went back to the source.
    FillWith(source, 0xFF00FF00);
    ASSERT_EQ(g.DrawCachedBitmap(&cached, 2, 3), Ok);
    ExpectPixels(
        target,
        [](int x, int y) {
            // The 4 x 4 image drawn at (2, 3) covers x from 2 to 5 and y from 3 to 6; everything
            // else must stay white.
            return x >= 2 && x < 6 && y >= 3 && y < 7 ? ARGB(0xFFFF0000) : ARGB(0xFFFFFFFF);
        },
        "cached snapshot");
}

TEST_F(GdiplusBitmapTest, EachPlannedFailureFailsExactlyItsCall) {
    Bitmap source(2, 2, PixelFormat32bppARGB);
    Bitmap target(4, 4, PixelFormat32bppARGB);
    Graphics g(&target);
    // Made before any fault is planned, as are the other objects, so that the rows below fail only
    // in the call they name.
    CachedBitmap cached(&source, &g);
    struct Case {
        const char* site;
        std::function<Status()> call;
        Status failure;
    };
    const Case cases[] = {
        {"Bitmap", [] { return Bitmap(2, 2).GetLastStatus(); }, OutOfMemory},
        {"Graphics", [&] { return Graphics(&target).GetLastStatus(); }, OutOfMemory},
        {"DrawImage", [&] { return g.DrawImage(&source, 0, 0); }, GenericError},
        {"DrawCachedBitmap", [&] { return g.DrawCachedBitmap(&cached, 0, 0); }, GenericError},
    };
    for (const Case& c : cases) {
        // The plan fails the second call at the named site and no other, hence success, failure,
        // success. It ends with the loop body, so the next row starts with a count of its own.
        plat::ScopedUserFault fault(c.site, plat::FaultPlan::Nth(2));
        EXPECT_EQ(c.call(), Ok) << c.site;
        EXPECT_EQ(c.call(), c.failure) << c.site;
        EXPECT_EQ(c.call(), Ok) << c.site;
    }
}

// Uses no fixture because it makes its own start and shutdown calls and has to see the state
// before, between and after them.
TEST(GdiplusStartupTest, AFailedStartLeavesObjectsNotInitializedAndItsTokenIsIgnored) {
    GdiplusStartupInput input;
    // Starts as 1 so that the 0 checked below must have been written by the failed start.
    ULONG_PTR token = 1;
    {
        plat::ScopedUserFault fault("GdiplusStartup", plat::FaultPlan::Always());
        EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), GenericError);
    }
    EXPECT_EQ(token, 0u);
    Bitmap bitmap(4, 4);
    EXPECT_EQ(bitmap.GetLastStatus(), GdiplusNotInitialized);
    Graphics g(&bitmap);
    SolidBrush brush(Color(0xFFFF0000));
    // Bitmap, graphics and brush were all created without a successful start, and drawing reports
    // that state instead of failing in some other way.
    EXPECT_EQ(g.FillRectangle(&brush, 0, 0, 4, 4), GdiplusNotInitialized);
    FontFamily family(u"DejaVu Sans");
    EXPECT_EQ(family.GetLastStatus(), GdiplusNotInitialized);
    GdiplusShutdown(token); // ignored: no start returned it

    ULONG_PTR first = 0, second = 0;
    // Each start returns its own token, and the library stays up until every token has been shut
    // down.
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    GdiplusShutdown(first);
    GdiplusShutdown(first); // once only
    // If the repeated shutdown had counted again, it would have used up the second start and this
    // bitmap would fail.
    EXPECT_EQ(Bitmap(4, 4).GetLastStatus(), Ok);
    GdiplusShutdown(second);
    EXPECT_EQ(Bitmap(4, 4).GetLastStatus(), GdiplusNotInitialized);
    // The same input worked above with its default version, so the refusal comes from the version
    // alone.
    input.GdiplusVersion = 3;
    EXPECT_EQ(GdiplusStartup(&first, &input, nullptr), UnsupportedGdiplusVersion);
}

} // namespace
} // namespace gdiplustest
