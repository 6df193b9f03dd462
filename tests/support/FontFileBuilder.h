// Synthetic font files for the font-file scan's tests and the fuzz target's seeds: a file header,
// an offset table, table records and a name table, nothing else (no glyphs). A single font
// (.ttf) or a collection ("ttcf", version 1 or 2) of several, all numbers big-endian. Name
// records carry Macintosh texts as bytes and Windows texts as UTF-16 big-endian; a record can lie
// about its string's offset and length to make malformed files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VX::test {

struct FontName {
    uint16_t platform = 3;
    uint16_t encoding = 1;
    uint16_t language = 0x0409;
    uint16_t nameID = 1;
    std::string bytes; // the string as stored
    // When set, the record's string offset or length instead of the real ones.
    std::optional<uint16_t> offset;
    std::optional<uint16_t> length;

    // A Windows (platform 3) name in UTF-16 big-endian.
    static FontName Windows(uint16_t nameID, std::u16string_view text, uint16_t language = 0x0409) {
        FontName name{3, 1, language, nameID, {}, {}, {}};
        for (char16_t unit : text) {
            name.bytes.push_back(static_cast<char>(unit >> 8));
            name.bytes.push_back(static_cast<char>(unit & 0xFF));
        }
        return name;
    }
    // A Macintosh (platform 1) name as 8-bit text.
    static FontName Mac(uint16_t nameID, std::string_view text, uint16_t language = 0) {
        return FontName{1, 0, language, nameID, std::string(text), {}, {}};
    }
};

struct FontSpec {
    std::vector<FontName> names;
    // Tables written before "name", each of 16 bytes of 'x'.
    std::vector<std::string> otherTables;
    bool withNameTable = true;

    // Windows names: family (ID 1) and style (ID 2).
    static FontSpec Face(std::u16string_view family, std::u16string_view style) {
        return FontSpec{{FontName::Windows(1, family), FontName::Windows(2, style)}, {}, true};
    }
};

namespace font_bytes {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

inline void Patch32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

inline std::vector<uint8_t> NameTable(const std::vector<FontName>& names) {
    std::vector<uint8_t> table;
    Put16(table, 0);
    Put16(table, static_cast<uint32_t>(names.size()));
    const uint32_t stringOffset = 6 + 12 * static_cast<uint32_t>(names.size());
    Put16(table, stringOffset);
    std::string strings;
    for (const FontName& n : names) {
        Put16(table, n.platform);
        Put16(table, n.encoding);
        Put16(table, n.language);
        Put16(table, n.nameID);
        Put16(table, n.length.value_or(static_cast<uint16_t>(n.bytes.size())));
        Put16(table, n.offset.value_or(static_cast<uint16_t>(strings.size())));
        strings += n.bytes;
    }
    table.insert(table.end(), strings.begin(), strings.end());
    return table;
}

// Appends one font whose offsets count from the start of `out`.
inline void AppendFont(std::vector<uint8_t>& out, const FontSpec& spec) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
    for (const std::string& tag : spec.otherTables)
        tables.emplace_back(tag, std::vector<uint8_t>(16, 'x'));
    if (spec.withNameTable)
        tables.emplace_back("name", NameTable(spec.names));
    const std::size_t start = out.size();
    Put32(out, 0x00010000);
    Put16(out, static_cast<uint32_t>(tables.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    std::size_t dataOffset = start + 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.begin() + 4);
        Put32(out, 0);
        Put32(out, static_cast<uint32_t>(dataOffset));
        Put32(out, static_cast<uint32_t>(data.size()));
        dataOffset += (data.size() + 3) & ~std::size_t{3};
    }
    for (const auto& table : tables) {
        out.insert(out.end(), table.second.begin(), table.second.end());
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }
}

} // namespace font_bytes

// A file of one font.
inline std::vector<uint8_t> BuildFontFile(const FontSpec& spec) {
    std::vector<uint8_t> out;
    font_bytes::AppendFont(out, spec);
    return out;
}

// A collection of the fonts, of version 1 or 2 (with its 12-byte signature block, zero).
inline std::vector<uint8_t> BuildCollection(const std::vector<FontSpec>& fonts, int version = 1) {
    using namespace font_bytes;
    std::vector<uint8_t> out;
    Put32(out, 0x74746366);
    Put32(out, version == 2 ? 0x00020000 : 0x00010000);
    Put32(out, static_cast<uint32_t>(fonts.size()));
    const std::size_t offsets = out.size();
    out.resize(out.size() + 4 * fonts.size() + (version == 2 ? 12 : 0), 0);
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        Patch32(out, offsets + 4 * i, static_cast<uint32_t>(out.size()));
        AppendFont(out, fonts[i]);
    }
    return out;
}

} // namespace VX::test
