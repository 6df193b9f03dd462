// LFontFileInfo: which font file holds which face. A scan of the system's fonts folder reads the
// family and style names from the name table of every TrueType file and collection there and
// fills one process-wide list of records, one per family, each naming the file of its regular,
// bold, italic and bold italic face. A font (LFont) is then turned into a file ID, record index
// x 4 + style slot, which the glyph renderer hands to FreeType as the face identifier and turns
// back into a path; a font map remembers the record found for each font object.
//
// Font files are outside input: every read is checked for its byte count and every count,
// offset and length is bounded by the file, so that a malformed font is skipped and the scan
// goes on with the rest of the file and the folder. An input/output error ends the scan.
//
// UI thread only; the list and the map are process-wide and not locked.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LFontFileInfo : public virtual LRefCountedObject {
public:
    // The style slots of a record and of a file ID.
    enum Slot : LONG { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

    // Empties the font map and the font-file list and scans the fonts folder again: 0, or E_FAIL
    // when the system version or the fonts folder cannot be read. Files that do not open and
    // fonts that fail a check are skipped; a read error throws File's runtime error.
    static HRESULT ScanFontsFolder();
    // The file ID of a font (style bits beyond bold and italic are not part of it). A face that
    // is not in the list falls back to the system font's face; when neither is, throws
    // Exception<std::runtime_error>.
    static LONG GetFileID(const ConstRCPtr<LFont>& font);
    // The path of a file ID; the shared empty string for a negative ID or one beyond the list.
    static const StringT<WCHAR, char>& GetFilePath(LONG fileID);
    // Empties the font map and the font-file list (the glyph renderer does so when it goes).
    static void ClearFontFiles();

    // The records in the list now, and one of them (null beyond the list).
    static ULONG GetRecordCount();
    static ConstRCPtr<LFontFileInfo> GetRecord(ULONG index);

    const StringT<WCHAR, char>& GetFamily() const { return m_family; }
    const StringT<WCHAR, char>& GetPath(Slot slot) const { return m_paths[slot & 3]; }
    LONG GetIndex() const { return m_index; }

private:
    explicit LFontFileInfo(LONG index) : m_index(index) {}
    // Records a face of a family read from a file's name table.
    static void AddFace(const StringT<WCHAR, char>& family, const StringT<WCHAR, char>& style,
                        const StringT<WCHAR, char>& path);
    // The last record of exactly that family, or null.
    static LFontFileInfo* FindFamily(const StringT<WCHAR, char>& family);

    StringT<WCHAR, char> m_family;
    // Regular, bold, italic, bold italic.
    StringT<WCHAR, char> m_paths[4];
    LONG m_index;
};

} // namespace VX
