/*
 * Decodes a resource section into entries that are views of the caller's bytes and, separately,
 * copies such a section out of an ELF file. Parsing is all or nothing: sizes and offsets are
 * checked against the section before they are followed, and one bad entry empties the result. The
 * file reader only finds and copies the bytes, without looking at their format, and answers
 * failures with an empty vector, which the parser then rejects as shorter than a header.
 */
#include "platform/win32/ResourceSection.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Copies the word out, so the offset need not be aligned; the caller makes sure that four bytes
// are there.
DWORD Word32(std::span<const BYTE> bytes, size_t offset) {
    DWORD v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// A key from its ID and name offset; false when it does not fit the section.
bool ReadKey(std::span<const BYTE> section, DWORD id, DWORD offset, ResourceKey& key) {
    if (id > 0xFFFF)
        return false;
    key.id = WORD(id);
    key.name.clear();
    if (id != 0)
        return offset == 0;
    if (offset < kResourceHeaderSize || offset >= section.size() || offset % 2 != 0)
        return false;
    // Stops when fewer than two bytes are left, so a name without its 0 unit ends in the false
    // below.
    for (size_t at = offset; at + 2 <= section.size(); at += 2) {
        WORD unit;
        std::memcpy(&unit, section.data() + at, 2);
        if (unit == 0)
            return !key.name.empty();
        key.name.push_back(char16_t(unit));
    }
    return false;
}

} // namespace

bool ParseResourceSection(std::span<const BYTE> section, std::vector<ResourceEntry>& entries) {
    entries.clear();
    if (section.size() < kResourceHeaderSize ||
        std::memcmp(section.data(), kResourceMagic, sizeof kResourceMagic) != 0)
        return false;
    DWORD count = Word32(section, 4);
    // Dividing the room avoids a product that could overflow: a 56-byte section has room for (56 -
    // 8) / 24 = 2 entries.
    if (count > (section.size() - kResourceHeaderSize) / kResourceEntrySize)
        return false;
    entries.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        size_t at = kResourceHeaderSize + size_t(i) * kResourceEntrySize;
        DWORD w[6];
        for (int k = 0; k < 6; ++k)
            w[k] = Word32(section, at + 4 * size_t(k));
        ResourceEntry& e = entries[i];
        // The size is compared with what is left after the offset, because the sum of two 32-bit
        // words could wrap round.
        if (!ReadKey(section, w[0], w[1], e.type) || !ReadKey(section, w[2], w[3], e.name) ||
            w[4] > section.size() || w[5] > section.size() - w[4]) {
            entries.clear();
            return false;
        }
        // A view, not a copy: the section's bytes must outlive the entries.
        e.data = section.subspan(w[4], w[5]);
    }
    return true;
}

std::vector<BYTE> ReadResourceSection(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    // Reads exactly size bytes or fails. The range check uses info, so fstat must have filled it
    // first.
    auto readAt = [&](void* to, size_t size, ULONG64 offset) {
        if (offset > ULONG64(info.st_size) || size > ULONG64(info.st_size) - offset)
            return false;
        return pread(fd, to, size, off_t(offset)) == ssize_t(size);
    };
    std::vector<BYTE> section;
    Elf64_Ehdr header{};
    // The last test also guarantees at least one section header, so that indexing the vector below
    // is valid.
    if (fstat(fd, &info) == 0 && readAt(&header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
        header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shstrndx < header.e_shnum) {
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        // Taken before the headers are read; the vector keeps its size, so the reference sees the
        // data that readAt fills in.
        Elf64_Shdr& names = sections[header.e_shstrndx];
        if (readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
            // Counts the terminator, 8 bytes in all, so a longer name that merely starts the same
            // does not match.
            size_t wanted = std::strlen(kResourceSectionName) + 1;
            for (const Elf64_Shdr& s : sections) {
                char name[16] = {};
                if (s.sh_type != SHT_PROGBITS || s.sh_name > names.sh_size ||
                    wanted > names.sh_size - s.sh_name ||
                    !readAt(name, wanted, names.sh_offset + s.sh_name) ||
                    std::memcmp(name, kResourceSectionName, wanted) != 0)
                    continue;
                // Checked before the resize, so a damaged header cannot ask for more memory than
                // the file is long.
                if (s.sh_size <= ULONG64(info.st_size)) {
                    section.resize(s.sh_size);
                    if (!readAt(section.data(), section.size(), s.sh_offset))
                        section.clear();
                }
                break;
            }
        }
    }
    close(fd);
    return section;
}

} // namespace plat
