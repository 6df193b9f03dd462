#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/Pair.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/RCPtrMap.h"
#include "VXFramework/Utilities/Storage/VXFile.h"
#include "platform/win32/RuntimeText.h"
#include "platform/win32/ShellFolders.h"
#include "platform/win32/SystemVersion.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VX {

namespace {

constexpr const char* kSource = "Renderer\\FontRenderer\\FontFileInfo";

using FontFileList = RCPtrArray<LFontFileInfo>;
using FontMap = RCPtrMap<LFont, LFontFileInfo, 8>;

// Never destroyed, like the font list: a font released during the program's exit finds them.
FontFileList& FontFiles() {
    static FontFileList* files = new FontFileList();
    return *files;
}

FontMap& FontFileMap() {
    static FontMap* map = new FontMap();
    return *map;
}

// The record of each family in the list (a family has one record), so that neither a scan
// that adds many families nor a font's lookup walks the list.
std::map<StringT<WCHAR, char>, LFontFileInfo*>& FamilyRecords() {
    static auto* records = new std::map<StringT<WCHAR, char>, LFontFileInfo*>();
    return *records;
}

// Big-endian numbers of the font file formats.
ULONG ReadU32(const BYTE* p) {
    return (ULONG{p[0]} << 24) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 8) | ULONG{p[3]};
}

USHORT ReadU16(const BYTE* p) {
    return static_cast<USHORT>((p[0] << 8) | p[1]);
}

constexpr ULONG kCollectionTag = 0x74746366; // "ttcf"
constexpr ULONG kHeaderSize = 12;            // file header; also an offset table
constexpr ULONG kTableRecordSize = 16;
constexpr ULONG kNamingHeaderSize = 6;
constexpr ULONG kNameRecordSize = 12;
constexpr USHORT kPlatformMacintosh = 1;
constexpr USHORT kPlatformWindows = 3;
constexpr USHORT kLanguageEnglish = 0;
constexpr USHORT kLanguageEnglishUS = 0x0409;
constexpr USHORT kNameFamily = 1;
constexpr USHORT kNameSubfamily = 2;

// Reads from a font file only what lies wholly inside it.
class FontFileReader {
public:
    explicit FontFileReader(File& file) : m_file(file), m_length(file.GetLength()) {}

    ULONG GetLength() const { return m_length; }

    // False when the bytes do not lie inside the file or fewer came; a read error throws.
    bool ReadAt(ULONGLONG offset, void* buffer, ULONG count) {
        if (offset > m_length || count > m_length - offset ||
            offset > static_cast<ULONGLONG>(std::numeric_limits<LONG>::max()))
            return false;
        return count == 0 ||
               m_file.Read(buffer, count, static_cast<LONG>(offset)) == static_cast<int>(count);
    }

private:
    File& m_file;
    ULONG m_length;
};

// Whether a table tag, as a text of at most four characters, is "name" in any letter case; an
// empty tag ends the table records.
enum class TagKind { Empty, Name, Other };

TagKind ClassifyTag(const BYTE* tag) {
    if (tag[0] == 0)
        return TagKind::Empty;
    static constexpr char kName[] = "name";
    for (int i = 0; i < 4; ++i) {
        BYTE c = tag[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<BYTE>(c - 'A' + 'a');
        if (c != static_cast<BYTE>(kName[i]))
            return TagKind::Other;
    }
    return TagKind::Name;
}

// The text of a name record: 8-bit (UTF-8) for the Macintosh platform, UTF-16 big-endian for
// Windows.
StringT<WCHAR, char> DecodeName(USHORT platform, const BYTE* bytes, ULONG length) {
    if (platform == kPlatformMacintosh)
        return StringT<WCHAR, char>(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    std::u16string units(length / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(ReadU16(bytes + 2 * i));
    StringT<WCHAR, char> text;
    text.Assign(units.c_str(), static_cast<ULONG>(units.size()));
    return text;
}

// The family and style names of one font's name table, handed over pair by pair.
template <class AddFace>
void ReadNameTable(const std::vector<BYTE>& table, AddFace addFace) {
    if (table.size() < kNamingHeaderSize)
        return;
    const ULONG count = ReadU16(table.data() + 2);
    const ULONG stringOffset = ReadU16(table.data() + 4);
    StringT<WCHAR, char> family;
    StringT<WCHAR, char> style;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG at = kNamingHeaderSize + i * kNameRecordSize;
        if (at + kNameRecordSize > table.size())
            return;
        const BYTE* record = table.data() + at;
        const USHORT platform = ReadU16(record);
        const USHORT language = ReadU16(record + 4);
        const USHORT nameID = ReadU16(record + 6);
        const ULONG length = ReadU16(record + 8);
        const ULONG start = stringOffset + ReadU16(record + 10);
        const bool used = (platform == kPlatformMacintosh && language == kLanguageEnglish) ||
                          (platform == kPlatformWindows && language == kLanguageEnglishUS);
        if (!used || (nameID != kNameFamily && nameID != kNameSubfamily))
            continue;
        if (start > table.size() || length > table.size() - start)
            continue;
        StringT<WCHAR, char> text = DecodeName(platform, table.data() + start, length);
        if (text.IsEmpty())
            continue;
        if (nameID == kNameSubfamily && style.IsEmpty())
            style = text.ToLower();
        else if (nameID == kNameFamily && family.IsEmpty())
            family = text;
        if (!family.IsEmpty() && !style.IsEmpty()) {
            addFace(family, style);
            family.Clear();
            style.Clear();
        }
    }
}

// What the fonts of one file read so far tell the next ones: the runs of table records found to
// be of other tables than "name" (by position modulo the record size: a run's first record ->
// the record after it), and the name tables read (offset and length). The fonts of a collection
// may share their records and name tables, or overlap: each record and each name table is read
// once, since a font whose next record lies in a run goes on after it, and the faces of a name
// table read again (all of this file) are in the list already.
class FileRead {
public:
    // The record after the run that holds the one at `at`, or `at` when none does.
    ULONGLONG SkipOthers(ULONGLONG at) const {
        const auto& runs = m_others[at % kTableRecordSize];
        auto next = runs.upper_bound(at);
        if (next == runs.begin())
            return at;
        --next;
        return at < next->second ? next->second : at;
    }

    // The records from `start` up to `end` are of other tables.
    void AddOthers(ULONGLONG start, ULONGLONG end) {
        if (end <= start)
            return;
        auto& runs = m_others[start % kTableRecordSize];
        auto next = runs.upper_bound(start);
        if (next != runs.begin() && std::prev(next)->second >= start) {
            --next;
            start = next->first;
            end = std::max(end, next->second);
            next = runs.erase(next);
        }
        while (next != runs.end() && next->first <= end) {
            end = std::max(end, next->second);
            next = runs.erase(next);
        }
        runs.emplace(start, end);
    }

    // False when the name table was read before.
    bool FirstNameTable(ULONG offset, ULONG length) {
        return m_names.emplace(offset, length).second;
    }

private:
    std::map<ULONGLONG, ULONGLONG> m_others[kTableRecordSize];
    std::set<std::pair<ULONG, ULONG>> m_names;
};

// One font of a file: its offset table at `offset`, its table records, its name table.
template <class AddFace>
void ReadFont(FontFileReader& reader, ULONG offset, FileRead& read, AddFace addFace) {
    BYTE offsetTable[kHeaderSize];
    if (!reader.ReadAt(offset, offsetTable, sizeof offsetTable))
        return;
    const ULONG tables = ReadU16(offsetTable + 4);
    const ULONGLONG first = ULONGLONG{offset} + kHeaderSize;
    const ULONGLONG end = first + ULONGLONG{tables} * kTableRecordSize;
    // The records are read up to 256 at a time, as far as the font's records and the file go.
    constexpr ULONG kBlock = 256 * kTableRecordSize;
    BYTE block[kBlock];
    ULONGLONG blockStart = 0;
    ULONG blockBytes = 0;
    ULONGLONG at = first;
    while (at < end) {
        if (const ULONGLONG after = read.SkipOthers(at); after != at) {
            at = after;
            continue;
        }
        if (at < blockStart || at - blockStart >= blockBytes) {
            const ULONGLONG inFile = at < reader.GetLength() ? reader.GetLength() - at : 0;
            const ULONGLONG wanted = std::min<ULONGLONG>({end - at, inFile, kBlock});
            blockStart = at;
            blockBytes = static_cast<ULONG>(wanted / kTableRecordSize * kTableRecordSize);
            if (blockBytes == 0 || !reader.ReadAt(at, block, blockBytes))
                break;
        }
        const BYTE* record = block + (at - blockStart);
        const TagKind kind = ClassifyTag(record);
        if (kind == TagKind::Other) {
            at += kTableRecordSize;
            continue;
        }
        read.AddOthers(first, at);
        if (kind == TagKind::Empty)
            return;
        const ULONG tableOffset = ReadU32(record + 8);
        const ULONG tableLength = ReadU32(record + 12);
        if (tableOffset > reader.GetLength() || tableLength > reader.GetLength() - tableOffset)
            return;
        if (!read.FirstNameTable(tableOffset, tableLength))
            return;
        std::vector<BYTE> table(tableLength);
        if (!reader.ReadAt(tableOffset, table.data(), tableLength))
            return;
        ReadNameTable(table, addFace);
        return;
    }
    read.AddOthers(first, at);
}

// The offsets of the offset tables of a file's fonts: those of a collection, else 0.
std::vector<ULONG> FontOffsets(FontFileReader& reader) {
    BYTE header[kHeaderSize];
    if (!reader.ReadAt(0, header, sizeof header))
        return {};
    if (ReadU32(header) != kCollectionTag)
        return {0};
    const ULONG count = ReadU32(header + 8);
    if (count > (reader.GetLength() - kHeaderSize) / 4)
        return {};
    std::vector<BYTE> bytes(std::size_t{count} * 4);
    if (!reader.ReadAt(kHeaderSize, bytes.data(), count * 4))
        return {};
    std::vector<ULONG> offsets(count);
    for (ULONG i = 0; i < count; ++i)
        offsets[i] = ReadU32(bytes.data() + 4 * i);
    return offsets;
}

// Whether a path ends in the extension (".ttf"), in any letter case.
bool HasExtension(const StringT<WCHAR, char>& path, const WCHAR* extension) {
    const size_t length = path.GetLength();
    const size_t size = std::char_traits<WCHAR>::length(extension);
    return length >= size && _wcsicmp(path.c_str() + (length - size), extension) == 0;
}

// The paths sorted by their upper-cased names, those of equal names in the given order.
std::vector<StringT<WCHAR, char>> SortedByName(const std::vector<StringT<WCHAR, char>>& paths) {
    std::vector<std::pair<StringT<WCHAR, char>, StringT<WCHAR, char>>> keyed;
    keyed.reserve(paths.size());
    for (const StringT<WCHAR, char>& path : paths)
        keyed.emplace_back(path.ToUpper(), path);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StringT<WCHAR, char>> sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed)
        sorted.push_back(std::move(entry.second));
    return sorted;
}

// The font files of the folder, listed once: the TrueType files, then the collections, each
// sorted by their upper-cased names.
std::vector<StringT<WCHAR, char>> FontFilesIn(const StringT<WCHAR, char>& folder) {
    StringArrayT<WCHAR, char> listed;
    ListFilesInFolder(folder, StringT<WCHAR, char>(u"*.*"), listed);
    std::vector<StringT<WCHAR, char>> singles;
    std::vector<StringT<WCHAR, char>> collections;
    for (ULONG i = 0; i < listed.GetCount(); ++i) {
        const StringT<WCHAR, char>& path = listed.GetAt(i);
        if (HasExtension(path, u".ttf"))
            singles.push_back(path);
        else if (HasExtension(path, u".ttc"))
            collections.push_back(path);
    }
    std::vector<StringT<WCHAR, char>> files = SortedByName(singles);
    std::vector<StringT<WCHAR, char>> sortedCollections = SortedByName(collections);
    files.insert(files.end(), std::make_move_iterator(sortedCollections.begin()),
                 std::make_move_iterator(sortedCollections.end()));
    return files;
}

bool SystemVersionReadable() {
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    if (GetVersionExW(&extended))
        return true;
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    return GetVersionExW(&plain) != FALSE;
}

// The slots a style tries, its own first.
constexpr LONG kFallback[4][4] = {
    {0, 1, 2, 3}, // regular
    {1, 3, 0, 2}, // bold
    {2, 3, 0, 1}, // italic
    {3, 1, 2, 0}, // bold italic
};

} // namespace

void LFontFileInfo::ClearFontFiles() {
    FontFileMap().Clear();
    FamilyRecords().clear();
    FontFiles().RemoveAll();
}

HRESULT LFontFileInfo::ScanFontsFolder() {
    ClearFontFiles();
    if (!SystemVersionReadable())
        return E_FAIL;
    WCHAR folderPath[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, INVALID_HANDLE_VALUE, SHGFP_TYPE_DEFAULT,
                                folderPath)))
        return E_FAIL;
    const StringT<WCHAR, char> folder(folderPath);
    const std::vector<StringT<WCHAR, char>> files = FontFilesIn(folder);
    for (const StringT<WCHAR, char>& path : files) {
        std::optional<File> file;
        try {
            file.emplace(path, GetEmptyString(), File::kRead);
        } catch (const Exception<std::runtime_error>&) {
            continue;
        }
        FontFileReader reader(*file);
        auto addFace = [&path](const StringT<WCHAR, char>& family,
                               const StringT<WCHAR, char>& style) { AddFace(family, style, path); };
        // A collection may list one font many times: each is read once.
        std::set<ULONG> fonts;
        FileRead read;
        for (ULONG offset : FontOffsets(reader))
            if (fonts.insert(offset).second)
                ReadFont(reader, offset, read, addFace);
    }
    return S_OK;
}

LFontFileInfo* LFontFileInfo::FindFamily(const StringT<WCHAR, char>& family) {
    const auto& records = FamilyRecords();
    const auto found = records.find(family);
    return found != records.end() ? found->second : nullptr;
}

void LFontFileInfo::AddFace(const StringT<WCHAR, char>& family, const StringT<WCHAR, char>& style,
                            const StringT<WCHAR, char>& path) {
    LFontFileInfo* record = FindFamily(family);
    if (!record) {
        FontFileList& files = FontFiles();
        RCPtr<LFontFileInfo> created(new LFontFileInfo(static_cast<LONG>(files.GetCount())));
        if (files.AppendItem(created) < 0)
            ThrowException<std::bad_alloc>({});
        record = created.Get();
        record->m_family = family;
        FamilyRecords().emplace(family, record);
    }
    Slot slot = kRegular;
    if (style == u"bold")
        slot = kBold;
    else if (style == u"italic")
        slot = kItalic;
    else if (style == u"bold italic")
        slot = kBoldItalic;
    record->m_paths[slot] = path;
}

LONG LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font) {
    FontMap& map = FontFileMap();
    RCPtr<LFontFileInfo> record = map.Lookup(font);
    if (!record) {
        LFontFileInfo* found = FindFamily(font->GetFaceName());
        if (!found) {
            StringT<WCHAR, char> face;
            float size = 0;
            LONG style = 0;
            LFrameworkApp* app = GetFrameworkApp();
            if (app && SUCCEEDED(app->GetSystemFont(face, size, style)))
                found = FindFamily(face);
        }
        if (!found)
            ThrowException<std::runtime_error>({"VX::LFontFileInfo::GetFileID", kSource, 464});
        record = RCPtr<LFontFileInfo>(found);
        map.Set(font, record);
    }
    const LONG style = font->GetStyle() & 3;
    StringT<WCHAR, char>* paths = record->m_paths;
    for (LONG slot : kFallback[style]) {
        if (paths[slot].IsEmpty())
            continue;
        if (slot != style)
            paths[style] = paths[slot];
        break;
    }
    return record->m_index * 4 + style;
}

const StringT<WCHAR, char>& LFontFileInfo::GetFilePath(LONG fileID) {
    if (fileID < 0)
        return GetEmptyString();
    const FontFileList& files = FontFiles();
    const ULONG index = static_cast<ULONG>(fileID) / 4;
    if (index >= files.GetCount())
        return GetEmptyString();
    return files.GetAt(index)->m_paths[fileID & 3];
}

ULONG LFontFileInfo::GetRecordCount() {
    return FontFiles().GetCount();
}

ConstRCPtr<LFontFileInfo> LFontFileInfo::GetRecord(ULONG index) {
    const FontFileList& files = FontFiles();
    return index < files.GetCount() ? ConstRCPtr<LFontFileInfo>(files.GetAt(index))
                                    : ConstRCPtr<LFontFileInfo>();
}

} // namespace VX
