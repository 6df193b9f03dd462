// The value types of the GDI+ layer: status codes, enumerations, colours, points, rectangles,
// the locked-bits record and the start-up records. Numeric values are those of the published
// flat API, so records and constants keep their meaning for callers.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Locale.h"

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GraphicsState = UINT;

// Ok is zero and the failures are positive. Graphics methods return one of these, and a failure is
// also kept for GetLastStatus.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// The three 32-bit formats this layer stores (see Gdiplus.h for how each is kept).
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// Each mode is a bit of its own, so a lock for reading and writing passes 1 | 2 = 3.
enum ImageLockMode {
    ImageLockModeRead = 0x0001,
    ImageLockModeWrite = 0x0002,
    ImageLockModeUserInputBuf = 0x0004,
};

// The Graphics::DrawImage overloads that take a source unit accept UnitPixel alone and answer
// NotImplemented for the rest.
enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// The values are bits: bold italic is 1 | 2 = 3, and a bold underlined font is 1 | 4 = 5.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

// Graphics::SetSmoothingMode accepts the range from SmoothingModeDefault to
// SmoothingModeAntiAlias, so a value added outside those two would be refused. Invalid, at -1,
// falls below the range on purpose of that check.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

// The setter checks for the range Default to HighQualityBicubic. The choice is stored, but image
// drawing does not read it.
enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

// Graphics::Draw turns this into the Cairo operator for each drawing call; Clear replaces as
// SourceCopy does, whichever mode is set.
enum CompositingMode {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

// Graphics::SetClip handles Replace and Intersect, since its clip is a single box; the other
// modes, whose result may not be a box, give NotImplemented.
enum CombineMode {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum FillMode {
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

enum WrapMode {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

// A graphics holds a translation only, and translations commute, so both orders lead to the same
// transform there.
enum MatrixOrder {
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

enum FlushIntention {
    FlushIntentionFlush = 0,
    FlushIntentionSync = 1,
};

enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x00000001,
    StringFormatFlagsDirectionVertical = 0x00000002,
    StringFormatFlagsNoFitBlackBox = 0x00000004,
    StringFormatFlagsDisplayFormatControl = 0x00000020,
    StringFormatFlagsNoFontFallback = 0x00000400,
    StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
    StringFormatFlagsNoWrap = 0x00001000,
    StringFormatFlagsLineLimit = 0x00002000,
    StringFormatFlagsNoClip = 0x00004000,
};

// A colour is one packed value, 0xAARRGGBB, with straight alpha: Color(255, 128, 0) holds
// 0xFFFF8000.
class Color {
public:
    // The default is opaque black, not a transparent colour.
    Color() : argb_(0xFF000000) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // This constructor is not explicit, so a bare ARGB value converts to a Color. Its top byte is
    // the alpha: 0x00FF0000 is fully transparent, not red.
    Color(ARGB argb) : argb_(argb) {}

    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    // The cast drops the bytes above the wanted one: for 0x80FF4020 the shift gives 0x80FF and the
    // cast keeps 0xFF.
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        // Each byte is widened to the unsigned ARGB before its shift; as a promoted int, an alpha
        // of 128 or more would be shifted into the sign bit.
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }

private:
    ARGB argb_;
};

struct Point {
    INT X = 0;
    INT Y = 0;
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};

struct PointF {
    REAL X = 0;
    REAL Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};

struct Size {
    INT Width = 0;
    INT Height = 0;
    Size() = default;
    Size(INT width, INT height) : Width(width), Height(height) {}
};

// Right and bottom are exclusive: X 10 with Width 5 gives GetRight 15, one past the last column,
// 14. Negative sizes are kept as given; SetClip turns them round, while FillRectangle draws
// nothing for them.
struct Rect {
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
};

// Coordinates are floats, so whole numbers are exact only up to 2^24.
struct RectF {
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
};

struct CharacterRange {
    INT First = 0;
    INT Length = 0;
    CharacterRange() = default;
    CharacterRange(INT first, INT length) : First(first), Length(length) {}
};

// The record of a LockBits: the locked area's size, its rows `Stride` bytes apart from `Scan0`,
// in `PixelFormat`. `Reserved` is the layer's own (it names the lock).
struct BitmapData {
    UINT Width;
    UINT Height;
    // The distance is in bytes, not pixels, so row y starts at Scan0 + y * Stride computed on a
    // byte pointer.
    INT Stride;
    // The type is written with its namespace because the member has the same name and hides it
    // inside the struct.
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

enum DebugEventLevel {
    DebugEventLevelFatal = 0,
    DebugEventLevelWarning = 1,
};
using DebugEventProc = void (*)(DebugEventLevel level, CHAR* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
    UINT32 GdiplusVersion;
    DebugEventProc DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;

    // Every argument has a default, so a plain GdiplusStartupInput asks for version 1; a caller
    // that wants version 2 sets the field afterwards.
    GdiplusStartupInput(DebugEventProc callback = nullptr, BOOL suppressBackgroundThread = FALSE,
                        BOOL suppressExternalCodecs = FALSE)
        : GdiplusVersion(1), DebugEventCallback(callback),
          SuppressBackgroundThread(suppressBackgroundThread),
          SuppressExternalCodecs(suppressExternalCodecs) {}
};

struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

// Four 4-byte fields, then an 8-byte pointer and an 8-byte integer: 16 + 16 = 32 with no padding.
// A build with 4-byte pointers stops here.
static_assert(sizeof(BitmapData) == 32);

} // namespace Gdiplus
