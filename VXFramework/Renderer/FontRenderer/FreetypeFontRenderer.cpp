#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"

#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"

#include "platform/win32/Paths.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace VX {

namespace {

constexpr FT_UInt kMaxFaces = 8;
constexpr FT_UInt kMaxSizes = 16;
constexpr FT_ULong kMaxBytes = 4 * 1024 * 1024;
constexpr FT_UInt kDpi = 96;
constexpr float kMonochromeBelow = 8.0f;
// No glyph image is made wider or higher than the largest texture: a glyph beyond it could not be
// drawn, and a font file's outlines could otherwise ask for up to 65535 x 65535 bytes.
constexpr FT_Pos kLargestGlyph = 16384;

// The FreeType state every FreeType font renderer shares. File IDs of one path (a family's
// styles that share a file, or families of one collection) share one face: the face ID is the
// first file ID a lookup met with that path. A face that did not open is not asked for again
// until the manager forgets its faces.
struct FreetypeState {
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    int users = 0;
    ULONGLONG rasterised = 0;
    std::map<StringT<WCHAR, char>, LONG> faceOfPath;
    std::set<LONG> unopened;

    void ForgetFaces() {
        faceOfPath.clear();
        unopened.clear();
    }
};

FreetypeState& State() {
    static FreetypeState state;
    return state;
}

// Opens the first face of the file of a file ID. FreeType opens files of the host, so the
// file's Windows path is mapped to its host path (UTF-8) first.
FT_Error RequestFace(FTC_FaceID faceID, FT_Library library, FT_Pointer, FT_Face* face) {
    const auto fileID = static_cast<LONG>(reinterpret_cast<std::intptr_t>(faceID));
    const StringT<WCHAR, char>& path = LFontFileInfo::GetFilePath(fileID);
    plat::HostPath host;
    FT_Error error = FT_Err_Cannot_Open_Resource;
    if (!path.IsEmpty() && plat::MapWindowsPath(path.c_str(), host) == ERROR_SUCCESS && host.exists)
        error = FT_New_Face(library, host.path.c_str(), 0, face);
    if (error != 0)
        State().unopened.insert(fileID);
    return error;
}

// The face ID of a file ID's path: the file ID that first met the path, while it still names
// that path.
LONG FaceOfFile(FreetypeState& state, LONG fileID) {
    const StringT<WCHAR, char>& path = LFontFileInfo::GetFilePath(fileID);
    auto [entry, added] = state.faceOfPath.try_emplace(path, fileID);
    if (!added && entry->second != fileID && LFontFileInfo::GetFilePath(entry->second) != path)
        entry->second = fileID;
    return entry->second;
}

// The font's size at 96 DPI from the cache manager, or null. A size whose 26.6 value does not
// fit FreeType's scaler (negative, NaN, 2^31 / 64 points and beyond) is a size it cannot provide.
FT_Size LookupSize(const ConstRCPtr<LFont>& font) {
    const LONG fileID = LFontFileInfo::GetFileID(font);
    FreetypeState& state = State();
    const double height = static_cast<double>(font->GetSize()) * 64;
    if (!state.manager || !(height >= 0 && height < 2147483648.0))
        return nullptr;
    const LONG faceID = FaceOfFile(state, fileID);
    if (state.unopened.count(faceID) != 0)
        return nullptr;
    FTC_ScalerRec scaler{};
    scaler.face_id = reinterpret_cast<FTC_FaceID>(static_cast<std::intptr_t>(faceID));
    scaler.width = 0;
    scaler.height = static_cast<FT_UInt>(height);
    scaler.pixel = 0;
    scaler.x_res = kDpi;
    scaler.y_res = kDpi;
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(state.manager, &scaler, &size) != 0)
        return nullptr;
    return size;
}

// A loaded glyph, released at the end of its character however the character ends.
struct GlyphRelease {
    void operator()(FT_Glyph glyph) const { FT_Done_Glyph(glyph); }
};
using GlyphPtr = std::unique_ptr<FT_GlyphRec_, GlyphRelease>;

template <class T>
T Saturate(FT_Pos value) {
    return static_cast<T>(
        std::clamp<FT_Pos>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The slot's bitmap as one coverage byte per pixel, rows top to bottom; null when it has no
// pixels or is neither monochrome nor 256-level grey.
RCPtr<LPixelBuffer<unsigned char>> CopyBitmap(const FT_Bitmap& bitmap) {
    const ULONG width = bitmap.width, rows = bitmap.rows;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return nullptr;
    const ULONG pitch = static_cast<ULONG>(std::abs(bitmap.pitch));
    // A grey image keeps the pitch as its stride; a monochrome one is expanded to width bytes.
    RCPtr<LPixelBuffer<unsigned char>> image(
        new LPixelBuffer<unsigned char>(width, rows, mono ? width : std::max(pitch, width)));
    for (ULONG y = 0; y < rows && width > 0; ++y) {
        // A negative pitch stores the rows bottom to top.
        const ULONG sourceRow = bitmap.pitch < 0 ? rows - 1 - y : y;
        const unsigned char* from = bitmap.buffer + static_cast<size_t>(sourceRow) * pitch;
        unsigned char* to = image->GetPixelAddress(0, y);
        if (!mono) {
            std::memcpy(to, from, width);
            continue;
        }
        for (ULONG x = 0; x < width; ++x)
            to[x] = (from[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0;
    }
    return image;
}

// Renders the loaded glyph in the mode its size asks for, else in the other one; the image, or
// null when both fail.
RCPtr<LPixelBuffer<unsigned char>> Rasterise(FT_GlyphSlot slot, float fontSize) {
    const FT_Render_Mode first =
        fontSize >= kMonochromeBelow ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    const FT_Render_Mode second =
        first == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    if (FT_Render_Glyph(slot, first) != 0 && FT_Render_Glyph(slot, second) != 0)
        return nullptr;
    ++State().rasterised;
    RCPtr<LPixelBuffer<unsigned char>> image = CopyBitmap(slot->bitmap);
    if (!image) // a bitmap of another pixel mode (an embedded colour bitmap) has no coverage
        image = RCPtr<LPixelBuffer<unsigned char>>(new LPixelBuffer<unsigned char>(0, 0, 0));
    return image;
}

} // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& firstProcessor,
                                             const RCPtr<LGlyphProcessor>& processor)
    : LFontRenderer(firstProcessor, processor) {
    FreetypeState& state = State();
    LFontFileInfo::ScanFontsFolder();
    ++state.users;
    if (state.manager) {
        // File IDs may name other files after the scan: forget the faces opened for the old ones.
        FTC_Manager_Reset(state.manager);
        state.ForgetFaces();
        return;
    }
    if (!state.library && FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        return;
    }
    if (FTC_Manager_New(state.library, kMaxFaces, kMaxSizes, kMaxBytes, &RequestFace, nullptr,
                        &state.manager) != 0)
        state.manager = nullptr;
}

LFreetypeFontRenderer::~LFreetypeFontRenderer() {
    FreetypeState& state = State();
    if (--state.users > 0)
        return;
    if (state.manager)
        FTC_Manager_Done(state.manager);
    if (state.library)
        FT_Done_FreeType(state.library);
    state.manager = nullptr;
    state.library = nullptr;
    state.ForgetFaces();
    LFontFileInfo::ClearFontFiles();
}

HRESULT LFreetypeFontRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int* height,
                                              int* ascent, int* descent) {
    if (!font)
        return E_FAIL;
    FT_Size size = LookupSize(font);
    if (!size)
        return E_FAIL;
    const FT_Size_Metrics& metrics = size->metrics;
    const int up = -static_cast<int>(metrics.ascender >> 6);
    const int down = -static_cast<int>(metrics.descender >> 6);
    // The size is below 2^25 points (LookupSize), so the nominal height fits an int.
    int lineHeight = std::max(static_cast<int>(metrics.height >> 6),
                              static_cast<int>(96.0 * font->GetSize() / 72.0));
    lineHeight = std::max(lineHeight, down - up);
    *height = lineHeight;
    *ascent = up;
    *descent = down;
    return S_OK;
}

LONG LFreetypeFontRenderer::ProcessString(const StringT<WCHAR, char>& text,
                                          const ConstRCPtr<LFont>& font,
                                          const RCPtr<LGlyphProcessor>& processor, LONG start,
                                          float /*widthLimit*/, int flags) {
    if (!font || !processor)
        return 0;
    FT_Size size = LookupSize(font);
    if (!size)
        return 0;
    FT_Face face = size->face;
    const bool kerning = FT_HAS_KERNING(face);

    LGlyphProcessor::SGlyphInfo record;
    record.position = start;
    FT_UInt previous = 0;
    processor->Begin(font, flags);
    const WCHAR* units = text.c_str();
    const LONG length = static_cast<LONG>(text.GetLength());
    for (LONG i = 0; i < length; ++i) {
        record.code = units[i];
        std::fill(std::begin(record.box), std::end(record.box), std::int16_t{0});
        record.advance[0] = record.advance[1] = 0;
        record.glyphIndex = 0;
        record.bitmap = nullptr;

        const int needed = processor->Query(record);
        const FT_UInt index = needed ? FT_Get_Char_Index(face, record.code) : record.glyphIndex;
        if (index == 0)
            continue;
        GlyphPtr glyph;
        if (needed) {
            FT_Glyph loaded = nullptr;
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
                FT_Get_Glyph(face->glyph, &loaded) != 0) {
                record.position = i + 1;
                continue;
            }
            glyph.reset(loaded);
            record.glyphIndex = index;
            record.advance[0] = Saturate<LONG>(face->glyph->advance.x);
            record.advance[1] = Saturate<LONG>(face->glyph->advance.y);
        }
        FT_BBox box{};
        if (needed & (LGlyphProcessor::kMeasure | LGlyphProcessor::kRasterise)) {
            FT_Glyph_Get_CBox(glyph.get(), FT_GLYPH_BBOX_PIXELS, &box);
            record.box[0] = Saturate<std::int16_t>(box.xMin);
            record.box[1] = Saturate<std::int16_t>(-box.yMax);
            record.box[2] = Saturate<std::int16_t>(box.xMax);
            record.box[3] = Saturate<std::int16_t>(-box.yMin);
        }
        if (needed & LGlyphProcessor::kRasterise) {
            if (box.xMax - box.xMin <= kLargestGlyph && box.yMax - box.yMin <= kLargestGlyph)
                record.bitmap = Rasterise(face->glyph, font->GetSize());
            if (!record.bitmap) {
                record.position = i + 1;
                continue;
            }
        }
        if (kerning && previous != 0) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
                record.penX += static_cast<float>(delta.x) / 64;
        } else if (kerning && record.box[0] < 0) {
            record.penX -= record.box[0];
        }
        processor->Emit(record);
        glyph.reset();
        record.penX += static_cast<float>(record.advance[0]) * 0.015625f;
        record.penY += static_cast<float>(record.advance[1]) * 0.015625f;
        record.bitmap = nullptr;
        previous = index;
        record.position = i + 1;
    }
    processor->End();
    return length;
}

ULONGLONG LFreetypeFontRenderer::GetRasterisationCount() {
    return State().rasterised;
}

int LFreetypeFontRenderer::GetUserCount() {
    return State().users;
}

} // namespace VX
