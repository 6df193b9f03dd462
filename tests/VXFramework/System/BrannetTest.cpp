// The settings library as the application reaches it: LBrannet over its proxy, against the
// stand-in library. Where the module is looked for, how texts of any length come back, what a
// missing library, a missing export or a file that does not open leave behind, and that values
// reach the file without the program ever writing or closing it.
#include "VXFramework/System/Brannet.h"

#include "tests/outside/BrannetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace VX {
namespace {

using brannet::test::ReadHostFile;
using brannet::test::ReducedBuild;
using brannet::test::StandIn;
using Text = IBrannet::Text;

// The host side sees this same file as Settings/UserSettings.ini under root_, so a change of the
// path must be matched in FileText and in the tests that make or remove the file there.
constexpr const WCHAR* kPath = u"C:\\Settings\\UserSettings.ini";

class BrannetTest : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        std::filesystem::create_directories(root_ / "Settings");
    }
    void TearDown() override {
        // The absent flag is kept outside the test object, so it is cleared here, where it is
        // reached even after a failed ASSERT. Left set, it would make Load fail in the tests that
        // follow.
        plat::SetModuleAbsent(u"Brannet.dll", false);
        DriveFixture::TearDown();
    }

    // A loaded library with the user settings file open.
    LONG Open(const RCPtr<LBrannet>& library) {
        // Load has to answer 0, the result of a first load, so this helper is for an object that
        // has not been loaded yet; one already loaded answers 1 and fails the check. The checks
        // are EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(library->Load(u""), 0);
        LONG handle = 0;
        EXPECT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), 0);
        EXPECT_GT(handle, 0);
        return handle;
    }
    // Reads around the library, from the host's file system. The result has no value when the file
    // does not exist, which is how a test shows that nothing was created.
    std::optional<std::string> FileText() {
        return ReadHostFile(root_ / "Settings" / "UserSettings.ini");
    }
};

TEST_F(BrannetTest, LoadAsksForTheLibraryInTheFolderGivenOnce) {
    // A folder with or without its trailing backslash gives a single separator, and an empty
    // folder leaves the bare module name.
    const std::vector<std::pair<const WCHAR*, std::u16string>> cases = {
        {u"C:\\Tools", u"C:\\Tools\\Brannet.dll"},
        {u"C:\\Tools\\", u"C:\\Tools\\Brannet.dll"},
        {u"", u"Brannet.dll"},
    };
    for (const auto& [folder, asked] : cases) {
        // Taking the requests also empties the list, so the check below sees just those of this
        // round: one entry although Load is called twice, as the second call answers 1 without
        // asking for the module again.
        plat::TakeModuleRequests();
        RCPtr<LBrannet> library = LBrannet::Create();
        EXPECT_EQ(library->Load(folder), 0);
        EXPECT_EQ(library->Load(folder), 1);
        EXPECT_EQ(plat::TakeModuleRequests(), std::vector<std::u16string>{asked});
        EXPECT_EQ(library->Unload(), 0);
        EXPECT_EQ(library->Unload(), 1);
        // The null handle shows that a single Unload gave back everything Load took, so the
        // repeated Load had not added a second reference.
        EXPECT_EQ(GetModuleHandleW(u"Brannet.dll"), nullptr) << "unloaded";
    }
}

TEST_F(BrannetTest, ReleasingTheObjectUnloadsTheLibrary) {
    StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    RCPtr<LBrannet> library = LBrannet::Create();
    ASSERT_EQ(library->Load(u""), 0);
    sim.Release();
    EXPECT_EQ(sim.log.Count("unload Brannet"), 0u);
    library = nullptr;
    EXPECT_EQ(sim.log.Count("unload Brannet"), 1u);
}

TEST_F(BrannetTest, AModuleThatCannotBeFreedIsForgottenAnyway) {
    RCPtr<LBrannet> library = LBrannet::Create();
    ASSERT_EQ(library->Load(u""), 0);
    HMODULE module = GetModuleHandleW(u"Brannet.dll");
    ASSERT_NE(module, nullptr);
    // GetModuleHandleW adds no reference, so this FreeLibrary takes away the one that Load had
    // made. Unload then cannot free the module and reports E_FAIL, but forgets its handle: the
    // next Unload answers 1, a read gives its default 1 in place of 3, and Load starts afresh.
    ASSERT_TRUE(FreeLibrary(module)) << "someone else frees the library's reference";
    EXPECT_EQ(library->Unload(), E_FAIL);
    EXPECT_EQ(library->Unload(), 1);
    LONG value = 3;
    EXPECT_EQ(library->GetIniValueInt(1, Settings::kRendererTypeKey, 1, value), E_FAIL);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(library->Load(u""), 0) << "and loads again";
}

TEST_F(BrannetTest, ALongTextComesBackCutToItsFirst1023Bytes) {
    StandIn sim;
    RCPtr<LBrannet> library = LBrannet::Create();
    LONG handle = Open(library);
    std::string long8(3000, 'x');
    // The repeating alphabet makes a wrong offset visible, which a run of one letter would hide.
    // The last byte kept, at index 1022, is 'i', since 1022 % 26 is 8.
    for (size_t i = 0; i < long8.size(); ++i)
        long8[i] = char('a' + i % 26);
    ASSERT_EQ(library->SetIniValueStr(handle, u"Long", Text(long8.c_str())), 0);
    sim.log.Clear();

    Text text;
    EXPECT_EQ(library->GetIniValueStr(handle, u"Long", u"default", text), 0);
    // 1023 is the first buffer's 1024 bytes less the terminator. The first call answers -2 and
    // asks for 3001, the 3000 bytes plus terminator; the second gets that size and succeeds, yet
    // the text handed out keeps to the first 1023 bytes.
    EXPECT_EQ(text.ToNarrow(), Text(long8.substr(0, 1023).c_str()).ToNarrow());
    std::vector<std::string> calls = sim.log.Matching("GetIniValueStr");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("size=1024) -> -2 needed=3001"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("size=3001) -> 0 needed=3001"), std::string::npos) << calls[1];
}

// What the library says it needs is taken only within 1 byte..1 MiB, and only a second call that
// succeeds replaces the text.
TEST_F(BrannetTest, NeededSizesAreCheckedBeforeABufferIsMade) {
    StandIn sim;
    RCPtr<LBrannet> library = LBrannet::Create();
    LONG handle = Open(library);
    ASSERT_EQ(library->SetIniValueStr(handle, u"Short", u"abc"), 0);
    ASSERT_EQ(library->SetIniValueStr(handle, u"Long", Text(std::string(3000, 'q').c_str())), 0);
    struct Case {
        std::int32_t needed;
        const WCHAR* key;
        HRESULT result;
        const WCHAR* text;
        size_t calls;
    };
    // "abc" takes 4 bytes with its terminator, so needed sizes of 10 and 4 both let the second
    // call succeed. With 10 for the long text the second call is still too small and fails with
    // -2, and there is no third. Sizes of 0, -1, one above the maximum and the largest 32-bit
    // value are refused without a second call; the maximum itself is accepted.
    const Case cases[] = {
        {10, u"Short", 0, u"abc", 2},
        {4, u"Short", 0, u"abc", 2},
        {10, u"Long", -2, u"default", 2},
        {0, u"Short", -2, u"default", 1},
        {-1, u"Short", -2, u"default", 1},
        {2147483647, u"Short", -2, u"default", 1},
        {CBrannetProxy::kMaxNeededSize + 1, u"Short", -2, u"default", 1},
        {CBrannetProxy::kMaxNeededSize, u"Short", 0, u"abc", 2},
    };
    for (const Case& c : cases) {
        sim.log.Clear();
        // The forced answer holds for one call; a second call in the same round gets the library's
        // real answer.
        sim->AnswerTooSmall(c.needed);
        Text text;
        EXPECT_EQ(library->GetIniValueStr(handle, c.key, u"default", text), c.result) << c.needed;
        EXPECT_TRUE(text == c.text) << c.needed;
        EXPECT_EQ(sim.log.Count("GetIniValueStr"), c.calls) << c.needed;
    }

    // The lists' texts alike, from an empty text.
    ASSERT_EQ(library->SetArrayItemAt(handle, u"Recent", 0, u"first"), 0);
    // These calls take no default, so a failure must empty the text rather than leave the old one.
    // The 7 bytes offered first are enough for "first" and its terminator, which need 6.
    Text item = u"stale";
    sim->AnswerTooSmall(7);
    EXPECT_EQ(library->GetArrayItemAt(handle, u"Recent", 0, item), 0);
    EXPECT_TRUE(item == u"first");
    sim->AnswerTooSmall(-5);
    EXPECT_EQ(library->GetArrayItemAt(handle, u"Recent", 0, item), -2);
    EXPECT_TRUE(item.IsEmpty());
    Text name = u"stale";
    sim->AnswerTooSmall(0);
    EXPECT_EQ(library->GetKeyNameAt(handle, u"", 0, name), -2);
    EXPECT_TRUE(name.IsEmpty());
    // Index 1 is Long because the keys come in the order they were set, with Short before it;
    // sorted by name, Long would come first.
    EXPECT_EQ(library->GetKeyNameAt(handle, u"", 1, name), 0);
    EXPECT_TRUE(name == u"Long");
}

TEST_F(BrannetTest, WithoutTheLibraryEveryCallFailsAndLeavesTheDefaults) {
    plat::SetModuleAbsent(u"Brannet.dll", true);
    RCPtr<LBrannet> library = LBrannet::Create();
    EXPECT_EQ(library->Load(u""), E_FAIL);
    // The output variables start with values that no failed call should leave, so the checks show
    // that they are written on failure too. The integer is read with two defaults, 0 and 1, so a
    // fixed zero would not pass.
    LONG handle = 5;
    EXPECT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), E_FAIL);
    EXPECT_EQ(handle, 0);
    LONG value = 9;
    EXPECT_EQ(library->GetIniValueInt(1, Settings::kCurrentSkinIndexKey,
                                      Settings::kDefaultSkinIndex, value),
              E_FAIL);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(library->GetIniValueInt(1, Settings::kRendererTypeKey, 1, value), E_FAIL);
    EXPECT_EQ(value, 1);
    Text text = u"stale";
    EXPECT_EQ(library->GetIniValueStr(1, u"k", u"default", text), E_FAIL);
    EXPECT_TRUE(text == u"default");
    EXPECT_EQ(library->GetKeyNameAt(1, u"", 0, text), E_FAIL);
    EXPECT_TRUE(text.IsEmpty());
    text = u"stale";
    EXPECT_EQ(library->GetArrayItemAt(1, u"a", 0, text), E_FAIL);
    EXPECT_TRUE(text.IsEmpty());
    LONG count = 9;
    EXPECT_EQ(library->GetKeyCount(1, u"", count), E_FAIL);
    EXPECT_EQ(count, 0);
    count = 9;
    EXPECT_EQ(library->GetArrayCount(1, u"a", count), E_FAIL);
    EXPECT_EQ(count, 0);
    // The result is a bool, so a caller cannot tell a missing library from a missing node.
    EXPECT_FALSE(library->DoesNodeExist(1, u""));
    for (HRESULT result :
         {library->WriteIniFile(1), library->CloseIniFile(1, 0),
          library->SetIniValueInt(1, u"k", 1), library->SetIniValueStr(1, u"k", u"v"),
          library->SetArrayCount(1, u"a", 1), library->SetArrayItemAt(1, u"a", 0, u"v"),
          library->RemoveArrayItemAt(1, u"a", 0)})
        EXPECT_EQ(result, E_FAIL);
    // The answer is 1 and not 0 because the failed Load left nothing to free.
    EXPECT_EQ(library->Unload(), 1);
    EXPECT_FALSE(FileText());
}

TEST_F(BrannetTest, AMissingExportFailsLoadAndOnlyItsOwnCall) {
    ReducedBuild reduced;
    RCPtr<LBrannet> library = LBrannet::Create();
    EXPECT_EQ(library->Load(u""), E_FAIL);
    EXPECT_EQ(library->Load(u""), 1) << "the module stays loaded";
    LONG handle = 0;
    ASSERT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), 0);
    ASSERT_GT(handle, 0);
    EXPECT_FALSE(library->DoesNodeExist(handle, u""));
    ASSERT_EQ(library->SetIniValueInt(handle, Settings::kCurrentSkinIndexKey, 2), 0);
    LONG value = 0;
    EXPECT_EQ(library->GetIniValueInt(handle, Settings::kCurrentSkinIndexKey, 0, value), 0);
    EXPECT_EQ(value, 2);
    // -5 is the library's own answer here, where a call without its export would give E_FAIL.
    // Binding therefore went on past the missing export instead of stopping at it.
    EXPECT_EQ(library->RemoveArrayItemAt(handle, u"a", 0), -5) << "bound after the missing one";
    EXPECT_EQ(library->Unload(), 0);
}

TEST_F(BrannetTest, AValueSetInOneProcessIsReadInTheNextWithoutWritingOrClosing) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child sets the value and ends at once: no write, no close, no unload.
        RCPtr<LBrannet> library = LBrannet::Create();
        LONG handle = 0;
        // The child reports through its exit code, since a failed check inside it would not reach
        // the parent's test results.
        bool set = library->Load(u"") == 0 &&
                   library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle) == 0 &&
                   library->SetIniValueInt(handle, Settings::kCurrentSkinIndexKey, 4) == 0;
        // _exit runs no destructors, so the library object does not unload here. It also keeps the
        // child from returning into the test runner and running the remaining tests a second time.
        _exit(set ? 0 : 1);
    }
    int status = 0;
    // The parent waits before it opens the file, so the value it reads was set by a process that
    // has already ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    RCPtr<LBrannet> library = LBrannet::Create();
    LONG handle = Open(library);
    LONG value = 0;
    EXPECT_EQ(library->GetIniValueInt(handle, Settings::kCurrentSkinIndexKey, 0, value), 0);
    EXPECT_EQ(value, 4);
}

// The application opens its files, reads with their handles and writes, whatever comes back;
// a file that does not open leaves the handle 0, and calls with it change nothing.
TEST_F(BrannetTest, AFileThatDoesNotOpenLeavesTheDefaultsAndStaysUntouched) {
    StandIn sim;
    // The last line has no '='. The good line before it is not used either: the value read below
    // is the default and not 2.
    const std::string corrupt = "BRANNET;1;1_0_0;Tavrin\nCurrentSkinIndex=2\nbroken line\n";
    MakeFile("Settings/UserSettings.ini", corrupt);
    RCPtr<LBrannet> library = LBrannet::Create();
    ASSERT_EQ(library->Load(u""), 0);
    LONG handle = 5;
    EXPECT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), -4);
    EXPECT_EQ(handle, 0);
    LONG value = 7;
    EXPECT_LT(library->GetIniValueInt(handle, Settings::kCurrentSkinIndexKey,
                                      Settings::kDefaultSkinIndex, value),
              0);
    EXPECT_EQ(value, Settings::kDefaultSkinIndex);
    EXPECT_LT(library->SetIniValueInt(handle, Settings::kCurrentSkinIndexKey, 3), 0);
    EXPECT_EQ(FileText(), corrupt);

    // A failed open is tried again on the next use.
    std::filesystem::remove(root_ / "Settings" / "UserSettings.ini");
    // The corrupt file is removed first, or the later open would fail with -4 again. The forced -9
    // comes back unchanged and applies to one open, so the same call then succeeds on the same
    // object.
    sim->FailNextOpen(-9);
    EXPECT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), -9);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(library->OpenIniFile(kPath, Settings::kVersion, u"Tavrin", handle), 0);
    EXPECT_GT(handle, 0);
}

} // namespace
} // namespace VX
