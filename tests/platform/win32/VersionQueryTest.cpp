// VerQueryValueW over blocks that the resource compiler writes and over damaged ones.
#include "platform/win32/Version.h"
#include "platform/win32/rc/VersionBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using plat::rc::VersionInfo;

// Language and code page together name the string table that the tests look up: 0x0409 with 0x04B0
// becomes "040904B0".
VersionInfo TwoLanguages() {
    VersionInfo info;
    info.translations.push_back({0x0409, 0x04B0, {{u"ProductName", u"Tavrin"}, {u"Empty", u""}}});
    info.translations.push_back({0x0407, 0x04E4, {{u"ProductName", u"Tavrin DE"}}});
    return info;
}

// Reads a WORD stored low byte first. The range is not checked, so at + 1 must lie inside b.
WORD Word16(const std::vector<BYTE>& b, size_t at) {
    return WORD(b[at] | b[at + 1] << 8);
}

void SetWord16(std::vector<BYTE>& b, size_t at, WORD v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}

// The offset of the first node whose key is `key`.
size_t FindKey(const std::vector<BYTE>& b, std::u16string_view key) {
    // The key is searched as UTF-16 bytes without a terminator, so a longer key that starts the
    // same way would match too. The 6 taken off the result steps back over the three WORDs before
    // a key: node length, value length and type. The key has to be in the block, because a failed
    // search would give an offset that belongs to no node.
    std::vector<BYTE> pattern;
    for (char16_t c : key) {
        pattern.push_back(BYTE(c));
        pattern.push_back(BYTE(c >> 8));
    }
    auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
    return size_t(it - b.begin()) - 6;
}

// The value and length a query answers, and whether it lies inside the block.
struct Answer {
    bool found = false;
    size_t offset = 0;
    UINT length = 0;
};

Answer Ask(const std::vector<BYTE>& block, const char16_t* path) {
    Answer a;
    LPVOID value = nullptr;
    a.found = VerQueryValueW(block.data(), path, &value, &a.length);
    // The offset means something only for a found value; otherwise there is no pointer into the
    // block to subtract from.
    if (a.found)
        a.offset = size_t(static_cast<const BYTE*>(value) - block.data());
    return a;
}

} // namespace

TEST(VersionQueryTest, WrittenBlockHasTheLayoutOfItsNodes) {
    std::vector<BYTE> block = plat::rc::BuildVersionBlock(TwoLanguages());
    EXPECT_EQ(Word16(block, 0), block.size());
    EXPECT_EQ(Word16(block, 2), sizeof(VS_FIXEDFILEINFO));
    size_t english = FindKey(block, u"040904B0");
    size_t german = FindKey(block, u"040704E4");
    EXPECT_EQ(english % 4, 0u);
    // A node's length leaves out the padding before its next sibling, so it is rounded up to a
    // multiple of 4: a length of 94 would put the next table 96 bytes on.
    EXPECT_EQ(german, english + ((Word16(block, english) + 3) & ~3u));

    Answer name = Ask(block, u"\\StringFileInfo\\040704E4\\ProductName");
    ASSERT_TRUE(name.found);
    // Text is counted in characters with the terminator, 9 + 1 here, which makes the 20 bytes
    // compared below.
    EXPECT_EQ(name.length, 10u);
    EXPECT_EQ(name.offset % 4, 0u);
    EXPECT_EQ(std::memcmp(block.data() + name.offset, u"Tavrin DE", 20), 0);

    Answer translation = Ask(block, u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation.found);
    // A binary value is counted in bytes: two translations of two WORDs each.
    EXPECT_EQ(translation.length, 8u);
    const WORD expected[] = {0x0409, 0x04B0, 0x0407, 0x04E4};
    EXPECT_EQ(std::memcmp(block.data() + translation.offset, expected, 8), 0);

    // A node between the root and a leaf answers its own (empty) value.
    Answer table = Ask(block, u"\\StringFileInfo\\040904B0");
    ASSERT_TRUE(table.found);
    EXPECT_EQ(table.length, 0u);
    // A path cannot go on below a leaf, and a key has to match whole: "0409" does not find
    // "040904B0".
    EXPECT_FALSE(Ask(block, u"\\StringFileInfo\\040904B0\\ProductName\\More").found);
    EXPECT_FALSE(Ask(block, u"\\StringFileInfo\\0409").found);

    VersionInfo none;
    std::vector<BYTE> bare = plat::rc::BuildVersionBlock(none);
    // 6 bytes of header and 32 of key, "VS_VERSION_INFO" with its terminator, are padded from 38
    // to 40; the 52 bytes of VS_FIXEDFILEINFO follow.
    EXPECT_EQ(bare.size(), 92u);
    EXPECT_TRUE(Ask(bare, u"\\").found);
    EXPECT_FALSE(Ask(bare, u"\\VarFileInfo\\Translation").found);
}

TEST(VersionQueryTest, DamagedBlocksAreReadOnlyInsideThemselves) {
    const std::vector<BYTE> good = plat::rc::BuildVersionBlock(TwoLanguages());
    const char16_t* path = u"\\StringFileInfo\\040904B0\\ProductName";
    // The first match is the leaf in the 040904B0 table, the one that path names.
    size_t leaf = FindKey(good, u"ProductName");

    // The intact leaf has its value at offset 32 (6 + 24, padded) and is 46 bytes long, so a cut
    // value has (46 - 32) / 2 = 7 characters. Marked as binary, the same value length of 7 means
    // bytes, which hold 3 whole characters.
    struct Case {
        const char* what;
        void (*damage)(std::vector<BYTE>&, size_t leaf);
        bool found;
        UINT length;
    } cases[] = {
        {"a leaf's value longer than the leaf is cut to it",
         [](std::vector<BYTE>& b, size_t at) { SetWord16(b, at + 2, 500); }, true, 7},
        {"a leaf longer than its table is not read",
         [](std::vector<BYTE>& b, size_t at) { SetWord16(b, at, 4000); }, false, 0},
        {"a leaf shorter than a header ends the search",
         [](std::vector<BYTE>& b, size_t at) { SetWord16(b, at, 2); }, false, 0},
        {"a key without its terminator inside the node is not read",
         [](std::vector<BYTE>& b, size_t at) { SetWord16(b, at, 6 + 2 * 5); }, false, 0},
        {"a root shorter than a header is no block",
         [](std::vector<BYTE>& b, size_t) { SetWord16(b, 0, 4); }, false, 0},
        {"a binary leaf where a text is expected is counted in characters",
         [](std::vector<BYTE>& b, size_t at) { SetWord16(b, at + 4, 0); }, true, 3},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> block = good;
        c.damage(block, leaf);
        // An exact copy, so that the sanitizer sees any read past the block.
        std::vector<BYTE> exact(block.begin(),
                                block.begin() + std::min<size_t>(Word16(block, 0), block.size()));
        Answer a = Ask(exact, path);
        EXPECT_EQ(a.found, c.found) << c.what;
        EXPECT_EQ(a.length, c.length) << c.what;
        if (a.found) {
            EXPECT_LE(a.offset + 2 * size_t(a.length), exact.size()) << c.what;
        }
    }
    LPVOID value = nullptr;
    // A nonzero start shows that the failing query itself clears the length.
    UINT length = 9;
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(VerQueryValueW(good.data(), nullptr, &value, &length));
    EXPECT_FALSE(VerQueryValueW(good.data(), u"\\", nullptr, &length));
}
