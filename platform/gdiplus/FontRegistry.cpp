// The registry of the fonts folder's faces and the faces themselves.
#include "platform/gdiplus/FontRegistry.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Paths.h"
#include "platform/win32/ShellFolders.h"

#include <cairo-ft.h>
#include <dirent.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace Gdiplus::detail {

namespace {

struct Registry {
    std::mutex lock; // the library, face creation and the scan
    // Stays null when FreeType fails to start; the family map is then empty and OpenFace gives
    // null.
    FT_Library library = nullptr;
    bool scanned = false;
    std::map<std::u16string, std::unique_ptr<FontFamilyRecord>> families; // key folded
};

// Initialisation of a local static is thread safe, so first callers on several threads get the
// same registry.
Registry& R() {
    static Registry* registry = new Registry; // faces live to the end of the process
    return *registry;
}

// Used both for storing and for looking up, so the two keys agree. Folding goes by single UTF-16
// units.
std::u16string Fold(std::u16string_view name) {
    std::u16string key(name);
    for (WCHAR& c : key)
        c = plat::Utf16FoldCase(c);
    return key;
}

bool FontFile(const std::string& name) {
    // Asks for at least one character before the extension, so a file named just ".ttf" is
    // skipped.
    if (name.size() < 5)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}

// Records only where the face is found and its weight. Scan closes the face afterwards, and
// OpenFace opens it again when it is needed.
void AddFace(Registry& r, const std::string& path, long index, FT_Face face) {
    if (!face->family_name)
        return;
    const std::u16string name = plat::Utf8ToUtf16(face->family_name);
    auto& family = r.families[Fold(name)];
    if (!family) {
        family = std::make_unique<FontFamilyRecord>();
        family->name = name;
    }
    const bool bold = face->style_flags & FT_STYLE_FLAG_BOLD;
    // Bit 0 is bold and bit 1 italic, so bold italic is slot 3. Resolve relies on the same bits in
    // its style argument.
    const int slot = (bold ? 1 : 0) | (face->style_flags & FT_STYLE_FLAG_ITALIC ? 2 : 0);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const int weight = os2 ? os2->usWeightClass : (bold ? 700 : 400);
    FaceSlot& s = family->slots[slot];
    const int normal = bold ? 700 : 400;
    // The face already there wins a tie. In the regular slot a weight of 300 gives way to 400 (100
    // against 0), but of 300 and 500 the first one seen stays.
    if (!s.path.empty() && std::abs(s.weight - normal) <= std::abs(weight - normal))
        return;
    s.path = path;
    s.index = index;
    s.weight = weight;
}

void Scan(Registry& r) {
    // Set before any step that can fail, so a failed scan is not repeated and leaves no families.
    r.scanned = true;
    if (FT_Init_FreeType(&r.library) != 0) {
        r.library = nullptr;
        return;
    }
    WCHAR folder[MAX_PATH];
    plat::HostPath host;
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, folder)) ||
        plat::MapWindowsPath(folder, host) != ERROR_SUCCESS || !host.exists)
        return;
    DIR* dir = opendir(host.path.c_str());
    if (!dir)
        return;
    std::vector<std::string> files;
    while (dirent* entry = readdir(dir))
        if (FontFile(entry->d_name))
            files.push_back(host.path + "/" + entry->d_name);
    closedir(dir);
    // readdir promises no order; sorting makes the winner of a tie in AddFace the same on each
    // run.
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        // One face is assumed until the first opens and tells the real number, so a collection of
        // 4 runs through indices 0 to 3. A face that fails to open ends the work on its file.
        long count = 1;
        for (long index = 0; index < count; ++index) {
            FT_Face face;
            if (FT_New_Face(r.library, path.c_str(), index, &face) != 0)
                break;
            count = face->num_faces;
            AddFace(r, path, index, face);
            FT_Done_Face(face);
        }
    }
}

} // namespace

// Resolve calls this with the registry lock held, which guards both the library and the slot. A
// failure leaves the slot without a face, so the next call tries again.
FontFace* OpenFace(FaceSlot& slot) {
    if (slot.face)
        return slot.face.get();
    Registry& r = R();
    FT_Face ft;
    if (!r.library || FT_New_Face(r.library, slot.path.c_str(), slot.index, &ft) != 0)
        return nullptr;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // The metrics need both tables and a nonzero em; without them Resolve moves on to another
    // slot.
    if (!os2 || !hhea || ft->units_per_EM == 0) {
        FT_Done_Face(ft);
        return nullptr;
    }
    std::unique_ptr<FontFace> face(new FontFace);
    face->face_ = ft;
    face->path_ = slot.path;
    face->index_ = slot.index;
    FaceMetrics& m = face->metrics_;
    m.em = ft->units_per_EM;
    m.ascent = os2->usWinAscent;
    m.descent = os2->usWinDescent;
    // GDI's rule: the hhea line gap counts where the hhea ascender and descender leave it
    // outside the Windows ascent and descent.
    const int cell = m.ascent + m.descent;
    // With a cell of 1000 + 300 = 1300, an hhea ascender of 900, a descender of -200 and a line
    // gap of 300, the hhea height is 1100. The cell already covers 200 of the gap, so 100 remain
    // and the line spacing is 1400.
    const int gap = std::max(0, hhea->Line_Gap - (cell - (hhea->Ascender - hhea->Descender)));
    m.lineSpacing = static_cast<UINT16>(std::min(0xFFFF, cell + gap));
    m.underlinePosition = ft->underline_position;
    m.underlineThickness = ft->underline_thickness;
    m.strikeoutPosition = os2->yStrikeoutPosition;
    m.strikeoutSize = os2->yStrikeoutSize;
    slot.face = std::move(face);
    return slot.face.get();
}

FontFace::~FontFace() = default; // faces live to the end of the process

// The lock guards the FreeType face as well as the cache, since one FT_Face must not be used by
// two threads at once. A missing glyph is cached too, as 0.
UINT FontFace::Glyph(char32_t codePoint) {
    std::lock_guard lock(lock_);
    auto it = glyphs_.find(codePoint);
    if (it != glyphs_.end())
        return it->second;
    const UINT glyph = FT_Get_Char_Index(static_cast<FT_Face>(face_), codePoint);
    glyphs_.emplace(codePoint, glyph);
    return glyph;
}

int FontFace::Advance(UINT glyph) {
    std::lock_guard lock(lock_);
    auto it = advances_.find(glyph);
    if (it != advances_.end())
        return it->second;
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, independent of any size. A failure counts
    // as 0 and is cached as such.
    if (FT_Get_Advance(static_cast<FT_Face>(face_), glyph, FT_LOAD_NO_SCALE, &advance) != 0)
        advance = 0;
    advances_.emplace(glyph, static_cast<int>(advance));
    return static_cast<int>(advance);
}

cairo_font_face_t* FontFace::CairoFace(unsigned synthesize) {
    // The two flags are 1 and 2, so the masked value is a valid index from 0 to 3 into the arrays.
    synthesize &= CAIRO_FT_SYNTHESIZE_BOLD | CAIRO_FT_SYNTHESIZE_OBLIQUE;
    {
        // This lock is released before the registry lock is taken. When both are needed the
        // registry comes first; taking them in the other order elsewhere could deadlock.
        std::lock_guard lock(lock_);
        if (fonts_[synthesize])
            return fonts_[synthesize];
    }
    // Cairo gets a face of its own for each synthesis: it uses it under its own lock.
    Registry& r = R();
    std::lock_guard registryLock(r.lock);
    std::lock_guard lock(lock_);
    // Another thread may have made the font between the two locks.
    if (fonts_[synthesize])
        return fonts_[synthesize];
    FT_Face ft;
    if (FT_New_Face(r.library, path_.c_str(), index_, &ft) != 0)
        return nullptr;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        FT_Done_Face(ft);
        return nullptr;
    }
    cairo_ft_font_face_set_synthesize(font, synthesize);
    // Cairo does not take ownership of the FT_Face, which must outlive the font, so it is kept
    // here.
    cairoFaces_[synthesize] = ft;
    fonts_[synthesize] = font;
    return font;
}

// The first caller scans under the lock while others wait. Records are not removed, so the
// returned pointer stays valid without the lock.
const FontFamilyRecord* FindFamily(std::u16string_view name) {
    Registry& r = R();
    std::lock_guard lock(r.lock);
    if (!r.scanned)
        Scan(r);
    auto it = r.families.find(Fold(name));
    return it == r.families.end() ? nullptr : it->second.get();
}

ResolvedFace Resolve(const FontFamilyRecord& family, int style) {
    // The style's own slot first, then the nearest: same slant, then same weight, then any.
    static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    // Style bits above bold and italic are ignored here.
    const int want = style & 3;
    Registry& r = R();
    std::lock_guard lock(r.lock);
    // For bold italic in a family with only regular and bold files, slots 3 and 2 are empty and
    // slot 1 gives the bold face, with the slant synthesised.
    for (int slot : kOrder[want]) {
        // The record is const to callers, but opening a face stores it in the slot. The registry
        // lock held here covers that write.
        auto& s = const_cast<FaceSlot&>(family.slots[slot]);
        if (s.path.empty())
            continue;
        FontFace* face = OpenFace(s);
        if (!face)
            continue;
        unsigned synthesize = 0;
        // Only missing traits are added. A regular style that finds just a bold face gets it as it
        // is, with no flags.
        if ((want & 1) && !(slot & 1))
            synthesize |= CAIRO_FT_SYNTHESIZE_BOLD;
        if ((want & 2) && !(slot & 2))
            synthesize |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
        return {face, synthesize};
    }
    return {nullptr, 0};
}

} // namespace Gdiplus::detail
