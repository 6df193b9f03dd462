// The resource section of a module: the table and bytes of its compiled-in resources, one block
// of bytes that holds nothing but offsets, so that it reads the same in a loaded module and in a
// module file on disk.
//
// Layout (little-endian; offsets from the start of the section, which is 16-byte aligned):
//   "VXRS", entry count (32 bits), then per entry six 32-bit words:
//     type ID, type name offset, name ID, name offset, data offset, data size
//   where an ID of 0 means the key is a name: the offset of its UTF-16 text, terminated by a 0
//   unit; otherwise the name offset is 0. Names and data follow the entries, data 16-aligned.
// The resource compiler (platform/win32/rc) writes it into the ELF section ".vxrsrc".
#pragma once

#include "platform/base/Types.h"

#include <span>
#include <string>
#include <vector>

namespace plat {

constexpr char kResourceMagic[4] = {'V', 'X', 'R', 'S'};
constexpr size_t kResourceHeaderSize = 8;
constexpr size_t kResourceEntrySize = 24;
constexpr const char* kResourceSectionName = ".vxrsrc";

// A type or name: an integer ID (1..65535), or a text when the ID is 0.
struct ResourceKey {
    WORD id = 0;
    std::u16string name;
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    std::span<const BYTE> data;
};

// The entries of a section; false when anything in it lies outside it or is malformed (an ID
// above 65535, a name without its terminator).
bool ParseResourceSection(std::span<const BYTE> section, std::vector<ResourceEntry>& entries);

// The bytes of the resource section of an ELF file; empty when the file cannot be read, is not a
// 64-bit little-endian ELF file or has no such section.
std::vector<BYTE> ReadResourceSection(const std::string& path);

} // namespace plat
