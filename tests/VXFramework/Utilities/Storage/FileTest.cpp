/*
 * Exercises a file class and its path helpers against a drive that a fixture maps to a host
 * folder. Code under test sees Windows paths such as C:\data\a.bin, while the tests create and
 * inspect the same files through the fixture's root_ with the standard library, so results are not
 * judged by the class itself. Failures are checked by comparing the complete exception text, which
 * names the operation and a fixed number for the place that threw. Most tests run a sequence on
 * one open file, where each step depends on the position or content the last one left.
 */
#include "VXFramework/Utilities/Storage/VXFile.h"

#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/platform/win32/DriveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace VX;
using VX::test::MessageOf;

namespace {

using WString = StringT<WCHAR, char>;

// Builds the expected exception text. The line argument is part of the message contract and tells
// apart throws within one operation, such as 598 for a read-only file and 607 for a failed seek,
// both in Write.
std::string Message(const char* detail, const char* operation, int line) {
    return std::string("Runtime Error : ") + detail + " : VX::File::" + operation +
           " : Utilities\\Storage\\VXFile : Line " + std::to_string(line);
}

std::string Narrow(const WString& text) {
    return text.ToNarrow().c_str();
}

// Sorting makes the comparison independent of the order in which the folder is enumerated.
std::vector<std::string> Sorted(const StringArrayT<WCHAR, char>& list) {
    std::vector<std::string> out;
    for (ULONG i = 0; i < list.GetCount(); ++i)
        out.push_back(Narrow(list.GetAt(i)));
    std::sort(out.begin(), out.end());
    return out;
}

// Adds host-side views of the mapped drive, with paths relative to root_ and forward slashes.
class FileTest : public DriveFixture {
protected:
    // Reads the bytes in binary mode without going through File. A file that cannot be opened
    // gives an empty string, so a test that expects emptiness should also check OnDisk.
    std::string Content(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool OnDisk(const std::string& relative) { return std::filesystem::exists(root_ / relative); }
};

} // namespace

TEST_F(FileTest, OpensFolderBackslashNameEvenWhenTheFolderEndsInABackslash) {
    MakeFile("data/a.bin", "0123456789");
    for (const char* folder : {"C:\\data", "C:\\data\\", "C:/data"}) {
        File file(WString(folder), WString("a.bin"), File::kRead);
        EXPECT_TRUE(file.IsOpen()) << folder;
        EXPECT_EQ(file.GetLength(), 10u) << folder;
    }
    // The complete path may also be given as the folder, with an empty name.
    File whole(WString("C:\\data\\a.bin"), WString(), File::kRead);
    char buffer[4] = {};
    EXPECT_EQ(whole.Read(buffer, 4, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");

    // Open on an open file changes nothing, even for another name.
    MakeFile("data/b.bin", "bbbb");
    // The return value 1 reports success although b.bin was not opened; the length is still the 10
    // bytes of a.bin and not the 4 of b.bin. Switching files takes a Close first.
    EXPECT_EQ(whole.Open(WString("C:\\data"), WString("b.bin"), File::kRead), 1);
    EXPECT_EQ(whole.GetLength(), 10u);
}

TEST_F(FileTest, OpenFailuresThrowAndLeaveNothingOpen) {
    MakeFile("data/a.bin", "abc");
    // The constructor itself opens, so the exception comes out of the declaration and no object is
    // left to close.
    EXPECT_EQ(MessageOf([] { File f(WString(), WString(), File::kRead); }),
              Message("invalid pathname", "Open", 294));
    EXPECT_EQ(MessageOf([] { File f(WString("C:\\data"), WString("missing.bin"), File::kRead); }),
              Message("open", "Open", 422));
    EXPECT_EQ(MessageOf([] { File f(WString("C:\\data"), WString(), File::kRead); }),
              Message("open", "Open", 422))
        << "a folder is no file";
    EXPECT_EQ(MessageOf([] {
                  File f(WString("C:\\data"), WString("a.bin"),
                         File::kWritable | File::kCreate | File::kMustNotExist);
              }),
              Message("open", "Open", 422))
        << "an exclusive create of an existing file";
    EXPECT_EQ(Content("data/a.bin"), "abc");

    {
        // The inner block closes both files before their content is read back from the host side.
        File created(WString("C:\\data"), WString("new.bin"),
                     File::kWritable | File::kCreate | File::kMustNotExist);
        EXPECT_EQ(created.Write("xy", 2, -1), 2);
        // Without kMustNotExist, kCreate does not truncate: the three bytes of a.bin survive.
        File reopened(WString("C:\\data"), WString("a.bin"), File::kWritable | File::kCreate);
        EXPECT_EQ(reopened.GetLength(), 3u) << "create opens an existing file as it is";
    }
    EXPECT_EQ(Content("data/new.bin"), "xy");
}

TEST_F(FileTest, WritesNeedTheWritableFlagAndGoWhereAsked) {
    MakeFile("w.bin", "0123456789");
    File readOnly(WString("C:\\w.bin"), WString(), File::kRead);
    // The text is spelled out in full here, while the next check gets the same text from Message,
    // so the helper is itself held against a literal.
    EXPECT_EQ(MessageOf([&] { readOnly.Write("XX", 2, 0); }),
              "Runtime Error : file is read only : VX::File::Write : Utilities\\Storage\\VXFile : "
              "Line 598");
    EXPECT_EQ(MessageOf([&] { readOnly.Write("XX", 2, -1); }),
              Message("file is read only", "Write", 598));
    EXPECT_EQ(Content("w.bin"), "0123456789") << "nothing written";

    File writable(WString("C:\\w.bin"), WString(), File::kRead | File::kWritable);
    // Traced on "0123456789": AB at 2 gives 01AB456789 and leaves the position at 4, C goes there
    // and gives 01ABC56789, and Z at 12 extends the file to 13 bytes with zeros at 10 and 11.
    EXPECT_EQ(writable.Write("AB", 2, 2), 2);
    EXPECT_EQ(writable.Write("C", 1, -1), 1) << "-1 goes on where the last write ended";
    EXPECT_EQ(writable.Write("Z", 1, 12), 1) << "past the end: the gap is zeros";
    // Only -1 means the current position; another negative offset is passed on as a position and
    // the seek fails.
    EXPECT_EQ(MessageOf([&] { writable.Write("Q", 1, -2); }), Message("lseek", "Write", 607));
    EXPECT_EQ(writable.GetLength(), 13u);
    writable.Close();
    // The length 13 is given explicitly because the text contains zero bytes, where a plain
    // literal would end.
    EXPECT_EQ(Content("w.bin"), std::string("01ABC56789\0\0Z", 13));
}

TEST_F(FileTest, ReadsContinueAtMinusOneAndFailAtBadPositions) {
    MakeFile("r.bin", "abcdefgh");
    File file(WString("C:\\r.bin"), WString(), File::kRead);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3, 0), 3);
    EXPECT_EQ(file.Read(buffer + 3, 3, -1), 3);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // Six of the eight bytes have been read, so 2 remain. A short count, and then 0, signals the
    // end; no exception is thrown.
    EXPECT_EQ(file.Read(buffer, 8, -1), 2) << "fewer at the end";
    EXPECT_EQ(file.Read(buffer, 8, -1), 0);
    EXPECT_EQ(file.Read(buffer, 8, 100), 0) << "beyond the end";
    EXPECT_EQ(MessageOf([&] { file.Read(buffer, 1, -2); }),
              "Runtime Error : lseek : VX::File::Read : Utilities\\Storage\\VXFile : Line 476");

    // The rows run in order on one file and relative seeks build on earlier ones: 2 from the
    // start, then 3 further is 5, then one before the end of 8 is 7. The last two fail, on a
    // negative position and on an unknown origin.
    struct Case {
        LONG offset;
        int origin;
        LONG result;
    } seeks[] = {{2, 0, 2}, {3, 1, 5}, {-1, 2, 7}, {-9, 0, -1}, {0, 3, -1}};
    for (const auto& c : seeks)
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result) << c.offset << "," << c.origin;
    EXPECT_EQ(file.Read(buffer, 1, -1), 1) << "a failed seek left the position";
    EXPECT_EQ(buffer[0], 'h');

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // On a closed file Seek reports -1, while Read and GetLength throw. Read fails with "read" and
    // not "lseek", since an offset of -1 skips the seek.
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(MessageOf([&] { file.Read(buffer, 1, -1); }), Message("read", "Read", 503));
    EXPECT_EQ(
        MessageOf([&] { file.GetLength(); }),
        "Runtime Error : fstat : VX::File::GetLength : Utilities\\Storage\\VXFile : Line 113");
}

TEST_F(FileTest, ASharedDescriptorIsClosedAndDeletedByItsLastFile) {
    // Held by pointer so that the last owner can be destroyed at a chosen moment by reset.
    auto first = std::make_unique<File>(WString("C:\\temp.bin"), WString(),
                                        File::kWritable | File::kCreate | File::kDeleteOnClose);
    first->Write("data", 4, 0);
    {
        // The copy shares the descriptor. Close on one of two owners returns 0 but only the last
        // owner to go really closes the file, and kDeleteOnClose takes effect then.
        File second(*first);
        EXPECT_EQ(first->Close(), 0);
        EXPECT_TRUE(first->IsOpen()) << "shared: the first close changes nothing";
        EXPECT_TRUE(OnDisk("temp.bin"));
        char buffer[4];
        EXPECT_EQ(second.Read(buffer, 4, 0), 4);
    }
    EXPECT_TRUE(OnDisk("temp.bin")) << "the copy was not the last";
    first.reset();
    EXPECT_FALSE(OnDisk("temp.bin")) << "gone with the last File";

    // Without the flag the file stays.
    { File kept(WString("C:\\kept.bin"), WString(), File::kWritable | File::kCreate); }
    EXPECT_TRUE(OnDisk("kept.bin"));
}

TEST_F(FileTest, EnsureFolderExistsAndCreateFolderPath) {
    MakeFile("file.txt", "x");
    std::filesystem::create_directories(root_ / "existing");
    // S_FALSE means the folder was already there, S_OK that it was created with all missing
    // parents. Forward slashes and a trailing separator are accepted; a file in the way, whether
    // last or in the middle, gives E_FAIL.
    struct Case {
        const char* path;
        HRESULT result;
        const char* made; // folder that exists afterwards, or null
    } cases[] = {
        {"C:\\existing", S_FALSE, "existing"},    {"C:\\file.txt", E_FAIL, nullptr},
        {"C:\\a\\b\\c", S_OK, "a/b/c"},           {"C:/d/e/", S_OK, "d/e"},
        {"C:\\file.txt\\below", E_FAIL, nullptr}, {"", E_FAIL, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnsureFolderExists(WString(c.path)), c.result) << c.path;
        if (c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(root_ / c.made)) << c.path;
        }
    }

    // Only the part before the last separator is created. A bare file name therefore needs no
    // folder and succeeds, while a file in the middle of the path makes the call fail.
    EXPECT_TRUE(CreateFolderPath(WString("C:\\f\\g\\font.ttf"), true));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "f/g"));
    EXPECT_FALSE(OnDisk("f/g/font.ttf")) << "the file's own name is no folder";
    EXPECT_TRUE(CreateFolderPath(WString("font.ttf"), true)) << "no separator";
    EXPECT_FALSE(CreateFolderPath(WString("C:\\file.txt\\x\\y.ttf"), true));

    EXPECT_TRUE(FileExists(WString("C:\\file.txt")));
    // A folder does not count as an existing file.
    EXPECT_FALSE(FileExists(WString("C:\\existing")));
    EXPECT_FALSE(FileExists(WString("C:\\nothing.txt")));
    EXPECT_FALSE(FileExists(WString()));
}

TEST_F(FileTest, ListFilesInFolderMatchesThePatternAndSkipsFolders) {
    for (const char* name :
         {"fonts/Arial.TTF", "fonts/dejavu.ttf", "fonts/readme.txt", "fonts/sub.ttf/inner.ttf"})
        MakeFile(name);
    // The list starts with a leftover item to show that a call replaces the content and does not
    // append.
    StringArrayT<WCHAR, char> list;
    list.AppendItem(WString("stale"));
    // Matching ignores case, so Arial.TTF is found. The folder sub.ttf fits the pattern too but is
    // skipped, and the file inside it is not listed.
    EXPECT_EQ(ListFilesInFolder(WString("C:\\fonts"), WString("*.ttf"), list), 2);
    EXPECT_EQ(Sorted(list),
              (std::vector<std::string>{"C:\\fonts\\Arial.TTF", "C:\\fonts\\dejavu.ttf"}));
    EXPECT_EQ(ListFilesInFolder(WString("C:\\fonts"), WString("*.*"), list), 3);
    EXPECT_EQ(ListFilesInFolder(WString("C:\\fonts"), WString("*.otf"), list), 0);
    EXPECT_EQ(list.GetCount(), 0u);

    for (const char* notAFolder : {"C:\\fonts\\readme.txt", "C:\\missing", ""}) {
        // Added again in each round, because the call must empty the list even when it fails.
        list.AppendItem(WString("stale"));
        EXPECT_EQ(ListFilesInFolder(WString(notAFolder), WString("*.*"), list), E_NOTIMPL)
            << notAFolder;
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

TEST_F(FileTest, MakeValidFileNameAndGetLongFilePath) {
    EXPECT_EQ(Narrow(MakeValidFileName(WString("a/b:c (1)"))), "a_b_c _1_");
    // These 15 characters are each replaced by one underscore, so the length of a name does not
    // change.
    const WString all(u"\\/:*?\"<>|&;,^()");
    EXPECT_EQ(Narrow(MakeValidFileName(all)), std::string(15, '_'));
    EXPECT_EQ(Narrow(all), "\\/:*?\"<>|&;,^()") << "the input is left as it was";
    EXPECT_EQ(Narrow(MakeValidFileName(WString("Mix-Ed_.name!@#$%~'`+={}[]"))),
              "Mix-Ed_.name!@#$%~'`+={}[]");

    MakeFile("Data/Font File.ttf");
    // The result takes its spelling from the names on disk, with the drive letter in upper case. A
    // path that does not exist comes back as given.
    EXPECT_EQ(Narrow(GetLongFilePath(WString("c:\\DATA\\font file.TTF"))),
              "C:\\Data\\Font File.ttf");
    EXPECT_EQ(Narrow(GetLongFilePath(WString("C:\\nowhere\\x.ttf"))), "C:\\nowhere\\x.ttf");
    EXPECT_EQ(Narrow(GetLongFilePath(WString())), "");
    // Comes to 3 + 302 + 2 = 307 characters with the drive and file name, well over the 259 limit.
    const std::string deep =
        std::string(100, 'p') + "/" + std::string(100, 'q') + "/" + std::string(100, 'r');
    MakeFile(deep + "/f");
    std::string windows = "C:\\" + deep + "\\f";
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_EQ(Narrow(GetLongFilePath(WString(windows.c_str()))), windows)
        << "a long form beyond 259 characters gives the input back";
}
