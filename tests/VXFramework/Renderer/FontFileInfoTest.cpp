// The font-file scan: names read from synthetic fonts in a temporary fonts folder, style slots,
// collections, the scan order, file IDs with their style fallback, failures, malformed files,
// and the DejaVu files of the real fonts folder.
#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"

#include "platform/base/UserFaults.h"
#include "platform/win32/ShellFolders.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/FontFileBuilder.h"
#include "tests/support/TestFrameworkApp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace VX {
namespace {

using test::BuildCollection;
using test::BuildFontFile;
using test::FontName;
using test::FontSpec;
using test::TestFrameworkApp;
using Slot = LFontFileInfo::Slot;
namespace fs = std::filesystem;

// Writes synthetic font files into a temporary folder, points the fonts shell folder at it, runs
// the scan, and compares the resulting records with what each file should have contributed. A test
// writes its files first, then scans, then reads the records through Families or resolves a font
// to a path through PathOfFont. The scan's list is static, so it is shared between tests and has
// to be cleared after each. One last test works without the fixture, on the DejaVu files, and does
// its own clearing.
class FontFileInfoTest : public ::testing::Test {
protected:
    // The redirection must come before SHGetFolderPathW, which then returns the temporary folder
    // in the spelling that the expected paths are built from.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vx-fonts-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern holds the real folder
        // name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        plat::SetShellFolder(CSIDL_FONTS, m_folder.string());
        WCHAR path[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
        m_windowsFolder = path;
    }

    // The record list and the shell folder setting outlive the fixture, so both are reset here or
    // the next test would start with this one's fonts. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    void TearDown() override {
        LFontFileInfo::ClearFontFiles();
        plat::SetShellFolder(CSIDL_FONTS, "");
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Binary mode matters as the bytes are a font image. The stream is closed on return, so the
    // file is complete before a scan can read it.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // The path the scan stores for a file of the folder.
    std::u16string PathOf(const std::string& name) const {
        // Widens the name char by char, which is right for ASCII names only. The letter case is
        // kept, since the scan is expected to store the path as the file is spelt.
        return m_windowsFolder + u"\\" + std::u16string(name.begin(), name.end());
    }

    // Family -> the four slots' paths, as the list holds them now.
    static std::map<std::u16string, std::array<std::u16string, 4>> Families() {
        std::map<std::u16string, std::array<std::u16string, 4>> families;
        // Also checks that each record knows its own position, which file IDs depend on. Two
        // records of one family would merge into a single map entry here.
        for (ULONG i = 0; i < LFontFileInfo::GetRecordCount(); ++i) {
            ConstRCPtr<LFontFileInfo> record = LFontFileInfo::GetRecord(i);
            EXPECT_EQ(record->GetIndex(), static_cast<LONG>(i));
            auto& slots = families[record->GetFamily().c_str()];
            for (int s = 0; s < 4; ++s)
                slots[s] = record->GetPath(static_cast<Slot>(s)).c_str();
        }
        return families;
    }

    // The size is fixed at 10, which matters to tests that ask for the same face at another size:
    // FindOrCreateFont may hand back an existing font when face, size and style agree.
    static std::u16string PathOfFont(const char16_t* face, LONG style) {
        ConstRCPtr<LFont> font = FindOrCreateFont(face, 10.0f, style);
        return LFontFileInfo::GetFilePath(LFontFileInfo::GetFileID(font)).c_str();
    }

    // Created with the fixture, so it exists before SetUp and is released only after TearDown.
    RCPtr<TestFrameworkApp> m_app = TestFrameworkApp::Create();
    fs::path m_folder;
    // The same folder as m_folder, but as the Win32 call spells it; m_folder is for writing files,
    // this one for comparing paths.
    std::u16string m_windowsFolder;
};

TEST_F(FontFileInfoTest, NameRecordsAreChosenByPlatformLanguageAndNameID) {
    struct Case {
        const char* file;
        std::vector<FontName> names;
        // family, slot; none when the file adds nothing
        std::vector<std::pair<std::u16string, int>> expected;
    };
    // The two language rows expect nothing because their names are in a language the scan passes
    // over. In "ids.ttf" only name IDs 1 and 2 count, wherever they stand among the others. In
    // "empty.ttf" an empty name does not settle the matter: the later, filled records are used.
    // "both.ttf" yields two families from one file, one for each platform.
    const Case cases[] = {
        {"mac.ttf",
         {FontName::Mac(1, "Mac Family"), FontName::Mac(2, "Bold")},
         {{u"Mac Family", 1}}},
        {"win.ttf",
         {FontName::Windows(1, u"Win Family"), FontName::Windows(2, u"Italic")},
         {{u"Win Family", 2}}},
        {"german.ttf",
         {FontName::Windows(1, u"German Family", 0x0407), FontName::Windows(2, u"Regular", 0x0407)},
         {}},
        {"mac-language.ttf",
         {FontName::Mac(1, "Other Language", 2), FontName::Mac(2, "Regular", 2)},
         {}},
        {"ids.ttf",
         {FontName::Windows(4, u"Full Name"), FontName::Windows(3, u"Unique"),
          FontName::Windows(6, u"PostScript"), FontName::Windows(2, u"Regular"),
          FontName::Windows(16, u"Typographic"), FontName::Windows(1, u"ID Family")},
         {{u"ID Family", 0}}},
        {"empty.ttf",
         {FontName::Windows(1, u""), FontName::Windows(2, u""),
          FontName::Windows(1, u"Late Family"), FontName::Windows(2, u"Bold")},
         {{u"Late Family", 1}}},
        {"unicode.ttf",
         {FontName::Windows(1, u"Schrift \u00C4\u20AC\u4E2D"), FontName::Windows(2, u"Regular")},
         {{u"Schrift \u00C4\u20AC\u4E2D", 0}}},
        {"both.ttf",
         {FontName::Mac(1, "Mac Name"), FontName::Mac(2, "Regular"),
          FontName::Windows(1, u"Win Name"), FontName::Windows(2, u"Regular")},
         {{u"Mac Name", 0}, {u"Win Name", 0}}},
    };
    for (const Case& c : cases)
        Write(c.file, BuildFontFile(FontSpec{c.names, {"OS/2", "cmap"}, true}));
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);

    auto families = Families();
    size_t expectedCount = 0;
    for (const Case& c : cases) {
        for (const auto& [family, slot] : c.expected) {
            SCOPED_TRACE(c.file);
            // Has to stop the test before the indexing below, which would insert an empty entry
            // for an absent family and upset the final size check.
            ASSERT_EQ(families.count(family), 1u);
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(families[family][s], s == slot ? PathOf(c.file) : u"") << s;
            ++expectedCount;
        }
    }
    // Catches families nobody expected, such as those of the two language rows, which have no
    // entry for the loop to look at. The table adds up to 7.
    EXPECT_EQ(families.size(), expectedCount);
}

TEST_F(FontFileInfoTest, StyleNamesPickSlotsWhateverTheirLetterCase) {
    // The whole name must match, not a part of it: "Semibold" and "Bold Oblique" contain "Bold"
    // yet land in slot 0, and so does "Italic Bold", with its words the wrong way round.
    const std::pair<const char16_t*, int> styles[] = {
        {u"Bold", 1},         {u"BOLD", 1},        {u"Italic", 2},  {u"bold italic", 3},
        {u"Bold Italic", 3},  {u"Semibold", 0},    {u"Regular", 0}, {u"Oblique", 0},
        {u"Bold Oblique", 0}, {u"Italic Bold", 0},
    };
    for (size_t i = 0; i < std::size(styles); ++i) {
        // Each style gets a family of its own, "Style A" for row 0, "Style D" for row 3. In a
        // shared family the five names that map to slot 0 would overwrite one another.
        std::u16string family = u"Style " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        Write("style" + std::to_string(i) + ".ttf",
              BuildFontFile(FontSpec::Face(family, styles[i].first)));
    }
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    auto families = Families();
    ASSERT_EQ(families.size(), std::size(styles));
    for (size_t i = 0; i < std::size(styles); ++i) {
        const auto& slots =
            families[u"Style " + std::u16string(1, static_cast<char16_t>(u'A' + i))];
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(slots[s],
                      s == styles[i].second ? PathOf("style" + std::to_string(i) + ".ttf") : u"")
                << i << " slot " << s;
    }
}

TEST_F(FontFileInfoTest, CollectionsContributeEveryFontAndTheFileSortedLastWins) {
    // "Coll A" appears twice in this file with different styles, so one collection must fill two
    // slots of a single family.
    Write("one.ttc", BuildCollection({FontSpec::Face(u"Coll A", u"Regular"),
                                      FontSpec::Face(u"Coll A", u"Bold"),
                                      FontSpec::Face(u"Coll B", u"Italic")},
                                     1));
    Write("two.ttc", BuildCollection({FontSpec::Face(u"Coll C", u"Regular"),
                                      FontSpec::Face(u"Coll D", u"Bold Italic")},
                                     2));
    // Upper-cased, "DUPA.TTF" sorts before "DUP_B.TTF" ('A' < '_'); lower-cased, the listing's
    // order, it would be the other way round.
    Write("dupa.ttf", BuildFontFile(FontSpec::Face(u"Dup", u"Regular")));
    Write("dup_b.ttf", BuildFontFile(FontSpec::Face(u"Dup", u"Regular")));
    // Collections come after every .ttf, whatever their names.
    Write("aaa.ttc", BuildCollection({FontSpec::Face(u"Late", u"Regular")}));
    // Read before "aaa.ttc" although its name sorts after it, so the collection's path replaces
    // this one in the shared slot.
    Write("zzz.ttf", BuildFontFile(FontSpec::Face(u"Late", u"Regular")));
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);

    auto families = Families();
    // Nine fonts in six files, but the repeats in "Coll A", "Dup" and "Late" bring them down to
    // six families.
    EXPECT_EQ(families.size(), 6u);
    EXPECT_EQ(families[u"Coll A"][0], PathOf("one.ttc"));
    EXPECT_EQ(families[u"Coll A"][1], PathOf("one.ttc"));
    EXPECT_EQ(families[u"Coll B"][2], PathOf("one.ttc"));
    EXPECT_EQ(families[u"Coll C"][0], PathOf("two.ttc"));
    EXPECT_EQ(families[u"Coll D"][3], PathOf("two.ttc"));
    EXPECT_EQ(families[u"Dup"][0], PathOf("dup_b.ttf"));
    EXPECT_EQ(families[u"Late"][0], PathOf("aaa.ttc"));
}

TEST_F(FontFileInfoTest, OnlyFilesEndingInTtfOrTtcInAnyLetterCaseAreRead) {
    Write("UPPER.TTF", BuildFontFile(FontSpec::Face(u"Upper", u"Regular")));
    Write("Mixed.TtC", BuildCollection({FontSpec::Face(u"Mixed", u"Regular")}));
    // An extension with no stem is still a name ending in ".ttf", so it is read.
    Write(".ttf", BuildFontFile(FontSpec::Face(u"Bare", u"Regular")));
    // Other names, however close, are not fonts of the scan.
    for (const char* name :
         {"open.otf", "long.ttfx", "short.tt", "dotless-ttf", "ttc", "a.ttf.bak"})
        Write(name, BuildFontFile(FontSpec::Face(u"Other", u"Regular")));
    // Nor is a folder, whatever its name.
    fs::create_directory(m_folder / "folder.ttf");
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);

    auto families = Families();
    // The decoys are valid fonts of the family "Other", so reading even one of them would make a
    // fourth family.
    EXPECT_EQ(families.size(), 3u);
    EXPECT_EQ(families[u"Upper"][0], PathOf("UPPER.TTF"));
    EXPECT_EQ(families[u"Mixed"][0], PathOf("Mixed.TtC"));
    EXPECT_EQ(families[u"Bare"][0], PathOf(".ttf"));
}

TEST_F(FontFileInfoTest, FileIDsFollowTheStyleFallbackAndFillTheSlot) {
    const char16_t* kStyleNames[] = {u"Regular", u"Bold", u"Italic", u"Bold Italic"};
    struct Case {
        std::vector<int> present; // slots with a file
        LONG style;
        int chosen;
    };
    // Each row lists the slots that have a file, the style asked for and the slot that must
    // answer. Together they fix the search order: style 0 tries 0, 1, 2, 3; style 1 tries 1, 3, 0,
    // 2; style 2 tries 2, 3, 0, 1; style 3 tries 3, 1, 2, 0. Bold thus prefers bold italic to
    // regular, and bold italic prefers bold to italic.
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 0}, {{1, 2}, 0, 1}, {{2, 3}, 0, 2}, {{3}, 0, 3},
        {{0, 1, 2, 3}, 1, 1}, {{3, 0}, 1, 3}, {{0, 2}, 1, 0}, {{2}, 1, 2},
        {{0, 1, 2, 3}, 2, 2}, {{3, 0}, 2, 3}, {{0, 1}, 2, 0}, {{1}, 2, 1},
        {{0, 1, 2, 3}, 3, 3}, {{1, 2}, 3, 1}, {{2, 0}, 3, 2}, {{0}, 3, 0},
    };
    auto family = [](size_t i) {
        return u"Fallback " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    };
    // The slot is part of the file name, so the path alone shows which slot the fallback picked.
    auto file = [](size_t i, int slot) {
        return "fallback" + std::to_string(i) + "-" + std::to_string(slot) + ".ttf";
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int slot : cases[i].present)
            Write(file(i, slot), BuildFontFile(FontSpec::Face(family(i), kStyleNames[slot])));
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        ConstRCPtr<LFont> font = FindOrCreateFont(family(i).c_str(), 10.0f, c.style);
        const LONG id = LFontFileInfo::GetFileID(font);
        ULONG index = 0;
        while (LFontFileInfo::GetRecord(index)->GetFamily() != family(i).c_str())
            ++index;
        // The ID carries the style asked for, not the slot that supplied the file. In row 5, bold
        // with only slots 3 and 0 present gives index * 4 + 1, while the path is that of
        // "fallback5-3.ttf".
        EXPECT_EQ(id, static_cast<LONG>(index * 4 + c.style));
        EXPECT_EQ(LFontFileInfo::GetFilePath(id), PathOf(file(i, c.chosen)).c_str());
        // The style's own slot now holds the path, so the next look-up finds it directly.
        EXPECT_EQ(LFontFileInfo::GetRecord(index)->GetPath(static_cast<Slot>(c.style)),
                  PathOf(file(i, c.chosen)).c_str());
        // Filling the slot must not change the ID: a second look-up takes the direct way and ends
        // at the same number.
        EXPECT_EQ(LFontFileInfo::GetFileID(font), id);
    }
}

TEST_F(FontFileInfoTest, FacesAreMatchedCaseSensitivelyAndFallBackToTheSystemFont) {
    Write("case.ttf", BuildFontFile(FontSpec::Face(u"CaseFam", u"Regular")));
    Write("case-bold.ttf", BuildFontFile(FontSpec::Face(u"CaseFam", u"Bold")));
    Write("system.ttf", BuildFontFile(FontSpec::Face(u"System Face", u"Regular")));
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    // The fallback face has a file of its own in the folder, so a path to "system.ttf" can only
    // mean that the fallback was taken.
    m_app->SetSystemFont(u"System Face", 9, 0);

    // A face spelt in other letters is no family here, while FindOrCreateFont takes the two
    // spellings for one font: the first spelling decides.
    ConstRCPtr<LFont> lower = FindOrCreateFont(u"casefam", 11.0f, 0);
    EXPECT_EQ(LFontFileInfo::GetFilePath(LFontFileInfo::GetFileID(lower)),
              PathOf("system.ttf").c_str());
    // Size 11 again, so this returns the font already made as "casefam", which still resolves to
    // the system font. The next line goes through PathOfFont at size 10, where no such font exists
    // yet, and the proper spelling finds its file.
    EXPECT_EQ(FindOrCreateFont(u"CaseFam", 11.0f, 0), lower);
    EXPECT_EQ(PathOfFont(u"CaseFam", 0), PathOf("case.ttf"));

    EXPECT_EQ(PathOfFont(u"Not Installed", 0), PathOf("system.ttf"));
    // Underline and strike-out bits are not part of the slot.
    ConstRCPtr<LFont> underlined = FindOrCreateFont(u"CaseFam", 10.0f, 1 | 4);
    // Style 5 is bold plus underline; 5 & 3 = 1 leaves the bold slot.
    const LONG id = LFontFileInfo::GetFileID(underlined);
    EXPECT_EQ(id & 3, 1);
    EXPECT_EQ(LFontFileInfo::GetFilePath(id), PathOf("case-bold.ttf").c_str());

    // IDs out of range give an empty path instead of failing: negative ones, including -4, a
    // multiple of four like the ID of a slot 0, and the first ID past the end, 8 for the two
    // families here.
    EXPECT_TRUE(LFontFileInfo::GetFilePath(-1).IsEmpty());
    EXPECT_TRUE(LFontFileInfo::GetFilePath(-4).IsEmpty());
    EXPECT_TRUE(LFontFileInfo::GetFilePath(static_cast<LONG>(LFontFileInfo::GetRecordCount() * 4))
                    .IsEmpty());
    EXPECT_FALSE(LFontFileInfo::GetRecord(LFontFileInfo::GetRecordCount()));

    // The full text is compared, source path and line number included, so the exception must go on
    // reporting exactly these.
    const char* kNoFile = "Runtime Error : VX::LFontFileInfo::GetFileID : "
                          "Renderer\\FontRenderer\\FontFileInfo : Line 464";
    // Neither the requested face nor the system face has a file now, so there is nothing left to
    // fall back to and GetFileID throws.
    m_app->SetSystemFont(u"Nowhere Either", 9, 0);
    EXPECT_EQ(test::MessageOf([] { PathOfFont(u"Nowhere", 0); }), kNoFile);
    // "System Face" does have a file, but with the failure code set it is no use as a fallback,
    // and the error is the same.
    m_app->SetSystemFont(u"System Face", 9, 0, E_FAIL);
    EXPECT_EQ(test::MessageOf([] { PathOfFont(u"Nowhere", 0); }), kNoFile);
}

TEST_F(FontFileInfoTest, AScanFailsWithoutVersionOrFolderAndLeavesNothing) {
    Write("face.ttf", BuildFontFile(FontSpec::Face(u"Face", u"Regular")));
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    ASSERT_EQ(LFontFileInfo::GetRecordCount(), 1u);
    {
        // Either form of the version record is enough.
        plat::ScopedUserFault fault("GetVersionExW", u"OSVERSIONINFOEXW",
                                    plat::FaultPlan::Always());
        EXPECT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
        // Still one record after a second scan: a scan replaces the list and does not add to it.
        EXPECT_EQ(LFontFileInfo::GetRecordCount(), 1u);
    }
    {
        // Now the call fails for both forms of the record. The scan reports failure and also drops
        // the records of the earlier successful scan.
        plat::ScopedUserFault fault("GetVersionExW", plat::FaultPlan::Always());
        EXPECT_EQ(LFontFileInfo::ScanFontsFolder(), E_FAIL);
        EXPECT_EQ(LFontFileInfo::GetRecordCount(), 0u);
    }
    // Fills the list again, so that the count of 0 further down shows the failed scan emptied it.
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    plat::SetShellFolder(CSIDL_FONTS, (m_folder / "missing").string());
    EXPECT_EQ(LFontFileInfo::ScanFontsFolder(), E_FAIL);
    EXPECT_EQ(LFontFileInfo::GetRecordCount(), 0u);
}

TEST_F(FontFileInfoTest, MalformedFilesAreSkippedAndTheRestIsScanned) {
    auto face = [](const char16_t* family) { return FontSpec::Face(family, u"Regular"); };
    // Intact here; only its first 11 and first 20 bytes are written below.
    std::vector<uint8_t> valid = BuildFontFile(face(u"Bad Header"));
    std::vector<uint8_t> manyTables = BuildFontFile(
        FontSpec{{FontName::Windows(1, u"Bad Tables"), FontName::Windows(2, u"Regular")},
                 {"OS/2", "cmap", "head"},
                 false});
    // Bytes 4 and 5 of the font header hold the table count.
    manyTables[4] = manyTables[5] = 0xFF; // 65535 tables, three written
    std::vector<uint8_t> nameOutside = BuildFontFile(face(u"Bad Name Offset"));
    // The header takes 12 bytes and the first table record follows, with its offset field 8 bytes
    // in. The value put there lies one byte beyond the end of the file.
    test::font_bytes::Patch32(nameOutside, 12 + 8, static_cast<uint32_t>(nameOutside.size()) + 1);
    std::vector<uint8_t> nameTooLong = BuildFontFile(face(u"Bad Name Length"));
    // The length field is 12 bytes into the record. Added to an offset in 32 bits this value
    // wraps: 100 + 0xFFFFFFF0 gives 84, which would pass a plain check against the file size.
    test::font_bytes::Patch32(nameTooLong, 12 + 12, 0xFFFFFFF0);
    FontSpec stringOutside = face(u"Bad String Offset");
    stringOutside.names[0].offset = 0xFFF0;
    FontSpec stringTooLong = face(u"Bad String Length");
    stringTooLong.names[0].length = 0xFFF0;
    FontSpec stringPastTable = face(u"Bad String End");
    // Only the second name is damaged, claiming two bytes more than it has. The first is sound,
    // yet the family must not appear: a readable family name is not enough by itself.
    stringPastTable.names[1].length =
        static_cast<uint16_t>(stringPastTable.names[1].bytes.size() + 2);
    std::vector<uint8_t> hugeCollection = BuildCollection({face(u"Bad Count")});
    // The font count is at byte 8. At four bytes an offset, 0x80000000 of them come to 0 in 32
    // bits, and as a signed number the count is negative.
    test::font_bytes::Patch32(hugeCollection, 8, 0x80000000);
    std::vector<uint8_t> shortCollection = BuildCollection({face(u"Bad Short")});
    // Ends after the 12-byte collection header and half of the first font's four-byte offset.
    shortCollection.resize(14);
    // One font's offset past the end, the other one fine.
    std::vector<uint8_t> halfCollection =
        BuildCollection({face(u"Bad Offset"), face(u"Good In Collection")});
    // Offset equal to the file size, the first position past the end. The second font keeps its
    // offset and must still be found, so a bad font is skipped without giving up its collection.
    test::font_bytes::Patch32(halfCollection, 12, static_cast<uint32_t>(halfCollection.size()));
    std::vector<uint8_t> negativeOffset = BuildCollection({face(u"Bad Far Offset")});
    // Read as a signed number this offset is -16, a position before the start of the file.
    test::font_bytes::Patch32(negativeOffset, 12, 0xFFFFFFF0);

    Write("empty.ttf", {});
    // One byte short of the 12-byte font header.
    Write("header.ttf", std::vector<uint8_t>(valid.begin(), valid.begin() + 11));
    // A complete header, but the first 16-byte table record breaks off after 8 bytes.
    Write("offsets.ttf", std::vector<uint8_t>(valid.begin(), valid.begin() + 20));
    Write("tables.ttf", manyTables);
    Write("name-offset.ttf", nameOutside);
    Write("name-length.ttf", nameTooLong);
    Write("string-offset.ttf", BuildFontFile(stringOutside));
    Write("string-length.ttf", BuildFontFile(stringTooLong));
    Write("string-end.ttf", BuildFontFile(stringPastTable));
    Write("huge.ttc", hugeCollection);
    Write("short.ttc", shortCollection);
    Write("half.ttc", halfCollection);
    Write("far.ttc", negativeOffset);
    Write("good.ttf", BuildFontFile(face(u"Good")));
    // Sorts behind all the malformed files, so its family turns up only if none of them ended the
    // scan.
    Write("zz-good.ttc", BuildCollection({face(u"Good After")}, 2));
    fs::create_directory(m_folder / "folder.ttf");

    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    auto families = Families();
    // Damaged files do not make the scan itself fail; they just add no family, and the three sound
    // fonts remain.
    EXPECT_EQ(families.size(), 3u);
    EXPECT_EQ(families[u"Good"][0], PathOf("good.ttf"));
    EXPECT_EQ(families[u"Good In Collection"][0], PathOf("half.ttc"));
    EXPECT_EQ(families[u"Good After"][0], PathOf("zz-good.ttc"));
}

TEST(FontFileInfoDejaVuTest, TheDejaVuFilesResolveAndArialTakesTheSystemFont) {
    plat::SetShellFolder(CSIDL_FONTS, "");
    RCPtr<TestFrameworkApp> app = TestFrameworkApp::Create();
    ASSERT_EQ(LFontFileInfo::ScanFontsFolder(), S_OK);
    // Keeps only the file name, so the expectations do not depend on where the fonts folder is.
    auto fileOf = [](const char16_t* face, LONG style) {
        std::u16string path = LFontFileInfo::GetFilePath(
                                  LFontFileInfo::GetFileID(FindOrCreateFont(face, 9.0f, style)))
                                  .c_str();
        return path.substr(path.find_last_of(u'\\') + 1);
    };
    EXPECT_EQ(fileOf(u"DejaVu Sans", 0), u"DejaVuSans.ttf");
    EXPECT_EQ(fileOf(u"DejaVu Sans", 1), u"DejaVuSans-Bold.ttf");
    EXPECT_EQ(fileOf(u"DejaVu Serif", 3), u"DejaVuSerif-BoldItalic.ttf");
    app->SetSystemFont(u"DejaVu Sans", 9, 0);
    // Holds as long as the fonts folder has no Arial of its own; the face then resolves through
    // the system font set above.
    EXPECT_EQ(fileOf(u"Arial", 0), u"DejaVuSans.ttf");
    // There is no fixture to do it here, and the static list would otherwise carry these records
    // into later tests.
    LFontFileInfo::ClearFontFiles();
    EXPECT_EQ(LFontFileInfo::GetRecordCount(), 0u);
}

} // namespace
} // namespace VX
