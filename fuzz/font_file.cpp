// The font-file scan and the FreeType font renderer over any bytes: the input is the only file of
// a temporary fonts folder, scanned once as a .ttf and once as a .ttc. Whatever the file says, the
// scan ends, reads nothing outside its buffers, and every family it found resolves through
// GetFileID and GetFilePath, in each style, to that very file. Then a FreeType font renderer on
// the OpenGL glyph processor (no GL context: measuring makes no GL call) opens the file as the
// face of each family and measures the input's first UTF-16 units at a size the input gives (up
// to 1000 points): the font's metrics, the layout and the glyph sheet must survive any face.
#include "FuzzCheck.h"

#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "VXFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "VXFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "platform/win32/ShellFolders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxUnits = 64;

const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vx-fuzz-fonts-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        plat::SetShellFolder(CSIDL_FONTS, pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Folder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

// Every family the scan found resolves, in each style, to the input's file.
void CheckRecords(const char* name) {
    using namespace VX;
    const StringT<WCHAR, char> expected =
        StringT<WCHAR, char>(u"C:\\Windows\\Fonts\\") + StringT<WCHAR, char>(name);
    for (ULONG i = 0; i < LFontFileInfo::GetRecordCount(); ++i) {
        ConstRCPtr<LFontFileInfo> record = LFontFileInfo::GetRecord(i);
        FUZZ_CHECK(!record->GetFamily().IsEmpty());
        for (LONG style = 0; style < 4; ++style) {
            ConstRCPtr<LFont> font = FindOrCreateFont(record->GetFamily(), 10.0f, style);
            const LONG id = LFontFileInfo::GetFileID(font);
            FUZZ_CHECK(id >= 0 && (id & 3) == style);
            FUZZ_CHECK(LFontFileInfo::GetFilePath(id) == expected);
        }
    }
}

// Measures a text of the input in every family of the file (its first face, whatever the family)
// with the renderer made for this read, on a new glyph processor, so that no glyph of an earlier
// input is reused. The input's last two bytes give the size, 0.1 to 1000 points, and the up to 64
// UTF-16 units before them the text: a font file keeps its tables wherever its offsets say, so a
// seed is a font with a text and a size appended.
void Measure(const unsigned char* data, size_t size,
             const VX::RCPtr<VX::LFreetypeFontRenderer>& renderer) {
    using namespace VX;
    const size_t body = size >= 2 ? size - 2 : 0;
    const unsigned tail = size >= 2 ? data[size - 1] << 8 | data[size - 2] : 0;
    const float points = static_cast<float>(tail % 10000 + 1) / 10.0f;
    const size_t count = std::min(body / 2, kMaxUnits);
    WCHAR units[kMaxUnits + 1] = {};
    std::memcpy(units, data + body - count * 2, count * sizeof(WCHAR));
    const StringT<WCHAR, char> text(units);
    for (ULONG i = 0; i < LFontFileInfo::GetRecordCount(); ++i) {
        ConstRCPtr<LFont> font = FindOrCreateFont(LFontFileInfo::GetRecord(i)->GetFamily(), points,
                                                  static_cast<LONG>(i & 3));
        int height = 0, ascent = 0, descent = 0;
        if (renderer->GetFontMetrics(font, &height, &ascent, &descent) == S_OK)
            FUZZ_CHECK(height >= descent - ascent);
        const RectT<float> box = renderer->MeasureString(text, font);
        FUZZ_CHECK(!(box.width < 1) && !(box.height < 0)); // the bounds hold the origin
    }
}

// The renderer made on the fonts folder scans it (the scan's records are checked), then measures.
void RenderAs(const char* name, const unsigned char* data, size_t size) {
    using namespace VX;
    RCPtr<LGLGlyphRenderer> glyphs(new LGLGlyphRenderer);
    RCPtr<LFreetypeFontRenderer> renderer(new LFreetypeFontRenderer(glyphs, glyphs));
    CheckRecords(name);
    Measure(data, size, renderer);
}

} // namespace

// The input is written once, read as a .ttf, then renamed and read as a .ttc.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const fs::path single = Folder() / "input.ttf";
    const fs::path collection = Folder() / "input.ttc";
    {
        std::ofstream out(single, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    RenderAs("input.ttf", data, size);
    fs::rename(single, collection);
    RenderAs("input.ttc", data, size);
    fs::remove(collection);
    return 0;
}
