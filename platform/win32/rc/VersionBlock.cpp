/*
 * Lays out a version resource as a tree of nodes in one byte buffer. BuildVersionBlock fills the
 * fixed version numbers, then opens and closes nodes through BlockWriter, nesting strings in
 * tables and tables under the root. A node's length is known once its children are written, so
 * Open leaves it zero and Close patches it at the offset Open returned. Children must therefore
 * close before their parent, and the root last.
 */
#include "platform/win32/rc/VersionBlock.h"

#include <cstdio>
#include <cstring>
#include <span>

namespace plat::rc {

namespace {

constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

class BlockWriter {
public:
    // Starts a node on a 4-byte boundary: header, key and value; returns its offset.
    size_t Open(std::u16string_view key, WORD type, WORD valueLength, std::span<const BYTE> value) {
        Pad();
        size_t start = bytes_.size();
        Word(0);
        Word(valueLength);
        Word(type);
        for (char16_t c : key)
            Word(c);
        Word(0);
        // The value starts on a 4-byte boundary too: the root's 6-byte header and 32-byte key end
        // at 38, two zeros follow, and its 52-byte value runs from 40 to 92.
        Pad();
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return start;
    }

    void Close(size_t start) {
        size_t length = bytes_.size() - start;
        // Tested before the cast, which would wrap 65536 to 0. The length runs from the node's
        // header through its last child and leaves out the padding that the next Open adds.
        if (length > 0xFFFF)
            throw ListError("the version block is longer than 65535 bytes");
        WORD w = WORD(length);
        std::memcpy(bytes_.data() + start, &w, sizeof w);
    }

    std::vector<BYTE> Take() { return std::move(bytes_); }

private:
    void Word(WORD w) {
        bytes_.push_back(BYTE(w));
        bytes_.push_back(BYTE(w >> 8));
    }
    void Pad() {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }

    std::vector<BYTE> bytes_;
};

std::span<const BYTE> BytesOf(const std::u16string& text) {
    // The text and its terminator, little-endian as the build's own units.
    return {reinterpret_cast<const BYTE*>(text.c_str()), (text.size() + 1) * sizeof(char16_t)};
}

// 0x0409 and 0x04B0 give "040904B0". The ninth char holds snprintf's terminator and is not copied,
// since Open writes its own.
std::u16string TableKey(WORD language, WORD codePage) {
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", language, codePage);
    return std::u16string(key, key + 8);
}

} // namespace

std::vector<BYTE> BuildVersionBlock(const VersionInfo& info) {
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = info.fileVersion[0];
    fixed.dwFileVersionLS = info.fileVersion[1];
    fixed.dwProductVersionMS = info.productVersion[0];
    fixed.dwProductVersionLS = info.productVersion[1];
    fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = info.fileType;

    BlockWriter w;
    size_t root = w.Open(u"VS_VERSION_INFO", kBinary, sizeof fixed,
                         {reinterpret_cast<const BYTE*>(&fixed), sizeof fixed});
    if (!info.translations.empty()) {
        size_t strings = w.Open(u"StringFileInfo", kText, 0, {});
        for (const VersionTranslation& t : info.translations) {
            size_t table = w.Open(TableKey(t.language, t.codePage), kText, 0, {});
            for (const auto& [key, value] : t.strings) {
                // A text node's value length counts characters with the terminator, so 65534 + 1
                // is the largest that fits a WORD.
                if (value.size() >= 0xFFFF)
                    throw ListError("a version string is longer than 65534 characters");
                w.Close(w.Open(key, kText, WORD(value.size() + 1), BytesOf(value)));
            }
            w.Close(table);
        }
        w.Close(strings);

        std::vector<BYTE> pairs;
        for (const VersionTranslation& t : info.translations)
            for (WORD v : {t.language, t.codePage}) {
                pairs.push_back(BYTE(v));
                pairs.push_back(BYTE(v >> 8));
            }
        // This node is binary, so its value length is in bytes, 4 per translation: 16383 of them
        // make 65532, and one more would wrap the WORD.
        if (pairs.size() > 0xFFFF)
            throw ListError("too many translations");
        size_t vars = w.Open(u"VarFileInfo", kText, 0, {});
        w.Close(w.Open(u"Translation", kBinary, WORD(pairs.size()), pairs));
        w.Close(vars);
    }
    w.Close(root);
    return w.Take();
}

} // namespace plat::rc
