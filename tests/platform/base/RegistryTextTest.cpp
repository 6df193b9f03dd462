/*
 * Checks the text form of the registry at three levels: converting a store to text and back,
 * saving and loading that text as a file, and the store a process keeps for itself and saves at
 * exit. The first two compare a store with its reloaded copy, or check that a failed load leaves
 * the target unchanged. The process tests run their scenarios in child processes that end with
 * std::exit, while the parent checks the exit code, the error output and what is left on disk.
 */
#include "platform/base/RegistryText.h"
#include "platform/base/RegistryData.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat;

namespace {

std::vector<BYTE> Bytes(std::initializer_list<int> b) {
    std::vector<BYTE> out;
    for (int x : b)
        out.push_back(static_cast<BYTE>(x));
    return out;
}

// Every value of every key, as comparable data.
std::vector<std::pair<std::u16string, std::vector<RegistryValue>>>
Contents(const RegistryStore& s) {
    std::vector<std::pair<std::u16string, std::vector<RegistryValue>>> out;
    for (auto& key : s.Dump())
        out.emplace_back(key.path, key.values);
    return out;
}

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that can't be
// opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A store with every value type, in canonical and in odd forms, and awkward names.
void SeedEverything(RegistryStore& store) {
    // The Raw entries hold bytes that don't fit their type's normal form, such as a REG_SZ without
    // a terminator or a 3-byte REG_DWORD, so a save that wrote them as plain text or numbers would
    // lose something. The name with a NUL gives its length, 13, because the literal would
    // otherwise end after Name.
    RegistrySeed(store)
        .Key(u"HKLM\\SOFTWARE\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}")
        .String(u"SoftwarePath", u"C:\\Program Files\\Ostrum")
        .String(u"", u"default")
        .String(u"Quotes \"and\" \\ escapes\n\t\r", u"line1\nline2 \"q\" \\ \x7f \x01")
        .String(u"Unicode", u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F3B5")
        .String(u"Empty", u"")
        .ExpandString(u"Expand", u"%SystemRoot%\\x")
        .MultiString(u"Multi", {u"one", u"two", u"three"})
        .MultiString(u"EmptyMulti", {})
        .Dword(u"Dword", 0xDEADBEEF)
        .Qword(u"Qword", 0x0123456789ABCDEFULL)
        .Binary(u"Binary", Bytes({0, 1, 0x7F, 0x80, 0xFF}))
        .Binary(u"EmptyBinary", {})
        .Raw(u"None", REG_NONE, {})
        .Raw(u"NoneWithData", REG_NONE, Bytes({1, 2}))
        .Raw(u"SzNoTerminator", REG_SZ, Bytes({'a', 0, 'b', 0}))
        .Raw(u"SzOddSize", REG_SZ, Bytes({'a', 0, 0}))
        .Raw(u"SzEmbeddedNul", REG_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}))
        .Raw(u"SzLoneSurrogate", REG_SZ, Bytes({0x00, 0xD8, 'x', 0, 0, 0}))
        .Raw(u"MultiNoEnd", REG_MULTI_SZ, Bytes({'a', 0, 0, 0}))
        .Raw(u"ShortDword", REG_DWORD, Bytes({1, 2, 3}))
        .Raw(u"LongQword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}))
        .Raw(u"BigEndian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 1}))
        .Raw(u"HugeType", 0xFFFFFFFF, Bytes({0xAA}))
        .Raw(std::u16string(u"Name\0with NUL", 13), REG_DWORD, RegDwordData(7))
        .Raw(u"\xD800 lone", REG_DWORD, RegDwordData(8));
    RegistrySeed(store)
        .Key(u"HKLM\\SOFTWARE\\Ostrum\\Audio\\Drivers\\{3C8C7FCA}", RegistryView::Wow64_32)
        .String(u"DriverName", u"32");
    RegistrySeed(store).Key(u"HKCU\\Software\\Veltro\\Empty key");
    // A percent sign starts an escape in a key path and brackets enclose the section header, so
    // this name tests both, along with a control character and a lone surrogate. The key has no
    // values and must survive as a bare section.
    RegistrySeed(store).Key(u"HKCU\\Software\\Odd % [name] \x01 \xDC00 \u00E9");
    RegistrySeed(store).Key(u"HKLM").Dword(u"AtTheRoot", 1);
}

} // namespace

TEST(RegistryTextTest, SaveAndReloadKeepEveryValueByteForByte) {
    RegistryStore store;
    SeedEverything(store);
    std::string text = RegistryToText(store);

    RegistryStore reloaded;
    RegistryTextError error;
    ASSERT_TRUE(RegistryFromText(text, reloaded, error)) << error.ToString() << "\n" << text;
    EXPECT_EQ(Contents(reloaded), Contents(store));
    // Equal text after a reload means that repeated saves don't drift in order, spelling or
    // escaping.
    EXPECT_EQ(RegistryToText(reloaded), text) << "a second save is identical";
}

TEST(RegistryTextTest, TheTextIsReadableWithOneKeyPerSectionAndOneValuePerLine) {
    RegistryStore store;
    RegistrySeed(store)
        .Key(u"HKLM\\SOFTWARE\\Ostrum")
        .String(u"SoftwarePath", u"C:\\Ostrum")
        .Dword(u"Count", 10)
        .Binary(u"WP", Bytes({1, 0xAB}))
        .MultiString(u"List", {u"a", u"b"})
        .Raw(u"Odd", REG_SZ, Bytes({'a', 0}));
    RegistrySeed(store).Key(u"HKCU\\Software\\X");
    // The bare SOFTWARE key isn't listed because it belongs to a new store, while the user's
    // Software gets a section though it's empty, as it was created on the way to X. HKCU is
    // written as its real place below HKEY_USERS. Numbers are written high digit first (10 is
    // 0000000a), but hex(1) lists the bytes in stored order, here 61 00 for an a that lacks its
    // terminator.
    EXPECT_EQ(RegistryToText(store), "registry 1\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrum]\n"
                                     "\"SoftwarePath\"=sz:\"C:\\\\Ostrum\"\n"
                                     "\"Count\"=dword:0000000a\n"
                                     "\"WP\"=binary:01ab\n"
                                     "\"List\"=multi_sz:\"a\",\"b\"\n"
                                     "\"Odd\"=hex(1):6100\n"
                                     "[HKEY_USERS\\S-1-5-21-1004336348-1177238915-682003330-1001\\"
                                     "Software]\n"
                                     "[HKEY_USERS\\S-1-5-21-1004336348-1177238915-682003330-1001\\"
                                     "Software\\X]\n"
                                     "end\n");
}

TEST(RegistryTextTest, HandWrittenTextIsAcceptedWithCommentsBlankLinesAndCrLf) {
    RegistryStore store;
    RegistryTextError error;
    ASSERT_TRUE(RegistryFromText("registry 1\r\n"
                                 "; the installer's keys\r\n"
                                 "\r\n"
                                 "[HKLM\\Software\\A]   \r\n"
                                 "\"Q\"=qword:0000000100000002\r\n"
                                 "@=expand_sz:\"x\"\r\n"
                                 "\"Raw\"=hex(4):0A000000\r\n"
                                 "end\r\n"
                                 "\r\n",
                                 store, error))
        << error.ToString();
    RegKey key;
    ASSERT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\A", RegistryView::Native, key),
              RegResult::Ok);
    RegistryValue v;
    ASSERT_EQ(store.QueryValue(key, u"q", v), RegResult::Ok);
    EXPECT_EQ(v.data, RegQwordData(0x100000002ULL));
    // The @ line sets the default value, whose name is empty.
    ASSERT_EQ(store.QueryValue(key, u"", v), RegResult::Ok);
    EXPECT_EQ(v.type, REG_EXPAND_SZ);
    ASSERT_EQ(store.QueryValue(key, u"Raw", v), RegResult::Ok);
    // The 4 in hex(4) is the number of REG_DWORD, and the bytes 0A 00 00 00 are low byte first, so
    // this is the same value as dword:0000000a.
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.data, RegDwordData(10));
}

TEST(RegistryTextTest, BadOrCutTextIsReportedByLineAndLeavesTheStoreAsItWas) {
    const std::string head = "registry 1\n[HKLM\\SOFTWARE\\A]\n";
    struct Case {
        std::string text;
        size_t line;
        std::string says;
    } cases[] = {
        {"", 0, "empty"},
        {"registry 2\nend\n", 1, "first line"},
        {head + "\"v\"=dword:00000001\n", 4, "cut short"},
        {head + "\"v\"=sz:\"abc", 3, "closing"},
        {head + "\"v\"=dword:0001\nend\n", 3, "8 hex digits"},
        {head + "\"v\"=qword:00000001\nend\n", 3, "16 hex digits"},
        {head + "\"v\"=binary:abc\nend\n", 3, "odd number"},
        {head + "\"v\"=binary:zz\nend\n", 3, "bad hex"},
        {head + "\"v\"=float:1\nend\n", 3, "unknown value type"},
        {head + "\"v\"=hex(x):00\nend\n", 3, "type number"},
        {head + "\"v\"=hex(4294967296):00\nend\n", 3, "type number"},
        {head + "\"v\"=sz:\"a\\q\"\nend\n", 3, "unknown escape"},
        {head + "\"v\"=sz:\"\\u12\"\nend\n", 3, "4 hex digits"},
        {head + "\"v\"=sz:\"a\" tail\nend\n", 3, "after the closing"},
        {head + "\"v\"=sz:\"\xC3\x28\"\nend\n", 3, "UTF-8"},
        {head + "\"v\"=multi_sz:\"a\",\nend\n", 3, "missing after ','"},
        {head + "\"v\"=multi_sz:\"a\"\"b\"\nend\n", 3, "','"},
        {head + "\"v\"=multi_sz:\"\"\nend\n", 3, "empty text"},
        {head + "\"v\"=dword:00000001\n\"V\"=dword:00000002\nend\n", 4, "twice"},
        {head + "\"v\" dword:00000001\nend\n", 3, "'='"},
        {head + "\"v\"=dword\nend\n", 3, "<type>:"},
        {head + "garbage\nend\n", 3, "neither"},
        {"registry 1\n\"v\"=dword:00000001\nend\n", 2, "before the first key"},
        {"registry 1\n[HKEY_NOWHERE\\A]\nend\n", 2, "bad key path"},
        {"registry 1\n[HKLM\\A\\\\B]\nend\n", 2, "bad key path"},
        {"registry 1\n[HKLM\\A%00]\nend\n", 2, "4 hex digits"},
        {"registry 1\n[HKLM\\A\n", 2, "[path]"},
        {head + "end\n[HKLM\\B]\n", 4, "after \"end\""},
    };
    // One store serves all the cases, so a partial load in any of them would show up in the
    // comparison with the text taken before.
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\Kept").Dword(u"v", 42);
    const std::string before = RegistryToText(store);
    for (const auto& c : cases) {
        RegistryTextError error;
        EXPECT_FALSE(RegistryFromText(c.text, store, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.ToString();
        EXPECT_NE(error.message.find(c.says), std::string::npos)
            << c.text << " -> " << error.message;
        EXPECT_EQ(RegistryToText(store), before);
    }
}

TEST(RegistryTextTest, LoadingReplacesTheContentAndDetachesHeldKeys) {
    RegistryStore store;
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\Old").Dword(u"v", 1);
    RegKey old;
    ASSERT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Old", RegistryView::Native, old),
              RegResult::Ok);
    RegistryTextError error;
    ASSERT_TRUE(RegistryFromText("registry 1\n[HKLM\\SOFTWARE\\New]\nend\n", store, error));
    RegistryValue v;
    EXPECT_EQ(store.QueryValue(old, u"v", v), RegResult::KeyDeleted);
    RegKey key;
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Old", RegistryView::Native, key),
              RegResult::NotFound);
    EXPECT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\New", RegistryView::Native, key),
              RegResult::Ok);
}

TEST(RegistryTextTest, FilesSaveIntoNewFoldersAndLoadBackOrSayWhyNot) {
    auto dir = std::filesystem::temp_directory_path() /
               ("vx_registry_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // Neither folder exists at this point, so saving has to create both.
    const std::string path = (dir / "sub" / "Registry.txt").string();
    RegistryStore store;
    SeedEverything(store);
    std::string error;
    ASSERT_TRUE(SaveRegistryFile(path, store, error)) << error;
    EXPECT_EQ(ReadFile(path), RegistryToText(store));

    RegistryStore loaded;
    RegistryTextError loadError;
    ASSERT_TRUE(LoadRegistryFile(path, loaded, loadError)) << loadError.ToString();
    EXPECT_EQ(Contents(loaded), Contents(store));

    // A file cut in the middle of a line names itself and the line.
    std::string text = ReadFile(path);
    // The temporary stream closes at the end of this statement, so the cut file is fully on disk
    // before it's loaded. Half the text has no end line and can't pass as complete.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
    EXPECT_FALSE(LoadRegistryFile(path, loaded, loadError));
    EXPECT_NE(loadError.message.find(path), std::string::npos);
    EXPECT_GT(loadError.line, 0u);
    EXPECT_EQ(Contents(loaded), Contents(store));

    EXPECT_FALSE(LoadRegistryFile((dir / "missing.txt").string(), loaded, loadError));
    // The file couldn't be read at all, so there's no line to name.
    EXPECT_EQ(loadError.line, 0u);
    std::filesystem::remove_all(dir);
}

// The process's store is set up once per process, so each scenario runs in a fresh process (a
// death-test child that runs the test again from its start). The parent names the file through
// VX_REGISTRY_FILE, which the child inherits.
class ProcessRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This style starts the test program afresh for each EXPECT_EXIT and runs the test from
        // SetUp on, so a child also repeats the parent's lines that come before its own block.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* inherited = std::getenv("VX_REGISTRY_FILE");
        // A child finds the name its parent set and returns here. Going on would give it a folder
        // of its own, named by its own process id, and it would miss the file that the parent and
        // earlier children use. An empty name counts as unset, which is how TearDown leaves it.
        if (inherited && *inherited) {
            file_ = inherited;
            return;
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("vx_process_registry_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = (dir_ / "Registry.txt").string();
        setenv("VX_REGISTRY_FILE", file_.c_str(), 1);
    }
    void TearDown() override {
        setenv("VX_REGISTRY_FILE", "", 1);
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::string file_;
};

TEST_F(ProcessRegistryTest, ChangesReachTheFileAtExitAndTheNextProcessLoadsThem) {
    // std::exit, not a return, ends the child, so the save at exit runs. Exit code 0 also confirms
    // that the process uses the file named in the environment.
    EXPECT_EXIT(
        {
            RegistrySeed(ProcessRegistry()).Key(u"HKCU\\Software\\P").Dword(u"WP", 44);
            std::exit(ProcessRegistryFile() == file_ ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(std::filesystem::exists(file_));
    EXPECT_NE(ReadFile(file_).find("\"WP\"=dword:0000002c"), std::string::npos);

    // A second child starts with no memory of the first, so the value 44 can reach it just through
    // the file.
    EXPECT_EXIT(
        {
            RegKey key;
            RegistryValue v;
            bool ok = ProcessRegistry().OpenKey(nullptr, u"HKCU\\Software\\P", RegistryView::Native,
                                                key) == RegResult::Ok &&
                      ProcessRegistry().QueryValue(key, u"WP", v) == RegResult::Ok &&
                      v.data == RegDwordData(44);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessRegistryTest, ABadFileIsReportedAndLeftUntouched) {
    const std::string bad = "registry 1\n[HKLM\\SOFTWARE\\A]\n\"v\"=dword:1\nend\n";
    // The child repeats this write before it first touches its registry, which puts the same bytes
    // back.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bad;
    // An empty file name means that the store lives in memory and nothing is written at exit, so
    // the key B added here must not replace the bad file. The pattern is matched against the
    // child's error output.
    EXPECT_EXIT(
        {
            RegistrySeed(ProcessRegistry()).Key(u"HKLM\\SOFTWARE\\B").Dword(u"v", 1);
            std::exit(ProcessRegistryFile().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "line 3: .*8 hex digits");
    EXPECT_EQ(ReadFile(file_), bad);
}

// A file created empty to hold the registry is an empty registry, and the run's changes reach it.
TEST_F(ProcessRegistryTest, AZeroByteFileIsAnEmptyRegistrySavedAtExit) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc).flush();
    ASSERT_EQ(std::filesystem::file_size(file_), 0u);
    // Unlike RegistryFromText, which reports an empty text as an error, a process takes a
    // zero-byte file as a valid start. The pattern ^$ demands that nothing is printed. The lookup
    // comes before the seeding, as it would find the new key afterwards.
    EXPECT_EXIT(
        {
            RegKey key;
            const bool empty =
                ProcessRegistry().OpenKey(nullptr, u"HKCU\\Software\\P", RegistryView::Native,
                                          key) != RegResult::Ok;
            RegistrySeed(ProcessRegistry()).Key(u"HKCU\\Software\\P").Dword(u"WP", 44);
            std::exit(empty && ProcessRegistryFile() == file_ ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
    EXPECT_NE(ReadFile(file_).find("\"WP\"=dword:0000002c"), std::string::npos);
}

// A folder named as the file is reported as a folder; the run goes on in memory and the folder
// is left as it was.
TEST_F(ProcessRegistryTest, AFolderGivenAsTheFileIsReportedAsAFolder) {
    std::filesystem::create_directories(file_);
    // The anchors make this message the whole error output, so a second complaint, for instance
    // about a save at exit, would fail the test.
    EXPECT_EXIT(
        {
            RegistrySeed(ProcessRegistry()).Key(u"HKLM\\SOFTWARE\\B").Dword(u"v", 1);
            std::exit(ProcessRegistryFile().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^registry: " + file_ +
            ": is a folder, not a file; starting empty, the file is left "
            "untouched\n$");
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

TEST_F(ProcessRegistryTest, ResetGivesAFreshStoreInMemoryOnly) {
    // The reset comes before the first use of the store, so the file named in the environment is
    // dropped. Flushing still succeeds with no file to write to.
    EXPECT_EXIT(
        {
            ResetProcessRegistry();
            RegistrySeed(ProcessRegistry()).Key(u"HKLM\\SOFTWARE\\T").Dword(u"v", 1);
            std::exit(FlushProcessRegistry() && ProcessRegistryFile().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(file_));
}
