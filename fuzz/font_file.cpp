// The font-file scan over any bytes: the input is the only file of a temporary fonts folder,
// scanned once as a .ttf and once as a .ttc. Whatever the file says, the scan ends, reads nothing
// outside its buffers, and every family it found resolves through GetFileID and GetFilePath, in
// each style, to that very file.
#include "FuzzCheck.h"

#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "platform/win32/ShellFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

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

void ScanAs(const char* name, const unsigned char* data, size_t size) {
    using namespace VX;
    const fs::path file = Folder() / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    FUZZ_CHECK(LFontFileInfo::ScanFontsFolder() == S_OK);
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
    LFontFileInfo::ClearFontFiles();
    fs::remove(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    ScanAs("input.ttf", data, size);
    ScanAs("input.ttc", data, size);
    return 0;
}
