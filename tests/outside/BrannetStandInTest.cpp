// The stand-in settings library through its exports, as any client calls them: values in the
// file as soon as a set returns, texts that read back unchanged whatever they hold, files that
// are not settings files refused and left alone, buffer sizes, sections and arrays, and the
// control API.
#include "VXFramework/System/Brannet.h"
#include "tests/outside/BrannetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace brannet::test {
namespace {

namespace E = VX::BrannetExports;

class BrannetStandInTest : public DriveFixture {
protected:
    // The base class goes first, since root_ comes from it. The Settings folder has to exist
    // because opening a file does not create the folder it lies in.
    void SetUp() override {
        DriveFixture::SetUp();
        ASSERT_TRUE(sim.IsLoaded());
        std::filesystem::create_directories(root_ / "Settings");
        open = sim.Export<E::OpenIniFile>("OpenIniFile");
        write = sim.Export<E::WriteIniFile>("WriteIniFile");
        close = sim.Export<E::CloseIniFile>("CloseIniFile");
        nodeExists = sim.Export<E::DoesNodeExist>("DoesNodeExist");
        getInt = sim.Export<E::GetIniValueInt>("GetIniValueInt");
        setInt = sim.Export<E::SetIniValueInt>("SetIniValueInt");
        getText = sim.Export<E::GetIniValueStr>("GetIniValueStr");
        setText = sim.Export<E::SetIniValueStr>("SetIniValueStr");
        keyCount = sim.Export<E::GetKeyCount>("GetKeyCount");
        keyNameAt = sim.Export<E::GetKeyNameAt>("GetKeyNameAt");
        arrayCount = sim.Export<E::GetArrayCount>("GetArrayCount");
        setArrayCount = sim.Export<E::SetArrayCount>("SetArrayCount");
        itemAt = sim.Export<E::GetArrayItemAt>("GetArrayItemAt");
        setItemAt = sim.Export<E::SetArrayItemAt>("SetArrayItemAt");
        removeItemAt = sim.Export<E::RemoveArrayItemAt>("RemoveArrayItemAt");
        // A missing export stops the test here; calling through a null pointer later would bring
        // down the whole run.
        ASSERT_TRUE(open && write && close && nodeExists && getInt && setInt && getText &&
                    setText && keyCount && keyNameAt && arrayCount && setArrayCount && itemAt &&
                    setItemAt && removeItemAt);
    }

    // A handle on C:\Settings\<name>; 0 when the open failed.
    std::int32_t Open(const char* name = "User.ini", std::int32_t* result = nullptr) {
        // Neither a valid handle nor 0, so a result of 0 shows that the failed open itself cleared
        // the handle.
        std::int32_t handle = -7;
        std::int32_t r = open((std::string("C:\\Settings\\") + name).c_str(), "1_0_0",
                              "Tavrin Control Panel", &handle);
        if (result)
            *result = r;
        return handle;
    }
    std::optional<std::string> FileText(const char* name = "User.ini") {
        return ReadHostFile(root_ / "Settings" / name);
    }
    // A stored text through a buffer of its own size.
    std::string Text(std::int32_t handle, const char* key) {
        // Asks twice: without a buffer the call fails with -2 but reports the size needed, which
        // includes the terminating zero. The second call gets exactly that size, and the zero is
        // then cut off again. An empty text needs one byte.
        std::int32_t needed = 0;
        EXPECT_EQ(getText(handle, key, "", nullptr, 0, &needed), -2);
        std::string text(static_cast<size_t>(needed), '?');
        EXPECT_EQ(getText(handle, key, "", text.data(), needed, &needed), 0);
        text.resize(text.size() - 1);
        return text;
    }
    std::string Item(std::int32_t handle, const char* array, std::int32_t index) {
        // Enough for the items used in these tests; a longer one would fail the expectation below.
        char buffer[256];
        std::int32_t needed = 0;
        EXPECT_EQ(itemAt(handle, array, index, buffer, sizeof buffer, &needed), 0);
        return buffer;
    }

    // Keeps the library loaded. The function pointers below lead into it and must not be called
    // once it has been released.
    StandIn sim;
    E::OpenIniFile open;
    E::WriteIniFile write;
    E::CloseIniFile close;
    E::DoesNodeExist nodeExists;
    E::GetIniValueInt getInt;
    E::SetIniValueInt setInt;
    E::GetIniValueStr getText;
    E::SetIniValueStr setText;
    E::GetKeyCount keyCount;
    E::GetKeyNameAt keyNameAt;
    E::GetArrayCount arrayCount;
    E::SetArrayCount setArrayCount;
    E::GetArrayItemAt itemAt;
    E::SetArrayItemAt setItemAt;
    E::RemoveArrayItemAt removeItemAt;
};

TEST_F(BrannetStandInTest, EverySetIsInTheFileWhenItReturnsAndNoTemporaryFileStays) {
    std::int32_t handle = Open();
    ASSERT_GT(handle, 0);
    EXPECT_FALSE(FileText()) << "a missing file is created by the first change";

    ASSERT_EQ(setInt(handle, "CurrentSkinIndex", 3), 0);
    // The header line is made from the version and title given to Open, followed by one line for
    // each key.
    EXPECT_EQ(FileText(), "BRANNET;1;1_0_0;Tavrin Control Panel\nCurrentSkinIndex=3\n");
    ASSERT_EQ(setInt(handle, "RendererType", -1), 0);
    ASSERT_EQ(setInt(handle, "CurrentSkinIndex", 0), 0);
    // A changed key keeps its line; only a new key is added at the end.
    EXPECT_EQ(FileText(),
              "BRANNET;1;1_0_0;Tavrin Control Panel\nCurrentSkinIndex=0\nRendererType=-1\n");
    // Counts the entries of the folder: just the settings file, with nothing left over from
    // writing it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "Settings"), {}), 1);

    // Another spelling of the path is the same file, under a handle of its own.
    std::int32_t other = -1;
    // Case and the kind of slash make no difference to the path. The version and title given here
    // are not used, since the file already has its header, as the last check shows.
    ASSERT_EQ(open("c:/settings/USER.INI", "2_0_0", "Other", &other), 0);
    EXPECT_GT(other, handle);
    std::int32_t value = 0;
    // The value was set through the first handle, so both handles work on the same contents.
    EXPECT_EQ(getInt(other, "RendererType", 7, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(close(other, 0), 0);
    EXPECT_EQ(close(other, 0), -1) << "closed already";
    EXPECT_EQ(getInt(handle, "Missing", 7, &value), 0);
    EXPECT_EQ(value, 7) << "a missing key gives the default";
    // Writing without a change leaves the same bytes.
    EXPECT_EQ(write(handle), 0);
    EXPECT_EQ(FileText(),
              "BRANNET;1;1_0_0;Tavrin Control Panel\nCurrentSkinIndex=0\nRendererType=-1\n");
}

TEST_F(BrannetStandInTest, AnyTextReadsBackUnchangedFromTheFile) {
    // The keys and values contain each character that has a meaning in the file: the equals sign,
    // line ends, the backslash, the semicolon, brackets and the slash of sections. Blanks at the
    // ends, an empty text and bytes that are not valid UTF-8 have to survive too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "value"},
        {"a=b", "c=d=e"},
        {"line\nbreak", "one\ntwo\r\nthree\n"},
        {"back\\slash", "\\n is not a newline\\"},
        {"semi;colon", "x;y"},
        {"list[]", "[not an item]"},
        {"Window/Width", "  blanks  "},
        {"empty", ""},
        {"\xc3\xa4\xe2\x82\xac", "\xf0\x9f\x8e\xb5 \xff\xfe raw bytes"},
    };
    std::int32_t handle = Open();
    ASSERT_GT(handle, 0);
    for (const auto& [key, value] : cases)
        ASSERT_EQ(setText(handle, key.c_str(), value.c_str()), 0) << key;
    // Each index equals the number of items so far, so each call appends one.
    for (std::int32_t i = 0; i < std::int32_t(cases.size()); ++i)
        ASSERT_EQ(setItemAt(handle, "items", i, cases[size_t(i)].second.c_str()), 0);

    // A fresh library reads the file.
    sim->Reset();
    handle = Open();
    ASSERT_GT(handle, 0);
    for (const auto& [key, value] : cases)
        EXPECT_EQ(Text(handle, key.c_str()), value) << key;
    std::int32_t count = 0;
    EXPECT_EQ(arrayCount(handle, "items", &count), 0);
    ASSERT_EQ(count, std::int32_t(cases.size()));
    for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(Item(handle, "items", i), cases[size_t(i)].second);
    // Brackets in a key are escaped in the file; otherwise this line would come back as an item of
    // an array named list.
    EXPECT_FALSE(nodeExists(handle, "list")) << "the key list[] is no array";
}

TEST_F(BrannetStandInTest, AFileThatIsNoSettingsFileDoesNotOpenAndStaysAsItWas) {
    // In order: another file format, no header, an unknown format number, a header with a field
    // missing, a line without an equals sign, an empty key, an unknown escape, a backslash with
    // nothing after it, a key given twice, brackets inside a key, an array interrupted by another
    // one, and a zero byte. Texts with a zero byte need an explicit length, or the string would
    // end there.
    const std::vector<std::string> refused = {
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
        "[Settings]\nRendererType=0\n",
        "BRANNET;2;1_0_0;Tavrin\nRendererType=0\n",
        "BRANNET;1;1_0_0\nRendererType=0\n",
        "BRANNET;1;1_0_0;Tavrin\nRendererType\n",
        "BRANNET;1;1_0_0;Tavrin\n=0\n",
        "BRANNET;1;1_0_0;Tavrin\nkey=\\t\n",
        "BRANNET;1;1_0_0;Tavrin\nkey=cut\\",
        "BRANNET;1;1_0_0;Tavrin\nkey=1\nkey=2\n",
        "BRANNET;1;1_0_0;Tavrin\nli[st]=1\n",
        "BRANNET;1;1_0_0;Tavrin\na[]=1\nb[]=2\na[]=3\n",
        std::string("BRANNET;1;1_0_0;Tavrin\nkey=a\0b\n", 30),
    };
    for (const std::string& content : refused) {
        MakeFile("Settings/User.ini", content);
        std::int32_t result = 0;
        EXPECT_EQ(Open("User.ini", &result), 0) << content;
        // -4 means the file was read but is no settings file; a file that cannot be read or
        // written gives -3.
        EXPECT_EQ(result, -4) << content;
        EXPECT_EQ(FileText(), content);
    }

    // Blank lines and Windows line ends are read; the next change writes the file afresh.
    MakeFile("Settings/User.ini", "BRANNET;1;0_9;Old\r\n\r\nCurrentSkinIndex= 2 \r\n");
    std::int32_t handle = Open();
    ASSERT_GT(handle, 0);
    std::int32_t value = 0;
    EXPECT_EQ(getInt(handle, "CurrentSkinIndex", 0, &value), 0);
    // Blanks around a number are ignored when it is read as an integer, yet the stored text keeps
    // them, as the rewritten line below shows.
    EXPECT_EQ(value, 2);
    ASSERT_EQ(setInt(handle, "RendererType", 1), 0);
    // The header stays the one from the file and not the version and title passed by Open. The
    // blank line and the carriage returns are gone.
    EXPECT_EQ(FileText(), "BRANNET;1;0_9;Old\nCurrentSkinIndex= 2 \nRendererType=1\n");

    // An empty file is an empty settings file.
    MakeFile("Settings/Empty.ini", "");
    EXPECT_GT(Open("Empty.ini"), 0);
}

TEST_F(BrannetStandInTest, AFileThatCannotBeReadOrWrittenFailsAndChangesNothing) {
    std::int32_t result = 0;
    std::filesystem::create_directories(root_ / "Settings" / "Folder.ini");
    EXPECT_EQ(Open("Folder.ini", &result), 0);
    EXPECT_EQ(result, -3) << "a folder is no file";
    // The handle goes into result here; only the returned code is checked.
    EXPECT_EQ(open("C:\\Missing\\User.ini", "1_0_0", "T", &result), -3);
    EXPECT_FALSE(std::filesystem::exists(root_ / "Missing"));

    std::int32_t handle = Open();
    ASSERT_EQ(setInt(handle, "CurrentSkinIndex", 1), 0);
    // With the folder gone no write can succeed, while the handle and the values in memory remain.
    std::filesystem::remove_all(root_ / "Settings");
    EXPECT_EQ(setInt(handle, "CurrentSkinIndex", 2), -3);
    EXPECT_EQ(write(handle), -3);
    std::int32_t value = 0;
    // Memory must not run ahead of the file: the failed set put back the 1 that had been written
    // last.
    EXPECT_EQ(getInt(handle, "CurrentSkinIndex", 0, &value), 0);
    EXPECT_EQ(value, 1) << "a change that was not written is undone";
}

TEST_F(BrannetStandInTest, IntegersAreReadOnlyWhenTheyFit) {
    MakeFile("Settings/User.ini", "BRANNET;1;1_0_0;T\na=-2147483648\nb=2147483648\nc=abc\n"
                                  "d=+12\ne=12x\nf=\n");
    std::int32_t handle = Open();
    ASSERT_GT(handle, 0);
    // A text that is no integer gives -6 and still fills in the default, 5. The smallest integer
    // fits while one above the largest does not. A plus sign is accepted, but trailing letters and
    // an empty text are not.
    const std::vector<std::tuple<const char*, std::int32_t, std::int32_t>> cases = {
        {"a", 0, -2147483647 - 1},
        {"b", -6, 5},
        {"c", -6, 5},
        {"d", 0, 12},
        {"e", -6, 5},
        {"f", -6, 5},
    };
    for (const auto& [key, result, expected] : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(getInt(handle, key, 5, &value), result) << key;
        EXPECT_EQ(value, expected) << key;
    }
}

TEST_F(BrannetStandInTest, TextsNeedABufferOfTheirSizeAndTheControlApiForcesAnswers) {
    std::int32_t handle = Open();
    ASSERT_EQ(setText(handle, "name", "hello"), 0);
    // Filled with a known text, so that any write to it would show.
    char buffer[8] = "xxxxxxx";
    std::int32_t needed = 0;
    EXPECT_EQ(getText(handle, "name", "", buffer, 5, &needed), -2);
    // Five letters and the terminating zero: a size of 5 is one short, and 6 is just enough.
    EXPECT_EQ(needed, 6);
    EXPECT_STREQ(buffer, "xxxxxxx") << "a buffer too small is not written";
    EXPECT_EQ(getText(handle, "name", "", buffer, 6, &needed), 0);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(getText(handle, "other", "dflt", buffer, 8, &needed), 0);
    EXPECT_STREQ(buffer, "dflt");

    // Makes the next text call report -2 and this size although the buffer is large enough. It
    // leaves the buffer alone and applies to one call only.
    sim->AnswerTooSmall(3001);
    EXPECT_EQ(getText(handle, "name", "", buffer, 8, &needed), -2);
    EXPECT_EQ(needed, 3001);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(getText(handle, "name", "", buffer, 8, &needed), 0) << "once only";

    // The next open returns this code with a handle of 0, and the one after it works again.
    sim->FailNextOpen(-9);
    std::int32_t result = 0;
    EXPECT_EQ(Open("User.ini", &result), 0);
    EXPECT_EQ(result, -9);
    EXPECT_GT(Open("User.ini", &result), 0);
    EXPECT_EQ(getText(99, "name", "", buffer, 8, &needed), -1) << "unknown handle";
}

TEST_F(BrannetStandInTest, SectionsAndArraysKeepTheirOrder) {
    std::int32_t handle = Open();
    for (const char* key : {"Window/Width", "Top", "Window/Height", "Window/Pane/Size"})
        ASSERT_EQ(setInt(handle, key, 1), 0);
    std::int32_t count = -1;
    // Only keys directly in a section count. The root has just Top, and Window has Width and
    // Height; Size belongs to Window/Pane.
    EXPECT_EQ(keyCount(handle, "", &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(keyCount(handle, "Window", &count), 0);
    EXPECT_EQ(count, 2);
    char name[32];
    std::int32_t needed = 0;
    // Names come without their section and in the order in which they were first set, even with
    // another section's key in between.
    EXPECT_EQ(keyNameAt(handle, "Window", 1, name, sizeof name, &needed), 0);
    EXPECT_STREQ(name, "Height");
    // Valid indexes run from 0 to the count less one; the count itself gives -5.
    EXPECT_EQ(keyNameAt(handle, "Window", 2, name, sizeof name, &needed), -5);
    EXPECT_TRUE(nodeExists(handle, "Window"));
    EXPECT_TRUE(nodeExists(handle, "Window/Pane"));
    // Node names are compared as a whole, so the beginning of a name is not enough.
    EXPECT_FALSE(nodeExists(handle, "Win"));
    // An unknown handle simply gives false, so the answer does not tell a bad handle from a
    // missing node.
    EXPECT_FALSE(nodeExists(handle + 1, "Window"));

    ASSERT_EQ(setArrayCount(handle, "Recent", 2), 0);
    ASSERT_EQ(setItemAt(handle, "Recent", 1, "b"), 0);
    ASSERT_EQ(setItemAt(handle, "Recent", 2, "c"), 0) << "the index after the last appends";
    // The array has three items now, so index 3 would append; index 4 would leave a gap and is
    // refused.
    EXPECT_EQ(setItemAt(handle, "Recent", 4, "e"), -5);
    // The items behind the removed one move up: b goes from 1 to 0 and c from 2 to 1.
    ASSERT_EQ(removeItemAt(handle, "Recent", 0), 0);
    EXPECT_EQ(arrayCount(handle, "Recent", &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Item(handle, "Recent", 0), "b");
    EXPECT_EQ(Item(handle, "Recent", 1), "c");
    EXPECT_EQ(itemAt(handle, "Recent", 2, name, sizeof name, &needed), -5);
    EXPECT_TRUE(nodeExists(handle, "Recent"));
    // A negative count and one of 1,048,576 are refused with -1, and the array stays as it is.
    EXPECT_EQ(setArrayCount(handle, "Recent", -1), -1);
    EXPECT_EQ(setArrayCount(handle, "Recent", 1 << 20), -1);
    // An array without items does not exist: its node disappears, and the file below has no trace
    // of it.
    ASSERT_EQ(setArrayCount(handle, "Recent", 0), 0);
    EXPECT_FALSE(nodeExists(handle, "Recent"));
    EXPECT_EQ(FileText(), "BRANNET;1;1_0_0;Tavrin Control Panel\nWindow/Width=1\nTop=1\n"
                          "Window/Height=1\nWindow/Pane/Size=1\n");
}

TEST_F(BrannetStandInTest, TheLogShowsEachCallAndTheUnload) {
    std::int32_t handle = Open();
    // The expected lines below contain the handle number, so they rely on a freshly loaded library
    // giving out 1 first.
    ASSERT_EQ(handle, 1);
    std::int32_t value = 0;
    getInt(handle, "RendererType", 1, &value);
    // Unloads the library, after which none of the exports may be called. The log belongs to sim
    // and can still be read.
    sim.Release();
    // The file has no RendererType, so the logged value is the default of 1. The lines are
    // compared in full: a further logged call would fail the test.
    std::vector<std::string> expected = {
        "OpenIniFile(\"C:\\Settings\\User.ini\", \"1_0_0\", \"Tavrin Control Panel\") -> 0 "
        "handle=1",
        "GetIniValueInt(1, \"RendererType\", 1) -> 0 value=1",
        "unload Brannet",
    };
    EXPECT_EQ(sim.log.Lines(), expected);
}

TEST(BrannetReducedBuildTest, LacksDoesNodeExistAndNothingElse) {
    // Has to exist before StandIn, which loads the library in its constructor. Being declared
    // first, it is also destroyed last.
    ReducedBuild reduced;
    StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    EXPECT_STREQ(sim->Name(), "BrannetNoNode");
    // A client has to expect null here and do without the call.
    EXPECT_EQ(sim.Export<E::DoesNodeExist>("DoesNodeExist"), nullptr);
    // The other fourteen exports that the fixture above fetches, looked up by name alone.
    for (const char* name :
         {"OpenIniFile", "WriteIniFile", "CloseIniFile", "GetIniValueInt", "SetIniValueInt",
          "GetIniValueStr", "SetIniValueStr", "GetKeyCount", "GetKeyNameAt", "GetArrayCount",
          "SetArrayCount", "GetArrayItemAt", "SetArrayItemAt", "RemoveArrayItemAt"})
        EXPECT_NE(GetProcAddress(sim.Module(), name), nullptr) << name;
}

} // namespace
} // namespace brannet::test
